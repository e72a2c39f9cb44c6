/*
 * Holds the rules for expenses at the till: their JSON forms, the outlet's settings and
 * categories, and the checks made before an expense is added, changed or deleted. Lines and taxes
 * are stored as JSON text, written and read back by paired functions that must agree on member
 * names. Settings come from `expense_settings_from_extension`, and `require_expenses_available`
 * turns them into a yes or a reason for no. Reading stored text or settings falls back to empty or
 * default values, while the checks return an error for the user.
 */
#include "pos-core/src/records/expense_record.hpp"

#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/json_keys.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace pos {

namespace {

constexpr std::size_t kDeleteReasonMin = 3;
constexpr std::size_t kDeleteReasonMax = 140;
constexpr std::size_t kShortCodeChars = 12;

JsonResult<StoredLine> read_stored_line(const JsonValue& value) {
  StoredLine out;
  TRY(read_record(value, {.expecting = "struct StoredLine"}, field("category", out.category),
                  field("description", out.description), field("amount", out.amount), field("paid", out.paid)));
  return out;
}

JsonResult<StoredExpenseTax> read_stored_tax(const JsonValue& value) {
  StoredExpenseTax out;
  TRY(read_record(value, {.expecting = "struct StoredExpenseTax"}, field("account_head", out.account_head),
                  field("description", out.description), field("rate", out.rate), field("amount", out.amount)));
  return out;
}

// All or nothing: text that does not parse, a value that is not an array, or one bad row gives an
// empty list, never a partial one. Callers get no error, so empty can also mean unreadable.
template <class Row, class Reader>
std::vector<Row> read_rows(std::string_view text, Reader reader) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return {};
  auto rows = read_list(*parsed, reader);
  if (!rows) return {};
  return std::move(*rows);
}

// The member names must match those in `read_stored_line`, since stored text written from here is
// read back there.
JsonValue line_json(const StoredLine& line) {
  JsonValue out = JsonValue::object();
  out.set("category", line.category);
  out.set("description", json_or_null(line.description));
  out.set("amount", line.amount);
  out.set("paid", line.paid);
  return out;
}

JsonValue tax_json(const StoredExpenseTax& tax) {
  JsonValue out = JsonValue::object();
  out.set("account_head", tax.account_head);
  out.set("description", tax.description);
  out.set("rate", tax.rate);
  out.set("amount", tax.amount);
  return out;
}

JsonValue lines_value(const std::vector<StoredLine>& lines) {
  JsonValue out = JsonValue::array();
  for (const StoredLine& line : lines) out.push_back(line_json(line));
  return out;
}

JsonValue taxes_value(const std::vector<StoredExpenseTax>& taxes) {
  JsonValue out = JsonValue::array();
  for (const StoredExpenseTax& tax : taxes) out.push_back(tax_json(tax));
  return out;
}

// A missing key counts as false, which makes expenses off unless the settings say otherwise.
bool flag_of(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value != nullptr && json_flag(*value);
}

// A non-negative integer of the photo limits; none for anything else.
std::optional<std::uint64_t> photo_limit(const JsonValue* value) {
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  return value->as_uint64();
}

std::optional<ExpenseTaxSettings> tax_settings(const JsonValue* tax) {
  if (tax == nullptr || !tax->is_object()) return std::nullopt;
  auto template_name = value_text_of(*tax, "template");
  if (!template_name) return std::nullopt;
  // A template with no rows still counts as tax settings. Rows that lack an account or a rate are
  // skipped one by one, without dropping the others.
  ExpenseTaxSettings out{.template_name = std::move(*template_name), .rows = {}};
  const JsonValue* rows = tax->find("rows");
  if (rows != nullptr && rows->is_array()) {
    for (const JsonValue& row : rows->items()) {
      if (auto read = expense_tax_row(row)) out.rows.push_back(std::move(*read));
    }
  }
  return out;
}

}  // namespace

JsonValue ExpenseRecord::to_json() const {
  JsonValue out = JsonValue::object();
  out.set("local_id", local_id);
  out.set("shift_local_id", shift_local_id);
  out.set("business_date", business_date);
  out.set("user", user);
  out.set("approved_by", json_or_null(approved_by));
  out.set("supplier", json_or_null(supplier));
  out.set("payee_name", json_or_null(payee_name));
  out.set("bill_no", json_or_null(bill_no));
  out.set("bill_date", json_or_null(bill_date));
  out.set("mode_of_payment", mode_of_payment);
  out.set("currency", currency);
  out.set("precision", JsonValue(static_cast<std::int64_t>(precision)));
  out.set("net_minor", JsonValue(net_minor));
  out.set("tax_minor", JsonValue(tax_minor));
  out.set("total_minor", JsonValue(total_minor));
  out.set("lines", lines_value(lines));
  out.set("taxes", taxes_value(taxes));
  out.set("notes", json_or_null(notes));
  out.set("status", status);
  out.set("photo_sha256", json_or_null(photo_sha256));
  out.set("photo_state", photo_state);
  out.set("erp_name", json_or_null(erp_name));
  out.set("booking", json_or_null(booking));
  out.set("booking_error", json_or_null(booking_error));
  out.set("last_event_id", json_or_null(last_event_id));
  out.set("sync_state", sync_state);
  out.set("sync_error", json_or_null(sync_error));
  out.set("created_at", created_at);
  out.set("updated_at", updated_at);
  // Sorting at the end makes the order of the calls above irrelevant, so a new member can be added
  // anywhere.
  return with_sorted_keys(std::move(out));
}

std::string stored_lines_json(const std::vector<StoredLine>& lines) { return write_json(lines_value(lines)); }

std::string stored_taxes_json(const std::vector<StoredExpenseTax>& taxes) { return write_json(taxes_value(taxes)); }

std::vector<StoredLine> read_stored_lines(std::string_view text) {
  return read_rows<StoredLine>(text, read_stored_line);
}

std::vector<StoredExpenseTax> read_stored_taxes(std::string_view text) {
  return read_rows<StoredExpenseTax>(text, read_stored_tax);
}

std::optional<ExpenseTaxRow> expense_tax_row(const JsonValue& element) {
  auto account_head = value_text_of(element, "account_head");
  auto rate = value_text_of(element, "rate");
  if (!account_head || !rate) return std::nullopt;
  // A missing description becomes empty text, while a missing account or rate drops the row.
  return ExpenseTaxRow{std::move(*account_head), value_text_of(element, "description").value_or(""), std::move(*rate)};
}

ExpenseSettings expense_settings_from_extension(const JsonValue* value) {
  ExpenseSettings out;
  if (value == nullptr || !value->is_object()) return out;
  // Set as soon as an object is found, whatever it holds. `require_expenses_available` relies on
  // it to tell a server that knows nothing of expenses from an outlet where they are switched off.
  out.present = true;
  out.tax = tax_settings(value->find("tax"));
  out.enabled = flag_of(*value, "enabled");
  out.needs_pin_to_add = flag_of(*value, "needs_pin_to_add");
  out.reason = value_text_of(*value, "reason");
  out.cash_supplier = value_text_of(*value, "cash_supplier");
  const JsonValue* photo = value->find("photo");
  if (photo != nullptr && photo->is_object()) {
    if (const auto side = photo_limit(photo->find("max_side")); side && static_cast<std::uint32_t>(*side) != 0) {
      out.photo_max_side = static_cast<std::uint32_t>(*side);
    }
    // A limit of zero would refuse every photo in `check_bill_photo`, so it is ignored and the
    // setting's starting value stays.
    if (const auto bytes = photo_limit(photo->find("max_bytes")); bytes && *bytes != 0) out.photo_max_bytes = *bytes;
  }
  return out;
}

std::optional<ExpenseCategory> read_expense_category(const JsonValue& record) {
  if (!record.is_object()) return std::nullopt;
  auto id = value_text_of(record, "id");
  if (!id) return std::nullopt;
  // Must come before the id is moved out below, as the title falls back to a copy of it.
  std::string title = value_text_of(record, "title").value_or(*id);
  // The record says "disabled" and the category keeps the opposite, so a record without that key
  // is enabled.
  return ExpenseCategory{.id = std::move(*id),
                         .title = std::move(title),
                         .name_ar = value_text_of(record, "name_ar"),
                         .enabled = !flag_of(record, "disabled")};
}

Result<void> require_expenses_available(const ExpenseSettings& settings, std::string_view server_too_old,
                                        std::string_view site_host) {
  // `enabled` is tested first, and only then is the reason for refusal chosen: no settings at all
  // gives the caller's text about the server, settings that are off give the advice to ask a
  // manager.
  if (settings.enabled) return {};
  if (!settings.present) return std::unexpected(CoreError::not_configured(std::string(server_too_old)));
  return std::unexpected(CoreError::not_configured(fmt::format(
      "Expenses are off for this outlet: a manager turns them on (with its Cash Supplier) on {}", site_host)));
}

Result<void> require_expense_approver(std::string_view approver) {
  if (!is_blank(approver)) return {};
  return std::unexpected(CoreError::permission("A manager's PIN is needed to change or delete an expense"));
}

// Builds "EXP-", the device's short code, a dash and 16 hex digits. A device code "ab-12" gives
// "EXP-ab12-" and the digits; without a device the code part is empty.
std::string new_expense_number(std::optional<std::string_view> device_short) {
  std::string code;
  for (const char c : device_short.value_or("")) {
    if (code.size() == kShortCodeChars) break;
    const auto byte = static_cast<unsigned char>(c);
    // `std::isalnum` is only defined for unsigned char values and EOF, hence the cast. The test
    // for ASCII keeps the result free of bytes that a locale might count as letters, so no
    // multi-byte character is cut in half.
    if (byte < 0x80 && std::isalnum(byte) != 0) code += c;
  }
  const std::string uuid = new_uuid_v4();
  std::string digits;
  for (const char c : uuid) {
    if (c != '-') digits += c;
    // Half of the UUID's 32 digits are kept. The thirteenth is the version digit, always 4, which
    // leaves 15 random ones, or 60 bits.
    if (digits.size() == 16) break;
  }
  return fmt::format("EXP-{}-{}", code, digits);
}

Result<std::string> normalize_delete_reason(std::string_view reason) {
  // The limit is one above the maximum so that a reason that is too long can be told from one that
  // just fits: 140 characters pass, while a longer text reaches 141 and is refused. Length is
  // counted after white space is collapsed, so padding does not help a short reason.
  CollapsedText cleaned = collapse_white_space(reason, kDeleteReasonMax + 1);
  if (cleaned.characters < kDeleteReasonMin || cleaned.characters > kDeleteReasonMax) {
    return std::unexpected(CoreError::validation(fmt::format(
        "Give the reason for deleting the expense ({} to {} characters)", kDeleteReasonMin, kDeleteReasonMax)));
  }
  return std::move(cleaned.text);
}

// Takes the photo as base64 text and returns the decoded bytes, checked in the order readable,
// JPEG, size, so the user hears of the first problem only.
Result<std::string> check_bill_photo(std::string_view text, std::uint64_t max_bytes) {
  auto bytes = decode_base64(trim(text));
  if (!bytes) return std::unexpected(CoreError::validation("The bill photo does not read as a picture"));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  // A JPEG starts with FF D8 FF. The length test comes first so that the three bytes exist before
  // they are read; nothing after them is examined.
  if (bytes->size() <= 2 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
    return std::unexpected(CoreError::validation("The bill photo must be a JPEG picture"));
  }
  // The limit applies to the decoded picture, not to the base64 text, which is about a third
  // longer. The message rounds down to whole KB: 512000 bytes reads as 500 KB.
  if (bytes->size() > max_bytes) {
    return std::unexpected(
        CoreError::validation(fmt::format("The bill photo is too big ({} KB at most)", max_bytes / 1024)));
  }
  return std::move(*bytes);
}

}  // namespace pos
