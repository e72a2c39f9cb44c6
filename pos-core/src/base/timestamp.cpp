#include "pos-core/src/base/timestamp.hpp"

#include <charconv>
#include <string>

namespace pos {

namespace {

using namespace std::chrono;

// Reads `width` digits at `pos` of `text` into `out`.
bool read_digits(std::string_view text, std::size_t pos, std::size_t width, int& out) {
  const char* first = text.data() + pos;
  for (std::size_t i = 0; i < width; ++i) {
    if (first[i] < '0' || first[i] > '9') return false;
  }
  return std::from_chars(first, first + width, out).ec == std::errc{};
}

}  // namespace

// Written digit by digit: it stamps every row an order write touches, and a
// format string costs several times as much. An instant's years (1677 to
// 2262) always have four digits.
std::string format_utc_millis(Instant instant) {
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{floor<milliseconds>(instant - day)};
  std::string text = "0000-00-00T00:00:00.000Z";
  const auto put = [&](std::size_t at, std::size_t width, long long value) {
    for (std::size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, 4, static_cast<int>(date.year()));
  put(5, 2, static_cast<unsigned>(date.month()));
  put(8, 2, static_cast<unsigned>(date.day()));
  put(11, 2, time.hours().count());
  put(14, 2, time.minutes().count());
  put(17, 2, time.seconds().count());
  put(20, 3, time.subseconds().count());
  return text;
}

std::optional<Instant> parse_utc_millis(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00.000Z";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] != '0' && text[i] != kShape[i]) return std::nullopt;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (!read_digits(text, 0, 4, y) || !read_digits(text, 5, 2, mo) || !read_digits(text, 8, 2, d) ||
      !read_digits(text, 11, 2, h) || !read_digits(text, 14, 2, mi) || !read_digits(text, 17, 2, s) ||
      !read_digits(text, 20, 3, ms)) {
    return std::nullopt;
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  // Only the years an Instant (nanoseconds since 1970, 64 bits) can hold.
  if (y < 1678 || y > 2261) return std::nullopt;
  return time_point_cast<Instant::duration>(sys_days{date} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms});
}

}  // namespace pos
