#pragma once

// An expense as stored (the expense table's row, its lines and tax rows), the
// expense settings of the outlet profile, the categories an expense names and
// the expense form the interface sends. Plain data and its JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Money as decimal text with exactly the record's precision.
struct StoredLine {
  std::string category;
  std::optional<std::string> description;
  std::string amount;  // the line's share of the net
  std::string paid;    // what was paid on the line

  bool operator==(const StoredLine&) const = default;
};

struct StoredExpenseTax {
  std::string account_head;
  std::string description;  // empty when the settings gave none
  std::string rate;         // as the settings give it
  std::string amount;

  bool operator==(const StoredExpenseTax&) const = default;
};

struct ExpenseRecord {
  std::string local_id;
  std::string shift_local_id;
  std::string business_date;
  std::string user;
  std::optional<std::string> approved_by;
  std::optional<std::string> supplier;
  std::optional<std::string> payee_name;
  std::optional<std::string> bill_no;
  std::optional<std::string> bill_date;
  std::string mode_of_payment;
  std::string currency;
  std::uint32_t precision = 0;
  std::int64_t net_minor = 0;
  std::int64_t tax_minor = 0;
  std::int64_t total_minor = 0;
  std::vector<StoredLine> lines;
  std::vector<StoredExpenseTax> taxes;
  std::optional<std::string> notes;
  std::string status = "live";
  std::optional<std::string> photo_sha256;
  std::string photo_state = "none";
  std::optional<std::string> erp_name;
  std::optional<std::string> booking;
  std::optional<std::string> booking_error;
  std::optional<std::string> last_event_id;
  std::string sync_state = "local";
  std::optional<std::string> sync_error;
  std::string created_at;
  std::string updated_at;

  // Every field under its column's name, amounts in minor units; the keys go
  // out in ascending order.
  JsonValue to_json() const;

  bool operator==(const ExpenseRecord&) const = default;
};

// The compact texts of `lines_json` and `taxes_json`, keys in field order.
std::string stored_lines_json(const std::vector<StoredLine>& lines);
std::string stored_taxes_json(const std::vector<StoredExpenseTax>& taxes);
// Objects in any key order or positional arrays; text that does not read
// gives no lines, never a failure.
std::vector<StoredLine> read_stored_lines(std::string_view text);
std::vector<StoredExpenseTax> read_stored_taxes(std::string_view text);

struct ExpenseTaxRow {
  std::string account_head;
  std::string description;  // empty when absent
  std::string rate;         // as text, trimmed

  bool operator==(const ExpenseTaxRow&) const = default;
};

// One element of the expense settings' `tax.rows`; none without a usable
// account head or rate.
std::optional<ExpenseTaxRow> expense_tax_row(const JsonValue& element);

struct ExpenseTaxSettings {
  std::string template_name;
  std::vector<ExpenseTaxRow> rows;

  bool operator==(const ExpenseTaxSettings&) const = default;
};

inline constexpr std::uint64_t kDefaultPhotoMaxBytes = 1048576;
inline constexpr std::uint32_t kDefaultPhotoMaxSide = 1600;

// The JPEG bytes of Base64 text: "The bill photo does not read as a picture",
// "The bill photo must be a JPEG picture", "The bill photo is too big ({} KB at most)".
Result<std::string> check_bill_photo(std::string_view text, std::uint64_t max_bytes);

struct ExpenseSettings {
  bool present = false;
  bool enabled = false;
  bool needs_pin_to_add = false;
  std::optional<std::string> reason;
  std::optional<std::string> cash_supplier;
  std::optional<ExpenseTaxSettings> tax;
  std::uint64_t photo_max_bytes = kDefaultPhotoMaxBytes;
  std::uint32_t photo_max_side = kDefaultPhotoMaxSide;

  bool operator==(const ExpenseSettings&) const = default;
};

// The settings object the host picked; anything unreadable keeps its default,
// a value that is no object gives the defaults with `present` false.
ExpenseSettings expense_settings_from_extension(const JsonValue* value);

// The host's "expense_category" masters as the expense code reads them.
struct ExpenseCategory {
  std::string id;
  std::string title;
  std::optional<std::string> name_ar;
  bool enabled = true;

  bool operator==(const ExpenseCategory&) const = default;
};

// None for a record without an "id".
std::optional<ExpenseCategory> read_expense_category(const JsonValue& record);

// Amounts are decimal texts as typed, checked by the validation.
struct ExpenseLineInput {
  std::string category;
  std::optional<std::string> description;
  std::string amount;

  bool operator==(const ExpenseLineInput&) const = default;
};

struct ExpenseInput {
  std::optional<std::string> supplier;
  std::optional<std::string> payee_name;
  std::optional<std::string> bill_no;
  std::optional<std::string> bill_date;
  std::string mode_of_payment;
  std::vector<ExpenseLineInput> lines;
  bool with_vat = false;
  std::optional<std::string> tax;
  std::optional<std::string> notes;
  std::optional<std::string> photo;
};

// Expenses are on for the outlet. Off: "Expenses are off for this outlet: a
// manager turns them on (with its Cash Supplier) on {site_host}"; without
// settings from the server: `server_too_old` (both not_configured).
Result<void> require_expenses_available(const ExpenseSettings& settings, std::string_view server_too_old,
                                        std::string_view site_host);

// A blank approver is the permission error
// "A manager's PIN is needed to change or delete an expense".
Result<void> require_expense_approver(std::string_view approver);

// "EXP-{short code's ASCII letters and digits, at most 12}-{16 hex digits of a
// new v4 UUID}".
std::string new_expense_number(std::optional<std::string_view> device_short);

// The words joined by single spaces, 3 to 140 characters, else
// "Give the reason for deleting the expense (3 to 140 characters)".
Result<std::string> normalize_delete_reason(std::string_view reason);

}  // namespace pos
