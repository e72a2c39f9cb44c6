/*
 * Reads the ERP server's answers into typed records and converts a few stored values. Most readers
 * share one pattern: require_every_element refuses a positional array that is too short, then
 * read_record fills the fields. Identity and key fields are read strictly, while status and
 * version fields mostly go through lenient readers. parse_stored_time and the workspace functions
 * deal with values kept as text.
 */
#include "pos-core/src/records/erp/erp_answer.hpp"

#include <limits>

#include <fmt/format.h>

#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bounded_list.hpp"

namespace pos {

namespace {

JsonResult<Features> read_features(const JsonValue& value) {
  Features f;
  // Null counts as no features stated and gives the initial values; it has to be caught before
  // read_record, which expects a record.
  if (value.is_null()) return f;
  TRY(require_every_element(value, 4, "struct Features"));
  TRY(read_record(value, {.expecting = "struct Features"}, defaulted("sales", f.sales, lenient_flag),
                  defaulted("returns", f.returns, lenient_flag), defaulted("fawtara", f.fawtara, lenient_flag),
                  defaulted("verify_page", f.verify_page, lenient_flag)));
  return f;
}

// Wraps the secret reader so that it can serve as a field reader for a key that may be absent.
JsonResult<std::optional<std::string>> optional_secret(const JsonValue& value) {
  return read_optional(value, read_secret_string);
}

// A whole number of days: an integer literal outside 0..2^32-1 (however
// long) is none; a fraction, an exponent or another kind is refused.
JsonResult<std::optional<std::uint32_t>> read_credit_days(const JsonValue& value) {
  if (value.is_null()) return std::nullopt;
  // Looks at the literal's text, not its value: 30 is read, but 30.0 and 3e1 are refused although
  // they are whole numbers.
  if (!value.is_number() || value.number_literal().find_first_of(".eE") != std::string_view::npos) {
    return std::unexpected(invalid_type(value, "u32"));
  }
  const auto days = value.as_uint64();
  // Out of range is treated as no limit known, not as an error: 4294967295 is kept and 4294967296
  // gives none, so the cast below cannot cut off digits.
  if (!days || *days > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*days);
}

}  // namespace

// Only arrays are checked, so objects and other kinds pass on to read_record, which judges them.
// Extra elements pass as well; with 7 members an array of 6 is refused and one of 8 is not.
// `members` has to equal the number of fields in the caller's read_record call, so adding a field
// means raising it too.
JsonResult<void> require_every_element(const JsonValue& value, std::size_t members, std::string_view expecting) {
  if (!value.is_array() || value.items().size() >= members) return {};
  return std::unexpected(json_error_at(
      value, fmt::format("invalid length {}, expected {} with {} elements", value.items().size(), expecting, members)));
}

JsonResult<LoginResult> read_login_result(const JsonValue& value) {
  LoginResult r;
  TRY(require_every_element(value, 6, "struct LoginResult"));
  // Both keys go through read_secret_string, and the user and key kind must be proper texts,
  // because a sign-in with a doubtful identity or key should fail here instead of later.
  TRY(read_record(value, {.expecting = "struct LoginResult"}, field("user", r.user), field("full_name", r.full_name),
                  field("api_key", r.api_key, read_secret_string),
                  field("api_secret", r.api_secret, read_secret_string), field("key_kind", r.key_kind),
                  field("pin_seal_key", r.pin_seal_key, optional_secret)));
  return r;
}

// Carries the same fields as a login except the full name, hence 5 elements in place of 6.
JsonResult<RekeyResult> read_rekey_result(const JsonValue& value) {
  RekeyResult r;
  TRY(require_every_element(value, 5, "struct RekeyResult"));
  TRY(read_record(value, {.expecting = "struct RekeyResult"}, field("user", r.user),
                  field("api_key", r.api_key, read_secret_string),
                  field("api_secret", r.api_secret, read_secret_string), field("key_kind", r.key_kind),
                  field("pin_seal_key", r.pin_seal_key, optional_secret)));
  return r;
}

JsonResult<Capabilities> read_capabilities(const JsonValue& value) {
  Capabilities c;
  TRY(require_every_element(value, 8, "struct Capabilities"));
  // Missing versions and times are tolerated, but "user" is a plain field; a "user" of the wrong
  // kind is left to the lenient reader, so callers should expect that it can be empty.
  TRY(read_record(value, {.expecting = "struct Capabilities"},
                  defaulted("protocol_version", c.protocol_version, lenient_integer_or_zero),
                  defaulted("app_version", c.app_version, lenient_text),
                  defaulted("frappe_version", c.frappe_version, lenient_text),
                  defaulted("erpnext_version", c.erpnext_version, lenient_text),
                  defaulted("server_time", c.server_time, lenient_text),
                  defaulted("site_timezone", c.site_timezone, lenient_text),
                  field("user", c.user, lenient_text_or_empty), defaulted("features", c.features, read_features)));
  return c;
}

JsonResult<CreditStatusRecord> read_credit_status_record(const JsonValue& value) {
  CreditStatusRecord r;
  TRY(require_every_element(value, 7, "struct CreditStatusRecord"));
  // The limit and the overdue amount can be none, which stays distinct from zero, while an
  // unreadable outstanding amount becomes zero. Only "credit_days" has a reader here that refuses
  // some values.
  TRY(read_record(
      value, {.expecting = "struct CreditStatusRecord"}, defaulted("credit_limit", r.credit_limit, decimal_or_none),
      defaulted("outstanding", r.outstanding, decimal_or_zero), defaulted("as_of", r.as_of, lenient_text),
      defaulted("credit_enabled", r.credit_enabled, lenient_flag_or_none),
      defaulted("overdue", r.overdue, decimal_or_none), defaulted("oldest_unpaid", r.oldest_unpaid, lenient_text),
      defaulted("credit_days", r.credit_days, read_credit_days)));
  return r;
}

JsonResult<OpenInvoicesAnswer> read_open_invoices_answer(const JsonValue& value) {
  OpenInvoicesAnswer a;
  TRY(require_every_element(value, 7, "struct OpenInvoicesAnswer"));
  // A null "invoices" is an empty list, and one longer than kMaxOpenInvoiceRows fails the whole
  // answer before any row is read.
  TRY(read_record(
      value, {.expecting = "struct OpenInvoicesAnswer"}, defaulted("customer", a.customer, lenient_text_or_empty),
      defaulted("outstanding", a.outstanding, decimal_or_zero), defaulted("advance", a.advance, decimal_or_zero),
      defaulted("as_of", a.as_of, lenient_text), defaulted("more", a.more, lenient_flag),
      defaulted("invoices", a.invoices,
                bounded_or_empty_list(kMaxOpenInvoiceRows, "open invoices", read_open_invoice_row)),
      defaulted("offline", a.offline, lenient_flag)));
  return a;
}

JsonResult<InvoiceSettlement> read_invoice_settlement(const JsonValue& value) {
  InvoiceSettlement s;
  // Mode and origin are read strictly, whereas an allocated amount can come out as none, so
  // callers must handle a settlement without one.
  TRY(read_record(value, {.expecting = "struct InvoiceSettlement"}, field("mode_type", s.mode_type),
                  defaulted("from_till", s.from_till), field("allocated", s.allocated, decimal_or_none)));
  return s;
}

JsonResult<Workspace> read_workspace(const JsonValue& value) {
  Workspace w;
  TRY(read_record(value, {.expecting = "struct Workspace"}, field("url", w.url), field("name", w.name)));
  return w;
}

// Writes the same two keys that read_workspace reads, so a change to either name has to be made in
// both.
std::string workspace_json(const Workspace& workspace) {
  JsonValue out = JsonValue::object();
  out.set("url", workspace.url);
  out.set("name", workspace.name);
  return write_json(out);
}

std::optional<Instant> parse_stored_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Tried first so that a text with its own offset keeps it; only what fails here is taken as UTC
  // below.
  if (const auto time = parse_rfc3339(*text)) return time->instant;
  // The zone-less forms differ from RFC 3339 only by their separator and the
  // missing offset.
  std::string utc = *text;
  // The length test protects the index: a bare date has 10 characters and gives none. Position 10
  // is where the separator stands after YYYY-MM-DD.
  if (utc.size() <= 10 || (utc[10] != ' ' && utc[10] != 'T')) return std::nullopt;
  utc[10] = 'T';
  // "YYYY-MM-DD hh:mm:ss" becomes "YYYY-MM-DDThh:mm:ssZ". A text that already ends in an offset is
  // made malformed by the extra Z and gives none, so its offset is not silently dropped.
  utc += 'Z';
  const auto time = parse_rfc3339(utc);
  if (!time) return std::nullopt;
  return time->instant;
}

}  // namespace pos
