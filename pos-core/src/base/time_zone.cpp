#include "pos-core/src/base/time_zone.hpp"

#include <exception>

#include <date/tz.h>
#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"

namespace pos {

namespace {

// The named zone, else the computer's; null (UTC) when neither can be had.
const date::time_zone* zone_or_local(std::optional<std::string_view> name) {
  try {
    if (const auto zone = known_zone(name)) return date::locate_zone(*zone);
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::optional<std::string> known_zone(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view name = trim(*text);
  // Debian's zone folder also lists "localtime", the computer's own zone,
  // which names no site.
  if (name.empty() || name == "localtime") return std::nullopt;
  try {
    date::locate_zone(name);
  } catch (const std::exception&) {
    return std::nullopt;  // not in the table, or no table on this machine
  }
  return std::string(name);
}

std::string local_date_text(std::optional<std::string_view> zone_name, Instant now) {
  const date::time_zone* zone = zone_or_local(zone_name);
  const auto local =
      zone != nullptr ? zone->to_local(now) : date::local_time<Instant::duration>(now.time_since_epoch());
  const date::year_month_day day{date::floor<date::days>(local)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

}  // namespace pos
