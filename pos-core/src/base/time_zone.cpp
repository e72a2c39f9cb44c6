#include "pos-core/src/base/time_zone.hpp"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>

#include <date/tz.h>
#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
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

// Seconds east of UTC in the computer's zone at that moment, as the C library
// has it (TZ first, then the system's zone file); 0 when it has none.
std::int64_t os_offset_seconds(std::int64_t utc_seconds) {
  ::tzset();  // so that a TZ set since the last call is followed
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm parts{};
  if (::localtime_r(&t, &parts) == nullptr) return 0;
  return parts.tm_gmtoff;
}

// "YYYY-MM-DD", as "{:04}-{:02}-{:02}" formats the three; written by hand
// for the years a till meets, which every sale and bill asks for.
std::string date_text(int year, unsigned month, unsigned day) {
  if (year < 0 || year > 9999 || month > 99 || day > 99) return fmt::format("{:04}-{:02}-{:02}", year, month, day);
  const auto digit = [](int value) { return static_cast<char>('0' + value % 10); };
  const auto y = year;
  const auto m = static_cast<int>(month);
  const auto d = static_cast<int>(day);
  return {digit(y / 1000), digit(y / 100), digit(y / 10), digit(y),      '-',
          digit(m / 10),   digit(m),       '-',           digit(d / 10), digit(d)};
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
  return date_text(static_cast<int>(day.year()), static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::chrono::local_seconds local_wall_time(std::optional<std::string_view> zone_name, Instant at) {
  using namespace std::chrono;
  const auto whole = floor<seconds>(at);
  std::int64_t local = whole.time_since_epoch().count();
  const date::time_zone* zone = nullptr;
  if (const auto name = known_zone(zone_name)) {
    try {
      zone = date::locate_zone(*name);
    } catch (const std::exception&) {
      zone = nullptr;
    }
  }
  local += zone != nullptr ? zone->get_info(whole).offset.count() : os_offset_seconds(local);
  return local_seconds{seconds{local}};
}

std::string wall_date_text(std::chrono::local_seconds wall) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(wall)};
  return date_text(static_cast<int>(day.year()), static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::string wall_time_text(std::chrono::local_seconds wall) {
  const std::chrono::hh_mm_ss<std::chrono::seconds> time{wall - std::chrono::floor<std::chrono::days>(wall)};
  return fmt::format("{:02}:{:02}:{:02}", time.hours().count(), time.minutes().count(), time.seconds().count());
}

namespace {

// The `count` characters of `text` from `at` read as a number; none when any
// is not an ASCII digit.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (const char c : text.substr(at, count)) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::chrono::local_seconds> parse_wall_time(std::string_view date_text, std::string_view time_text) {
  using namespace std::chrono;
  if (date_text.size() != 10 || date_text[4] != '-' || date_text[7] != '-') return std::nullopt;
  if (time_text.size() != 8 || time_text[2] != ':' || time_text[5] != ':') return std::nullopt;
  const auto y = digits_at(date_text, 0, 4);
  const auto mo = digits_at(date_text, 5, 2);
  const auto d = digits_at(date_text, 8, 2);
  const auto h = digits_at(time_text, 0, 2);
  const auto mi = digits_at(time_text, 3, 2);
  const auto sec = digits_at(time_text, 6, 2);
  if (!y || !mo || !d || !h || !mi || !sec || *h > 23 || *mi > 59 || *sec > 59) return std::nullopt;
  const year_month_day day{year(*y), month(static_cast<unsigned>(*mo)), std::chrono::day(static_cast<unsigned>(*d))};
  if (!day.ok()) return std::nullopt;
  return local_days(day) + hours(*h) + minutes(*mi) + seconds(*sec);
}

std::string local_minute_text(std::optional<std::string_view> zone_name, Instant at) {
  const std::chrono::local_seconds wall = local_wall_time(zone_name, at);
  return wall_date_text(wall) + " " + wall_time_text(wall).substr(0, 5);
}

}  // namespace pos
