/*
 * Renders an instant, or a text that holds one, as local minutes; both public functions end in
 * local_text, so they choose the zone in the same way.
 */
#include "restaurant-core/src/records/local_time.hpp"

#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"

namespace restaurant {

namespace {

std::string local_text(pos::Instant at, const pos::Bootstrap* profile) {
  std::optional<std::string_view> zone;
  // A missing profile and a profile without a zone both leave zone empty.
  if (profile != nullptr && profile->site_timezone) zone = *profile->site_timezone;
  return pos::local_minute_text(zone, at);
}

}  // namespace

std::optional<std::string> format_local_time(std::optional<pos::Instant> at, const pos::Bootstrap* profile) {
  if (!at) return std::nullopt;
  return local_text(*at, profile);
}

std::string format_time_text(std::string_view text, const pos::Bootstrap* profile) {
  // The copy is edited, so the fallback can still return the caller's text unchanged. A YYYY-MM-DD
  // date fills indexes 0 to 9, which puts the separator at 10.
  std::string trimmed(pos::trim(text));
  // Stored times may have a blank where RFC 3339 puts its "T".
  if (trimmed.size() > 10 && trimmed[10] == ' ') trimmed[10] = 'T';
  const auto time = pos::parse_rfc3339(trimmed);
  if (!time) return std::string(text);
  return local_text(time->instant, profile);
}

}  // namespace restaurant
