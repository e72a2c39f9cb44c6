#pragma once

// Open House Account bills: as the back office lists them, and as the till
// keeps them for the offline view.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// One open bill of a customer's House Account.
struct OpenInvoiceRow {
  std::optional<std::string> name;
  std::optional<std::string> local_id;
  std::optional<std::string> offline_number;
  std::optional<std::string> outlet;
  std::string posting_date;
  Decimal grand_total;
  Decimal outstanding;
  bool pending = false;  // not yet at the back office: no name is kept

  bool operator==(const OpenInvoiceRow&) const = default;
};

inline constexpr std::size_t kMaxOpenInvoiceRows = 1000;

// No field is required; only a bad decimal or a non-object fails a row.
JsonResult<OpenInvoiceRow> read_open_invoice_row(const JsonValue& value);

// A list of rows, at most kMaxOpenInvoiceRows; one bad row fails the list.
JsonResult<std::vector<OpenInvoiceRow>> read_open_invoice_rows(const JsonValue& value);

// A row as the till keeps it for the offline view.
struct StoredOpenInvoice {
  std::string key;                  // the name, else "local:" and the local id
  std::optional<std::string> name;  // none while pending
  std::optional<std::string> local_id;
  std::optional<std::string> offline_number;
  std::optional<std::string> outlet;
  std::string posting_date;
  std::int64_t grand_total_minor = 0;
  std::int64_t outstanding_minor = 0;

  bool operator==(const StoredOpenInvoice&) const = default;
};

// None for a row with neither name nor local id. Amounts to minor units at
// the currency precision; "amount out of range" fails.
Result<std::optional<StoredOpenInvoice>> open_invoice_to_store(const OpenInvoiceRow& row, std::uint32_t precision);

}  // namespace pos
