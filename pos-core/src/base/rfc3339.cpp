/*
 * Turns RFC 3339 text into an instant plus its offset, and back. Parsing checks the fixed 19
 * characters first, then walks the optional fraction and the zone, and last combines them into
 * nanoseconds since 1970, refusing what the 64-bit clock cannot hold. Formatting splits the
 * instant into whole seconds and nanoseconds before shifting it to local time. The lenient reader
 * swaps a blank separator for 'T' in a copy and hands on to the strict one.
 */
#include "pos-core/src/base/rfc3339.hpp"

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <type_traits>

#include <fmt/core.h>

#include "pos-core/src/base/char_class.hpp"

namespace pos {

namespace {

using namespace std::chrono;

static_assert(std::is_same_v<Instant::duration, nanoseconds>, "fractions are read and written in nanoseconds");

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// `width` digits at `pos`; the caller has checked the text is long enough.
bool read_number(std::string_view text, std::size_t pos, std::size_t width, int& out) {
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (!is_ascii_digit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

// Rounds toward minus infinity where C++ division rounds toward zero, so a moment before 1970
// lands on its own day: second -1 gives day -1, not 0, which leaves second 86399 of that day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::optional<OffsetTime> parse_rfc3339(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS" is fixed; the fraction and the zone follow.
  constexpr std::size_t kFixed = 19;
  // The one extra character lets the fraction test below read text[19] without a bounds check.
  if (text.size() < kFixed + 1) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!read_number(text, 0, 4, y) || !read_number(text, 5, 2, mo) || !read_number(text, 8, 2, d) ||
      !read_number(text, 11, 2, h) || !read_number(text, 14, 2, mi) || !read_number(text, 17, 2, s)) {
    return std::nullopt;
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() refuses days the month lacks, such as 30 February. Second 60 is refused too, so a leap
  // second does not read.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;

  std::size_t pos = kFixed;
  std::int64_t nanos = 0;
  if (text[pos] == '.') {
    ++pos;
    const std::size_t first = pos;
    while (pos < text.size() && is_ascii_digit(text[pos])) {
      if (pos - first == 9) return std::nullopt;  // finer than a nanosecond
      nanos = nanos * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == first) return std::nullopt;
    // Scales the digits to nanoseconds: ".25" reads as 25 from two digits, and seven more factors
    // of ten make 250000000.
    for (std::size_t n = pos - first; n < 9; ++n) nanos *= 10;
  }

  std::int32_t offset = 0;
  // Empty when the text ends right after the fraction; the last branch then refuses it.
  const std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh = 0, om = 0;
    if (!read_number(zone, 1, 2, oh) || !read_number(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // The sign covers hours and minutes alike: "-05:30" gives -(5 * 60 + 30) = -330.
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return std::nullopt;
  }

  // Years 0000..9999 fit int64 seconds easily; not every one fits the nanosecond clock.
  const std::int64_t utc_seconds =
      static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * kSecondsPerDay + h * 3600 + mi * 60 + s -
      static_cast<std::int64_t>(offset) * 60;
  std::int64_t ticks = 0;
  // The fraction counts forward before 1970 as well: 1969-12-31T23:59:59.5Z is -1000000000 +
  // 500000000 = -500000000.
  if (__builtin_mul_overflow(utc_seconds, kNanosPerSecond, &ticks) || __builtin_add_overflow(ticks, nanos, &ticks)) {
    return std::nullopt;
  }
  return OffsetTime{Instant{nanoseconds{ticks}}, offset};
}

std::optional<Instant> parse_rfc3339_time(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  if (text->size() > 10 && (*text)[10] == ' ') {
    std::string written(*text);
    written[10] = 'T';
    const auto time = parse_rfc3339(written);
    return time ? std::optional(time->instant) : std::nullopt;
  }
  const auto time = parse_rfc3339(*text);
  return time ? std::optional(time->instant) : std::nullopt;
}

std::string format_rfc3339(const OffsetTime& time) {
  // Whole seconds first, so shifting by the offset cannot overflow the clock.
  const auto whole = floor<seconds>(time.instant);
  // Never negative, because floor rounds down: half a second before 1970 splits into second -1 and
  // 500000000 nanoseconds.
  const std::int64_t nanos = (time.instant - whole).count();
  const std::int64_t local = whole.time_since_epoch().count() + static_cast<std::int64_t>(time.offset_minutes) * 60;
  const std::int64_t day_count = floor_div(local, kSecondsPerDay);
  const std::int64_t of_day = local - day_count * kSecondsPerDay;
  const year_month_day date{sys_days{days{day_count}}};

  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), of_day / 3600,
                                of_day / 60 % 60, of_day % 60);
  if (nanos != 0) {
    // The coarsest unit is tried first, so the shortest exact form wins: 250000000 gives ".250",
    // 250000 gives ".000250".
    if (nanos % 1'000'000 == 0) {
      fmt::format_to(std::back_inserter(out), ".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      fmt::format_to(std::back_inserter(out), ".{:06}", nanos / 1'000);
    } else {
      fmt::format_to(std::back_inserter(out), ".{:09}", nanos);
    }
  }
  if (time.offset_minutes == 0) {
    out += 'Z';
  } else {
    const int minutes = std::abs(time.offset_minutes);
    fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", time.offset_minutes < 0 ? '-' : '+', minutes / 60,
                   minutes % 60);
  }
  return out;
}

}  // namespace pos
