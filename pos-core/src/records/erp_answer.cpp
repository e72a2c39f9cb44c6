/*
 * Reads the back office's answers to signing in, exchanging the key and asking what the server can
 * do. Each reader first calls `require_every_element`, which stops a positional array that is too
 * short, and then has `read_record` fill the members. `read_capabilities` uses `read_features` for
 * its nested part, where null means that no feature is on.
 */
#include "pos-core/src/records/erp_answer.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

namespace {

JsonResult<Features> read_features(const JsonValue& value) {
  Features f;
  if (value.is_null()) return f;
  TRY(require_every_element(value, 4, "struct Features"));
  TRY(read_record(value, {.expecting = "struct Features"}, defaulted("sales", f.sales, lenient_flag),
                  defaulted("returns", f.returns, lenient_flag), defaulted("fawtara", f.fawtara, lenient_flag),
                  defaulted("verify_page", f.verify_page, lenient_flag)));
  return f;
}

}  // namespace

JsonResult<void> require_every_element(const JsonValue& value, std::size_t members, std::string_view expecting) {
  // Objects pass untouched, and so does an array with more elements than needed. An array of 5 for
  // a login gives "invalid length 5, expected struct LoginResult with 6 elements".
  if (!value.is_array() || value.items().size() >= members) return {};
  return std::unexpected(json_error_at(
      value, fmt::format("invalid length {}, expected {} with {} elements", value.items().size(), expecting, members)));
}

JsonResult<LoginResult> read_login_result(const JsonValue& value) {
  LoginResult r;
  // The 6 is the number of fields listed below. Adding a field means raising it as well, or a
  // short array would get past this check; the other readers here follow the same rule.
  TRY(require_every_element(value, 6, "struct LoginResult"));
  TRY(read_record(value, {.expecting = "struct LoginResult"}, field("user", r.user), field("full_name", r.full_name),
                  field("api_key", r.api_key), field("api_secret", r.api_secret), field("key_kind", r.key_kind),
                  field("pin_seal_key", r.pin_seal_key)));
  return r;
}

JsonResult<RekeyResult> read_rekey_result(const JsonValue& value) {
  RekeyResult r;
  TRY(require_every_element(value, 5, "struct RekeyResult"));
  TRY(read_record(value, {.expecting = "struct RekeyResult"}, field("user", r.user), field("api_key", r.api_key),
                  field("api_secret", r.api_secret), field("key_kind", r.key_kind),
                  field("pin_seal_key", r.pin_seal_key)));
  return r;
}

JsonResult<Capabilities> read_capabilities(const JsonValue& value) {
  Capabilities c;
  TRY(require_every_element(value, 8, "struct Capabilities"));
  // Versions, times and features are defaulted, so a server that leaves them out still gives a
  // usable answer, with `features` all false.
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

}  // namespace pos
