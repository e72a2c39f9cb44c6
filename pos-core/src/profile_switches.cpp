/*
 * Reads on/off switches from the profile's extension objects through one shared reading of loose
 * JSON values, and converts instants, customer rows and phone texts into the forms its callers
 * compare or show. Missing or malformed switches count as off, and a failed zone lookup ends in
 * UTC, not in an error.
 */
#include "pos-core/src/profile_switches.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <exception>

#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

bool member_flag(const JsonValue* object, std::string_view name) {
  if (object == nullptr || !object->is_object()) return false;
  const JsonValue* member = object->find(name);
  return member != nullptr && json_flag(*member);
}

// The site's zone, else the computer's; null (UTC) when neither can be had.
const date::time_zone* site_zone(const std::optional<std::string>& site_timezone) {
  try {
    // The zone lookups report failure by throwing, so both stay inside the try.
    if (const auto zone = known_zone(site_timezone)) return date::locate_zone(*zone);
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

bool json_flag(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::boolean: return value.as_bool();
    case JsonKind::number: {
      const auto integer = value.as_int64();
      // A number that does not fit int64 gives no value here and reads as off; 2 or -1 reads as
      // on.
      return integer && *integer != 0;
    }
    case JsonKind::string: {
      const std::string_view text = trim(value.as_string());
      return text == "true" || text == "1";
    }
    default: return false;
  }
}

bool house_account_enabled(const Bootstrap& bootstrap) {
  return member_flag(bootstrap.extension("credit"), "enabled");
}

bool server_feature_enabled(const Bootstrap& bootstrap, std::string_view feature) {
  return member_flag(bootstrap.extension("features"), feature);
}

std::string site_date_text(const Bootstrap& bootstrap, Instant now) {
  const date::time_zone* zone = site_zone(bootstrap.site_timezone);
  const auto local =
      zone != nullptr ? zone->to_local(now) : date::local_time<Instant::duration>(now.time_since_epoch());
  // Flooring comes after the shift to local time: 20:30 UTC on 1 March is already 2 March in a
  // zone five hours ahead.
  const date::year_month_day day{date::floor<date::days>(local)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

CreditCustomerView customer_row_to_view(const CustomerRow& customer) {
  // Filled by position, so the order must follow the fields of CreditCustomerView; the two empty
  // values are overdue and oldest_unpaid.
  return {customer.local_id, customer.customer_name, customer.erp_name, customer.mobile_no, customer.tax_id,
          customer.location, customer.credit_enabled, customer.sync_state, std::nullopt, std::nullopt};
}

// "+1 555-01" gives "155501". A country prefix stays in, and a text without digits gives an empty
// result.
std::string normalize_phone(std::string_view text) {
  std::string digits;
  // Bytes of other scripts' characters are never ASCII digits in UTF-8.
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

}  // namespace pos
