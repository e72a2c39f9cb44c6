#pragma once

// Open House Account bills: as the back office lists them, and as the till
// keeps them for the offline view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The key of a bill without a back-office name yet: "local:" and its local id.
inline constexpr std::string_view kLocalBillKeyPrefix = "local:";
inline std::string local_bill_key(std::string_view local_id) {
  return std::string(kLocalBillKeyPrefix) + std::string(local_id);
}
// The local id a "local:" key names (possibly empty); none for any other key.
inline std::optional<std::string_view> bill_key_local_id(std::string_view key) {
  if (!key.starts_with(kLocalBillKeyPrefix)) return std::nullopt;
  return key.substr(kLocalBillKeyPrefix.size());
}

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

// The summary of a customer's last answer, as cached.
struct OpenInvoiceHead {
  std::string fetched_at;
  std::optional<std::string> as_of;
  std::int64_t outstanding_minor = 0;
  std::int64_t advance_minor = 0;
  bool more = false;

  bool operator==(const OpenInvoiceHead&) const = default;
};

// One answer in the form the cache keeps: its summary and its bills in the
// server's order.
struct OpenBillRows {
  OpenInvoiceHead head;
  std::vector<StoredOpenInvoice> rows;

  bool operator==(const OpenBillRows&) const = default;
};

struct OpenInvoicesAnswer;

// Bills with neither name nor local id are left out; "amount out of range"
// fails.
Result<OpenBillRows> open_bill_rows(const OpenInvoicesAnswer& answer, std::uint32_t precision, std::string fetched_at);

}  // namespace pos
