/*
 * Checks how UTC instants and time texts are shown as local minutes. The fixture pins the
 * computer's zone, and each test passes an outlet profile or null, so results differ by whether
 * the outlet's zone (three hours ahead) or the computer's (five) was used.
 */
#include "restaurant-core/src/records/local_time.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"

namespace restaurant {
namespace {

// The computer's zone for the test: five hours ahead of UTC, whatever the
// machine's own zone.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because setenv may invalidate the pointer from getenv. In a TZ text the
    // sign counts westward, so "XYZ-5" lies east of UTC.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "XYZ-5", 1);
  }
  void TearDown() override {
    // No saved value means TZ was unset, which differs from being empty.
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

  static pos::Bootstrap outlet(std::optional<std::string> zone) {
    pos::Bootstrap profile;
    profile.site_timezone = std::move(zone);
    return profile;
  }

 private:
  std::optional<std::string> saved_;
};

// Offsets are applied and seconds dropped, not rounded: 07:30 at -03:00 is 10:30 UTC, shown as
// 13:30, and 10:30:59 gives the same minute.
TEST_F(LocalTime, TimeTextsShowInTheOutletZone) {
  const pos::Bootstrap riyadh = outlet(" Asia/Riyadh ");
  const char* same_minute[] = {"2024-05-01T10:30:00.000Z", " 2024-05-01 10:30:00.5+00:00 ", "2024-05-01t10:30:59z",
                               "2024-05-01T07:30:00-03:00"};
  for (const char* text : same_minute) EXPECT_EQ(format_time_text(text, &riyadh), "2024-05-01 13:30") << text;
  EXPECT_EQ(format_time_text("2024-05-01T22:15:00Z", &riyadh), "2024-05-02 01:15");
}

TEST_F(LocalTime, WithoutAKnownZoneTheComputersZoneIsUsed) {
  const pos::Bootstrap unknown = outlet("Arabia Standard Time");
  const pos::Bootstrap blank = outlet("  ");
  for (const pos::Bootstrap* profile : {&unknown, &blank, static_cast<const pos::Bootstrap*>(nullptr)}) {
    EXPECT_EQ(format_time_text("2024-05-01T10:30:00Z", profile), "2024-05-01 15:30");
  }
}

// A text without an offset is no instant, so it comes back with even its spaces kept.
TEST_F(LocalTime, TextsThatAreNoTimeComeBackAsTheyWere) {
  const pos::Bootstrap riyadh = outlet("Asia/Riyadh");
  const char* kept[] = {"2024-05-01T10:30:00",  " 2024-05-01 10:30:00 ",        "", "  soon ",
                        "2024-02-30T10:30:00Z", "2024-05-01T10:30:00Z trailing"};
  for (const char* text : kept) EXPECT_EQ(format_time_text(text, &riyadh), text) << text;
}

TEST_F(LocalTime, InstantsShowInTheOutletZoneAndNoneGivesNone) {
  const pos::Bootstrap riyadh = outlet("Asia/Riyadh");
  const auto at = pos::parse_utc_millis("2024-05-01T10:30:00.000Z");
  ASSERT_TRUE(at);
  EXPECT_EQ(format_local_time(*at, &riyadh), "2024-05-01 13:30");
  EXPECT_EQ(format_local_time(*at, nullptr), "2024-05-01 15:30");
  EXPECT_EQ(format_local_time(std::nullopt, &riyadh), std::nullopt);
}

}  // namespace
}  // namespace restaurant
