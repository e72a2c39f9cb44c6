/*
 * Reads one customer, accepting the location under two keys while refusing both at once. One field
 * list serves the object form and the positional form, and only the object form adds the second
 * key.
 */
#include "pos-core/src/records/masters/customer_record.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

JsonResult<CustomerRecord> read_customer_record(const JsonValue& value) {
  CustomerRecord out;
  bool location_seen = false;
  // Both keys share this reader and its flag, so whichever comes second fails. The flag is set
  // before the value is read, so a null under one key still counts as sent.
  const auto location = [&location_seen](const JsonValue& member) -> JsonResult<std::optional<std::string>> {
    if (location_seen) return std::unexpected(json_error_at(member, "duplicate field `location`"));
    location_seen = true;
    return lenient_text(member);
  };
  // `alias` takes zero or more extra fields, placed after the rest so the positions of the twelve
  // shared ones do not move.
  const auto read = [&](auto... alias) {
    return read_record(
        value, {.expecting = "struct CustomerRecord"}, field("name", out.name, lenient_text_or_empty),
        defaulted("customer_name", out.customer_name, lenient_text_or_empty),
        field("customer_group", out.customer_group, lenient_text), field("mobile_no", out.mobile_no, lenient_text),
        field("email_id", out.email_id, lenient_text), field("tax_id", out.tax_id, lenient_text),
        defaulted("disabled", out.disabled, lenient_flag), field("tovira_local_id", out.tovira_local_id, lenient_text),
        field("modified", out.modified, lenient_text), field("credit_limit", out.credit_limit, lenient_text),
        field("credit_enabled", out.credit_enabled, lenient_flag_or_none), field("location", out.location, location),
        alias...);
  };
  // The other key of the location has no place of its own in the positional form.
  if (value.is_object()) {
    TRY(read(field("tovira_location", out.location, location)));
  } else {
    TRY(read());
  }
  return out;
}

}  // namespace pos
