#include "pos-core/src/records/bootstrap/switches.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace pos {
namespace {

using namespace std::chrono;

Bootstrap profile_with(std::string_view more) {
  const std::string text = fmt::format(
      R"({{"device":{{}},"profile":{{"name":"P","company":"C","currency":"JOD"}},"company":{{"name":"C"}}{}{}}})",
      more.empty() ? "" : ",", more);
  auto read = read_bootstrap_text(text);
  EXPECT_TRUE(read) << read.error().text() << "\n" << text;
  return read ? std::move(*read) : Bootstrap{};
}

TEST(JsonFlag, OnlyTrueOneAndNonZeroIntegersAreOn) {
  const struct {
    std::string_view json;
    bool on;
  } cases[] = {
      {"true", true},
      {"false", false},
      {"1", true},
      {"-1", true},
      {"0", false},
      {"-0", false},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"9223372036854775808", false},  // past int64
      {"18446744073709551615", false},
      {"1.0", false},
      {"1e3", false},
      {"0.5", false},
      {R"("true")", true},
      {R"("  true ")", true},
      {R"("\u00a0true\t")", true},
      {R"("TRUE")", false},
      {R"("True")", false},
      {R"("1")", true},
      {R"(" 1 ")", true},
      {R"("01")", false},
      {R"("yes")", false},
      {R"("")", false},
      {"null", false},
      {"[true]", false},
      {R"({"enabled":true})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_flag(parse_json(c.json).value()), c.on) << c.json;
}

TEST(ProfileSwitches, ReadTheirObjectsOrAreOff) {
  const struct {
    std::string_view more;
    bool house_account;
  } credit[] = {
      {R"("credit":{"enabled":" true "})", true},
      {R"("credit":{"enabled":-1})", true},
      {R"("credit":{"enabled":"TRUE"})", false},
      {R"("credit":{"enabled":1.0})", false},
      {R"("credit":{})", false},
      {R"("credit":"true")", false},
      {R"("credit":null)", false},
      {R"("features":{"enabled":true})", false},
  };
  for (const auto& c : credit) {
    EXPECT_EQ(house_account_enabled(profile_with(c.more)), c.house_account) << c.more;
    EXPECT_EQ(credit_flag(profile_with(c.more), "enabled"), c.house_account) << c.more;
  }
  const Bootstrap flags = profile_with(R"("credit":{"customer_flag":2,"new_customer_facility":true})");
  EXPECT_TRUE(credit_flag(flags, "customer_flag"));
  EXPECT_FALSE(credit_flag(flags, "enabled"));
  EXPECT_FALSE(allows_new_customer_facility(flags));
  EXPECT_TRUE(allows_new_customer_facility(profile_with(R"("credit":{"enabled":true,"new_customer_facility":"1"})")));
  EXPECT_FALSE(credit_flag(profile_with(R"("features":{"customer_flag":true})"), "customer_flag"));

  const Bootstrap features = profile_with(R"("features":{"credit_sales":1,"item_sizes":false,"credit_terms":"1"})");
  EXPECT_TRUE(server_feature_enabled(features, "credit_sales"));
  EXPECT_TRUE(server_feature_enabled(features, "credit_terms"));
  EXPECT_FALSE(server_feature_enabled(features, "item_sizes"));
  EXPECT_FALSE(server_feature_enabled(features, "Credit_Sales"));
  EXPECT_FALSE(server_feature_enabled(features, "retail_expenses"));
  EXPECT_FALSE(server_feature_enabled(profile_with(R"("features":["credit_sales"])"), "credit_sales"));
  EXPECT_FALSE(server_feature_enabled(profile_with(R"("credit_sales":true)"), "credit_sales"));

  // A profile not read from a document has no switches on.
  EXPECT_FALSE(house_account_enabled(Bootstrap{}));
  EXPECT_FALSE(server_feature_enabled(Bootstrap{}, "credit_sales"));
}

TEST(SiteDate, IsTheDateInTheSitesZone) {
  const sys_days day = sys_days{2026y / 12 / 31};
  const struct {
    std::optional<std::string> zone;
    Instant now;
    std::string_view date;
  } cases[] = {
      {"Asia/Riyadh", day + 22h + 30min, "2027-01-01"},
      {" Asia/Riyadh ", day + 22h + 30min, "2027-01-01"},
      {"Asia/Riyadh", day + 20h + 59min, "2026-12-31"},
      {"America/New_York", day + 3h, "2026-12-30"},
      {"Asia/Kolkata", sys_days{2026y / 3 / 9} + 18h + 30min, "2026-03-10"},
      {"Pacific/Kiritimati", sys_days{2026y / 3 / 9} + 10h, "2026-03-10"},
      {"Pacific/Kiritimati", sys_days{2026y / 3 / 9} + 9h + 59min, "2026-03-09"},
  };
  for (const auto& c : cases) {
    Bootstrap bootstrap;
    bootstrap.site_timezone = c.zone;
    EXPECT_EQ(site_date_text(bootstrap, c.now), c.date) << *c.zone;
  }

  // A zone that is not known counts as none: the computer's own.
  const Bootstrap none;
  for (const std::string_view zone : {"asia/riyadh", "Mars/Base", "", "localtime"}) {
    Bootstrap bootstrap;
    bootstrap.site_timezone = std::string(zone);
    for (const minutes at : {30min, 12h + 0min, 23h + 30min}) {
      const Instant now = day + at;
      EXPECT_EQ(site_date_text(bootstrap, now), site_date_text(none, now)) << zone;
    }
  }
}

}  // namespace
}  // namespace pos
