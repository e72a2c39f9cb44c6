#pragma once

// One bill of a customer's House Account as the House Account screen lists
// it and the cancel of a bill keeps it.

#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

struct CreditBill {
  // The back office's key of a bill it lists; for one only this till knows,
  // its ERPNext name, else "local:" and its local id.
  std::string key{};
  std::optional<std::string> local_id{};
  std::optional<std::string> name{};
  std::string number{};  // as shown: the offline number, else the name, else the key
  std::string posting_date{};
  std::string total{};
  std::string on_account{};
  std::optional<std::string> outstanding{};
  bool cancellable = false;
  bool cancelled = false;  // a return against it stands on this till

  bool operator==(const CreditBill&) const = default;
};

// "key", "localId", "name", "number", "postingDate", "total", "onAccount",
// "outstanding", "cancellable", "cancelled", in that order; absent texts null.
pos::JsonValue credit_bill_json(const CreditBill& bill);
pos::JsonResult<CreditBill> read_credit_bill(const pos::JsonValue& value);

}  // namespace restaurant
