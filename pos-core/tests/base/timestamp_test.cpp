/*
 * Checks the fixed-width UTC form with three millisecond digits and a closing Z, in both
 * directions. Writing cuts anything finer, and reading takes that one form alone.
 */
#include "pos-core/src/base/timestamp.hpp"

#include <gtest/gtest.h>

namespace pos {
namespace {

using namespace std::chrono;

Instant at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds sub = {}) {
  return time_point_cast<Instant::duration>(sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + sub);
}

TEST(UtcMillis, FormatsFixedWidthAndCutsMilliseconds) {
  struct Case {
    Instant instant;
    const char* text;
  };
  // Cutting matters at boundaries: 999.6 ms in the last second of 2024 stays .999, where rounding
  // would move the text into 2025.
  const Case cases[] = {
      {at(2025, 3, 7, 9, 5, 3, microseconds{40900}), "2025-03-07T09:05:03.040Z"},
      {at(2025, 3, 7, 9, 5, 3, microseconds{999900}), "2025-03-07T09:05:03.999Z"},
      {at(2024, 12, 31, 23, 59, 59, microseconds{999600}), "2024-12-31T23:59:59.999Z"},
      {at(2026, 1, 1, 0, 0, 0), "2026-01-01T00:00:00.000Z"},
      {at(1969, 12, 31, 23, 59, 59, milliseconds{500}), "1969-12-31T23:59:59.500Z"},
      {at(2024, 2, 29, 12, 0, 0), "2024-02-29T12:00:00.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_utc_millis(c.instant), c.text);
    // floor goes towards the past before 1970 too, where duration_cast would go towards zero.
    EXPECT_EQ(parse_utc_millis(c.text), floor<milliseconds>(c.instant)) << c.text;
  }
}

TEST(UtcMillis, ParseRefusesOtherForms) {
  // An offset of +00:00 names the same moment as Z but is refused, as is a missing millisecond
  // part.
  const char* refused[] = {
      "2025-03-07T09:05:03Z",          "2025-03-07 09:05:03.040Z",
      "2025-03-07T09:05:03.040+00:00", "2025-03-07T09:05:03.040",
      "2025-02-30T09:05:03.040Z",      "2025-03-07T24:00:00.000Z",
      "2025-03-07T09:60:03.040Z",      "2025-13-07T09:05:03.040Z",
      "2025-03-07T09:05:03.04aZ",      "+025-03-07T09:05:03.040Z",
      "9999-12-31T23:59:59.999Z",  // beyond what an instant holds
      "0001-01-01T00:00:00.000Z",      "",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_utc_millis(text)) << text;
}

}  // namespace
}  // namespace pos
