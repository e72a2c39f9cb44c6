/*
 * Pins down the rules of the business day: when it starts, which date a moment belongs to, and
 * what is said when a day or its opening cash is refused. business_day_start() turns settings into
 * seconds after local midnight, and the date functions take such a figure together with the site's
 * time zone from a Bootstrap. The tests share no state and use fixed times, so the current clock
 * plays no part.
 */
#include "restaurant-core/src/day/business_day.hpp"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

pos::JsonValue json(std::string_view text) { return pos::parse_json(text).value(); }

pos::Bootstrap site_in(std::optional<std::string> zone) {
  pos::Bootstrap profile;
  profile.site_timezone = std::move(zone);
  return profile;
}

// The text is cut at colons and the pieces are trimmed, so " 5 : 30 " is 5 x 3600 + 30 x 60 =
// 19800. Hours must be below 24 and minutes below 60. One bad piece spoils the whole value: 5:75
// gives 0, not 18000. A caller cannot tell such a failure from a start at midnight.
TEST(BusinessDayStart, ReadsHoursAndMinutesAndFallsBackToMidnight) {
  const struct {
    const char* settings;
    std::uint32_t seconds;
  } cases[] = {
      {R"({"business_day_start":"06:00"})", 21600},
      {R"({"business_day_start":"06:30"})", 23400},
      {R"({"business_day_start":" 5 "})", 18000},
      {R"({"business_day_start":"+5"})", 18000},
      {R"({"business_day_start":" 5 : 30 "})", 19800},
      {R"({"business_day_start":"5:30:99"})", 19800},  // a third piece is not read
      {R"({"business_day_start":"23:59"})", 86340},
      {R"({"business_day_start":"-5"})", 0},
      {R"({"business_day_start":"5:"})", 0},
      {R"({"business_day_start":":30"})", 0},
      {R"({"business_day_start":"+"})", 0},
      {R"({"business_day_start":"24"})", 0},
      {R"({"business_day_start":"6:60"})", 0},
      {R"({"business_day_start":"5:75"})", 0},
      {R"({"business_day_start":"6h"})", 0},
      {R"({"business_day_start":"99999999999"})", 0},
      {R"({"business_day_start":""})", 0},
      {R"({"business_day_start":6})", 0},
      {R"({})", 0},
      {R"("06:00")", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(business_day_start(json(c.settings)), c.seconds) << c.settings;
}

TEST(DayOpenRequired, OnlyJsonTrueRequiresAnOpenedDay) {
  EXPECT_TRUE(day_open_required(json(R"({"day_open_required":true})")));
  // Look-alikes such as the text "true" or the number 1 do not count, and settings that are null
  // read as false instead of failing.
  for (const char* settings : {R"({"day_open_required":false})", R"({"day_open_required":"true"})",
                               R"({"day_open_required":1})", R"({})", "null"}) {
    EXPECT_FALSE(day_open_required(json(settings))) << settings;
  }
}

TEST(BusinessDate, TheDayTurnsAtTheDayStartInTheSitesZone) {
  const pos::Bootstrap riyadh = site_in("Asia/Riyadh");  // UTC+3 all year
  const std::uint32_t six = 6 * 3600;
  const sys_days march_2 = 2025y / 3 / 2;
  EXPECT_EQ(local_date_time(riyadh, march_2 + 2h + 59min + 59s, six), 2025y / 3 / 1);  // 05:59:59 local
  EXPECT_EQ(local_date_time(riyadh, march_2 + 3h, six), 2025y / 3 / 2);                // 06:00 local
  // Without a day start the business date is the local calendar date, here a
  // day ahead of UTC's.
  EXPECT_EQ(local_date_time(riyadh, march_2 - 1h, 0), 2025y / 3 / 2);
  // 20:00 UTC on 1 March is 23:00 in Riyadh, still the same local day.
  EXPECT_EQ(local_date_time(riyadh, march_2 - 4h, 0), 2025y / 3 / 1);
}

TEST(BusinessDate, OfAStoredTimeReadsRfc3339TextOnly) {
  const pos::Bootstrap riyadh = site_in("Asia/Riyadh");
  const std::uint32_t six = 6 * 3600;
  // Blanks around the text are dropped and a written offset is honoured: 06:00+03:00 is 03:00 UTC,
  // the very start of the business day of 2 March. A date without a time cannot be placed before
  // or after the day start, so it gives nothing.
  EXPECT_EQ(business_date_of_text(riyadh, " 2025-03-02T02:59:00.000Z ", six), 2025y / 3 / 1);
  EXPECT_EQ(business_date_of_text(riyadh, "2025-03-02T06:00:00+03:00", six), 2025y / 3 / 2);
  EXPECT_EQ(business_date_of_text(riyadh, "2025-03-02", six), std::nullopt);
  EXPECT_EQ(business_date_of_text(riyadh, "yesterday", six), std::nullopt);
  EXPECT_EQ(date_text(2025y / 3 / 1), "2025-03-01");
}

TEST(OpeningCashReason, WhiteSpaceIsFoldedAndThreeTo140CharactersPass) {
  // This letter takes two bytes in UTF-8, so the text is 280 bytes long and passes only if the
  // limit counts characters.
  const std::string arabic_140 = [] {
    std::string text;
    for (int i = 0; i < 140; ++i) text += "ع";
    return text;
  }();
  const struct {
    std::optional<std::string> reason;
    std::optional<std::string> normalised;  // none: refused
  } cases[] = {
      {"  Float   from\tthe safe\n", "Float from the safe"},
      {"abc", "abc"},
      {"a\u3000\u00a0b", "a b"},  // Unicode white space folds as well
      {std::string(140, 'x'), std::string(140, 'x')},
      {" " + std::string(140, 'x') + "  ", std::string(140, 'x')},
      {arabic_140, arabic_140},
      {std::string(141, 'x'), std::nullopt},
      {arabic_140 + "ع", std::nullopt},
      {"ab", std::nullopt},
      {" a  b ", "a b"},  // the space between counts
      {"     ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  // Folding comes before counting: 140 letters with three blanks around them pass, and " a  b "
  // shrinks to three characters, just enough.
  for (const auto& c : cases) {
    const auto reason = c.reason ? std::optional<std::string_view>(*c.reason) : std::nullopt;
    const auto result = normalize_opening_cash_reason(reason);
    if (c.normalised) {
      EXPECT_EQ(result, *c.normalised) << c.reason.value_or("(none)");
    } else {
      ASSERT_FALSE(result.has_value()) << c.reason.value_or("(none)");
      EXPECT_EQ(result.error(),
                RestaurantError(ErrorCode::validation, "Give the reason for the opening cash (3 to 140 characters)"));
    }
  }
}

TEST(DayOpenRefusals, NameTheTillAndShowTheDateAsInMessages) {
  EXPECT_EQ(day_already_open_message("Front Till", "2025-01-31"), "Day already opened for Front Till on 31-01-2025");
  EXPECT_EQ(day_still_open_message("Front Till", "2025-01-30"),
            "The day of 30-01-2025 is still open on Front Till: close it in Day Close first");
  // A date that is not in year-month-day form is shown as it came.
  EXPECT_EQ(day_already_open_message("Bar", "31/01/2025"), "Day already opened for Bar on 31/01/2025");
}

}  // namespace
}  // namespace restaurant
