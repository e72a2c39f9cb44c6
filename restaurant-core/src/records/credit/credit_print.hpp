#pragma once

// The House Account part of a bill taken on account, kept with its invoice
// (rest_invoice_lines.credit_json) so that every print of the receipt shows
// what was known at sale time.

#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

struct CreditPrint {
  std::string customer{};                        // the customer's name
  std::string on_account{};                      // at the currency precision
  std::optional<std::string> new_outstanding{};  // the customer's outstanding after this sale
  std::optional<std::string> as_of{};            // when that outstanding was known, "%Y-%m-%d %H:%M" outlet time

  bool operator==(const CreditPrint&) const = default;
};

// "customer", "onAccount", then "newOutstanding" and "asOf" only when known.
pos::JsonValue credit_print_json(const CreditPrint& print);

// That object; the two later keys may be missing or null.
pos::JsonResult<CreditPrint> read_credit_print(const pos::JsonValue& value);

}  // namespace restaurant
