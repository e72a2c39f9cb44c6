/*
 * Checks the reading and writing of RFC 3339 timestamps that keep their zone offset beside the
 * instant. Parsing gives a UTC instant and the offset in minutes; formatting applies the offset
 * again to show the same local time in one normal form. A second reader, for stored times, gives
 * the instant alone and also takes a space between date and time. The refused texts cover wrong
 * shapes as well as dates and times that cannot exist.
 */
#include "pos-core/src/base/rfc3339.hpp"

#include <gtest/gtest.h>

namespace pos {
namespace {

using namespace std::chrono;

// Builds an expected instant from calendar fields, with sub as the part below a second. The cast
// brings the sum to the clock's own unit and would cut whatever that unit cannot hold.
Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds sub = {}) {
  return time_point_cast<Instant::duration>(sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + sub);
}

TEST(Rfc3339, ParsesAndWritesBackNormalised) {
  struct Case {
    const char* text;
    Instant instant;
    std::int32_t offset;
    const char* written;
  };
  // The offset is subtracted to reach UTC, so 10:30 at -09:30 is 20:00 UTC with -570 minutes.
  // Lower-case letters and a zero offset of either sign are all written back as T and Z.
  const Case cases[] = {
      {"2024-05-01T10:30:00Z", utc(2024, 5, 1, 10, 30, 0), 0, "2024-05-01T10:30:00Z"},
      {"2024-05-01t10:30:00z", utc(2024, 5, 1, 10, 30, 0), 0, "2024-05-01T10:30:00Z"},
      {"2024-05-01T10:30:00+00:00", utc(2024, 5, 1, 10, 30, 0), 0, "2024-05-01T10:30:00Z"},
      {"2024-05-01T10:30:00-00:00", utc(2024, 5, 1, 10, 30, 0), 0, "2024-05-01T10:30:00Z"},
      {"2024-05-01T10:30:00+03:00", utc(2024, 5, 1, 7, 30, 0), 180, "2024-05-01T10:30:00+03:00"},
      {"2024-05-01T10:30:00-09:30", utc(2024, 5, 1, 20, 0, 0), -570, "2024-05-01T10:30:00-09:30"},
      // The offset carries the local day across midnight and the year end.
      {"2024-03-01T01:00:00+05:45", utc(2024, 2, 29, 19, 15, 0), 345, "2024-03-01T01:00:00+05:45"},
      {"2023-12-31T23:59:59-23:59", utc(2024, 1, 1, 23, 58, 59), -1439, "2023-12-31T23:59:59-23:59"},
      // Fractions come out in the fewest of 3, 6 or 9 digits that hold them.
      {"2024-05-01T10:30:00.5Z", utc(2024, 5, 1, 10, 30, 0, milliseconds{500}), 0, "2024-05-01T10:30:00.500Z"},
      {"2024-05-01T10:30:00.000Z", utc(2024, 5, 1, 10, 30, 0), 0, "2024-05-01T10:30:00Z"},
      {"2024-05-01T10:30:00.000001Z", utc(2024, 5, 1, 10, 30, 0, microseconds{1}), 0, "2024-05-01T10:30:00.000001Z"},
      {"2024-05-01T10:30:00.1234Z", utc(2024, 5, 1, 10, 30, 0, microseconds{123400}), 0, "2024-05-01T10:30:00.123400Z"},
      {"2024-05-01T10:30:00.123456789+01:00", utc(2024, 5, 1, 9, 30, 0, nanoseconds{123456789}), 60,
       "2024-05-01T10:30:00.123456789+01:00"},
      {"1969-12-31T23:59:59.999Z", utc(1969, 12, 31, 23, 59, 59, milliseconds{999}), 0, "1969-12-31T23:59:59.999Z"},
      {"2000-02-29T00:00:00Z", utc(2000, 2, 29, 0, 0, 0), 0, "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->instant, c.instant) << c.text;
    EXPECT_EQ(parsed->offset_minutes, c.offset) << c.text;
    EXPECT_EQ(format_rfc3339(*parsed), c.written) << c.text;
    // The normal form must read back to the same instant and offset as the original text, or a
    // stored value would drift with each rewrite.
    EXPECT_EQ(parse_rfc3339(c.written), parsed) << c.written;
  }
}

TEST(Rfc3339, StoredTimesReadWithTheirDateAndTimeApartByTOrASpace) {
  // The three texts below name this one moment: 10:00:01.5 at +02:00 is 08:00:01.5 in UTC.
  const Instant expected = utc(2026, 12, 27, 8, 0, 1, 500ms);
  for (const char* text : {"2026-12-27T10:00:01.5+02:00", "2026-12-27t08:00:01.500Z", "2026-12-27 08:00:01.5z"}) {
    EXPECT_EQ(parse_rfc3339_time(text), expected) << text;
  }
  // Only the separator is relaxed: an underscore in its place or a missing zone still gives no
  // value.
  for (const char* text : {"2026-12-27_08:00:01Z", "2026-12-27 08:00:01", "yesterday", ""}) {
    EXPECT_EQ(parse_rfc3339_time(text), std::nullopt) << text;
  }
  EXPECT_EQ(parse_rfc3339_time(std::nullopt), std::nullopt);
}

TEST(Rfc3339, RefusesMalformedOrImpossibleTexts) {
  // The last two are well formed, but 64 bits of nanoseconds around 1970 reach only from about
  // 1677 to 2262.
  const char* refused[] = {
      "",
      "2024-05-01T10:30:00",   // no zone
      "2024-05-01T10:30Z",     // no seconds
      "2024-05-01 10:30:00Z",  // space for T
      "2024-02-30T00:00:00Z",  // no such day
      "2023-02-29T00:00:00Z",  // not a leap year
      "1900-02-29T00:00:00Z",  // century, not a leap year
      "2024-13-01T00:00:00Z",
      "2024-00-10T00:00:00Z",
      "2024-05-00T00:00:00Z",
      "2024-05-01T24:00:00Z",
      "2024-05-01T23:60:00Z",
      "2024-05-01T23:59:60Z",  // leap seconds are not kept
      "2024-5-01T10:30:00Z",
      "24-05-01T10:30:00Z",
      "2024-05-01T10:30:00.Z",            // point without digits
      "2024-05-01T10:30:00.1234567891Z",  // finer than a nanosecond
      "2024-05-01T10:30:00+0300",
      "2024-05-01T10:30:00+03",
      "2024-05-01T10:30:00+24:00",
      "2024-05-01T10:30:00+03:60",
      "2024-05-01T10:30:00ZZ",
      "2024-05-01T10:30:00Z ",
      "2024-05-01T10:30:00UTC",
      "+2024-05-01T10:30:00Z",
      "2024-05-01T1a:30:00Z",
      "9999-12-31T23:59:59Z",  // past what the clock holds
      "0001-01-01T00:00:00Z",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_rfc3339(text)) << text;
}

// Before 1970 the count is negative, so whole seconds must be rounded down and not towards zero.
// One nanosecond after 23:59:59 is -0.999999999 seconds from the epoch and must still show as
// .000000001.
TEST(Rfc3339, FormatsUtcAndNegativeOffsetsBeforeTheEpoch) {
  EXPECT_EQ(format_rfc3339({utc(2025, 3, 7, 9, 5, 3, microseconds{40900}), 0}), "2025-03-07T09:05:03.040900Z");
  EXPECT_EQ(format_rfc3339({Instant{}, 0}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339({Instant{}, -60}), "1969-12-31T23:00:00-01:00");
  EXPECT_EQ(format_rfc3339({utc(1969, 12, 31, 23, 59, 59, nanoseconds{1}), 0}), "1969-12-31T23:59:59.000000001Z");
}

}  // namespace
}  // namespace pos
