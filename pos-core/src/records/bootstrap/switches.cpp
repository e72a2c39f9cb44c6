/*
 * Answers on-or-off questions about a cached outlet profile. Each profile switch is looked up in a
 * named extension object by member_flag and judged by json_flag, so a missing object, a missing
 * key or an unrecognised value all mean off.
 */
#include "pos-core/src/records/bootstrap/switches.hpp"

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"

namespace pos {

namespace {

bool member_flag(const JsonValue* object, std::string_view name) {
  // The null test must come first, as a profile without the extension gives a null pointer here.
  if (object == nullptr || !object->is_object()) return false;
  const JsonValue* member = object->find(name);
  return member != nullptr && json_flag(*member);
}

}  // namespace

bool json_flag(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::boolean: return value.as_bool();
    case JsonKind::number: {
      const auto integer = value.as_int64();
      return integer && *integer != 0;
    }
    case JsonKind::string: {
      // Trimming makes " 1 " count as on, but case is not folded, so "TRUE" is off.
      const std::string_view text = trim(value.as_string());
      return text == "true" || text == "1";
    }
    default: return false;
  }
}

bool credit_flag(const Bootstrap& bootstrap, std::string_view key) {
  return member_flag(bootstrap.extension("credit"), key);
}

bool house_account_enabled(const Bootstrap& bootstrap) { return credit_flag(bootstrap, "enabled"); }

bool allows_new_customer_facility(const Bootstrap& bootstrap) {
  return credit_flag(bootstrap, "enabled") && credit_flag(bootstrap, "new_customer_facility");
}

bool server_feature_enabled(const Bootstrap& bootstrap, std::string_view feature) {
  return member_flag(bootstrap.extension("features"), feature);
}

std::string site_date_text(const Bootstrap& bootstrap, Instant now) {
  return local_date_text(bootstrap.site_timezone, now);
}

}  // namespace pos
