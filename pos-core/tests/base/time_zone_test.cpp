/*
 * Checks the strict reading of wall-clock dates and times, the writing of dates, the lookup of
 * zone names and the rendering of an instant to its local minute. Rendering falls back to the
 * computer's zone when the given one is absent or unknown, so those tests use a fixture that saves
 * TZ and puts it back. TZ belongs to the whole process, so they must not run beside threads that
 * read it.
 */
#include "pos-core/src/base/time_zone.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"

namespace pos {
namespace {

using Text = std::optional<std::string>;

TEST(ParseWallTime, ReadsOnlyTheExactDateAndTimeOfDay) {
  const auto wall = parse_wall_time("2024-02-29", "23:59:07");
  ASSERT_TRUE(wall);
  EXPECT_EQ(wall_date_text(*wall), "2024-02-29");
  EXPECT_EQ(wall_time_text(*wall), "23:59:07");
  // Every field has a fixed width and holds digits alone, so a sign or a blank in place of a digit
  // is refused, as in +202 or " 1:00:00".
  const struct {
    std::string_view date, time;
  } refused[] = {{"2023-02-29", "10:00:00"}, {"2024-13-01", "10:00:00"},  {"2024-01-01", "24:00:00"},
                 {"2024-01-01", "10:60:00"}, {" 2024-01-01", "10:00:00"}, {"2024-01-01", "10:00:00 "},
                 {"+202-01-01", "10:00:00"}, {"2024-1-01", "10:00:00"},   {"2024-01-01", " 1:00:00"},
                 {"2024-01-01", "-1:00:00"}, {"2024/01/01", "10:00:00"},  {"", ""}};
  for (const auto& [date, time] : refused) EXPECT_EQ(parse_wall_time(date, time), std::nullopt) << date << " " << time;
}

TEST(WallDateText, PadsEveryFieldAndWritesFarYearsInFull) {
  using namespace std::chrono;
  // Padding is to four characters with the sign included, so year -1 gives -001, while 10000 keeps
  // all five digits.
  const struct {
    year_month_day day;
    std::string_view text;
  } cases[] = {
      {2026y / 3 / 14, "2026-03-14"},    {1999y / 12 / 31, "1999-12-31"},      {year{987} / 1 / 5, "0987-01-05"},
      {year{0} / 10 / 20, "0000-10-20"}, {year{9999} / 12 / 31, "9999-12-31"}, {year{10000} / 1 / 1, "10000-01-01"},
      {year{-1} / 2 / 3, "-001-02-03"},
  };
  // The added 23 hours show that the day is found by rounding down: for dates before 1970, cutting
  // towards zero would land on the next day.
  for (const auto& c : cases) EXPECT_EQ(wall_date_text(local_days{c.day} + 23h), c.text) << c.text;
}

TEST(KnownZone, IsAnExactIanaNameOnceTrimmed) {
  // Case must match exactly, and an old link name comes back as given, not as its target. Folders,
  // other files and paths inside the zone database are refused, even where the path would lead to
  // a real zone.
  const struct {
    std::optional<std::string_view> text;
    Text zone;
  } cases[] = {
      {"Asia/Riyadh", "Asia/Riyadh"},
      {" \tAsia/Riyadh\u00a0", "Asia/Riyadh"},
      {"Etc/UTC", "Etc/UTC"},
      {"Asia/Calcutta", "Asia/Calcutta"},  // an old link name
      {"asia/riyadh", std::nullopt},
      {"ASIA/RIYADH", std::nullopt},
      {"Mars/Base", std::nullopt},
      {"Asia", std::nullopt},
      {"posix/Asia/Riyadh", std::nullopt},
      {"Asia/../Asia/Riyadh", std::nullopt},
      {"localtime", std::nullopt},
      {"zone.tab", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(known_zone(c.text), c.zone) << c.text.value_or("(none)");
}

// Sets the computer's zone for one test and puts the earlier one back.
class ComputerZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied because a later setenv may invalidate the pointer. An unset TZ leaves
    // saved_ empty, so that it is removed again afterwards and not set to empty text, which is a
    // different setting.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // A bad text fails the test but does not stop it, as ASSERT cannot be used in a function that
  // returns a value; the epoch stands in.
  static Instant at(std::string_view text) {
    const auto instant = parse_utc_millis(text);
    EXPECT_TRUE(instant) << text;
    return instant.value_or(Instant{});
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ComputerZone, LocalMinutesTakeTheOffsetInForceAtTheInstant) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // The TZ rule is one hour ahead of UTC in winter and two in summer, so fallback rows give 11:30
  // in January and 12:30 in July. Seconds are cut: 22:15:59.999 shows as 01:15 in Riyadh.
  const struct {
    std::optional<std::string_view> zone;
    std::string_view utc;
    std::string_view local;
  } cases[] = {
      {"Asia/Riyadh", "2024-05-01T22:15:59.999Z", "2024-05-02 01:15"},
      {"Europe/Berlin", "2024-01-15T10:30:00.000Z", "2024-01-15 11:30"},
      {"Europe/Berlin", "2024-07-15T10:30:00.000Z", "2024-07-15 12:30"},
      {"America/St_Johns", "2024-01-15T10:30:00.000Z", "2024-01-15 07:00"},
      {std::nullopt, "2024-01-15T10:30:00.000Z", "2024-01-15 11:30"},
      {"Mars/Base", "2024-07-15T10:30:00.000Z", "2024-07-15 12:30"},
      {" ", "1969-12-31T23:59:00.000Z", "1970-01-01 00:59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_minute_text(c.zone, at(c.utc)), c.local) << c.zone.value_or("(none)") << " " << c.utc;
  }
}

TEST_F(ComputerZone, ATzSetLaterIsFollowed) {
  ::setenv("TZ", "XYZ-5", 1);
  // POSIX counts hours west of Greenwich as positive, so XYZ-5 is five hours ahead of UTC.
  EXPECT_EQ(local_minute_text(std::nullopt, at("2024-05-01T10:30:00.000Z")), "2024-05-01 15:30");
  ::setenv("TZ", "XYZ+3", 1);
  // The test does not call tzset after the change, so a zone kept from the first call would still
  // give 15:30.
  EXPECT_EQ(local_minute_text(std::nullopt, at("2024-05-01T10:30:00.000Z")), "2024-05-01 07:30");
}

}  // namespace
}  // namespace pos
