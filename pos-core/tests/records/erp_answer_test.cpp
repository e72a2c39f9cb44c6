/*
 * Feeds literal JSON to the readers of login, rekey and capability answers and compares the whole
 * struct or the exact error message. Login and rekey are read strictly, so a missing or mistyped
 * required member refuses the answer. Capabilities need only a user, and odd values there turn
 * into defaults.
 */
#include "pos-core/src/records/erp_answer.hpp"

#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"

namespace pos {
namespace {

// value() is taken unchecked, so pass only text that parses.
JsonValue json(std::string_view text) { return parse_json(text).value(); }

TEST(ReadLoginResult, OptionalMembersMayBeAbsentRequiredOnesMayNot) {
  EXPECT_EQ(read_login_result(json(R"({"user":"u@x","api_key":"k","api_secret":"s","extra":1})")),
            (LoginResult{"u@x", std::nullopt, "k", "s", std::nullopt, std::nullopt}));
  // The array form goes by position and needs all six elements. The four-element case below is
  // refused although the two it lacks are optional in the object form.
  EXPECT_EQ(read_login_result(json(R"(["u","U","k","s","device","seal"])")),
            (LoginResult{"u", "U", "k", "s", "device", "seal"}));
  const struct {
    std::string_view text;
    std::string_view message;
  } refused[] = {
      {R"({"user":"u","api_key":"k"})", "missing field `api_secret`"},
      {R"({"user":"u","api_key":"k","api_secret":"s","api_key":"k2"})", "duplicate field `api_key`"},
      {R"({"user":"u","api_key":5,"api_secret":"s"})", "invalid type: integer `5`, expected a string"},
      {R"(["u","U","k","s"])", "invalid length 4, expected struct LoginResult with 6 elements"},
  };
  for (const auto& c : refused) {
    const auto result = read_login_result(json(c.text));
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message, c.message) << c.text;
  }
}

TEST(ReadRekeyResult, ReadsTheDeviceKey) {
  EXPECT_EQ(read_rekey_result(json(R"({"user":"u","api_key":"k","api_secret":"s","key_kind":"device"})")),
            (RekeyResult{"u", "k", "s", "device", std::nullopt}));
  EXPECT_EQ(read_rekey_result(json(R"({"user":"u","api_key":"k"})")).error().message, "missing field `api_secret`");
}

// An unreadable protocol version becomes 0 instead of failing: 2.9 is cut to 2, true counts as 1,
// " 7 " is trimmed to 7, and "seven" gives 0.
TEST(ReadCapabilities, ReadsLenientlyAroundARequiredUser) {
  EXPECT_EQ(read_capabilities(json(R"({"user":"sync@x"})")), (Capabilities{.user = "sync@x"}));
  EXPECT_EQ(read_capabilities(json(R"({"protocol_version":1})")).error().message, "missing field `user`");
  const struct {
    std::string_view members;
    std::int64_t protocol_version;
    std::optional<std::string> app_version;
    Features features;
  } cases[] = {
      {R"("protocol_version":2.9)", 2, std::nullopt, {}},
      {R"("protocol_version":true)", 1, std::nullopt, {}},
      {R"("protocol_version":" 7 ")", 7, std::nullopt, {}},
      {R"("protocol_version":"seven")", 0, std::nullopt, {}},
      {R"("app_version":15)", 0, "15", {}},
      {R"("app_version":"   ")", 0, std::nullopt, {}},
      {R"("features":{"sales":"yes","returns":0,"fawtara":1,"verify_page":true})",
       0,
       std::nullopt,
       {.sales = true, .fawtara = true, .verify_page = true}},
      {R"("features":null)", 0, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // The required user is put in front of each case, so only the member under test can change the
    // outcome.
    const auto read = read_capabilities(json(std::string(R"({"user":"u",)") + std::string(c.members) + "}"));
    ASSERT_TRUE(read) << c.members << ": " << read.error().text();
    EXPECT_EQ(read->protocol_version, c.protocol_version) << c.members;
    EXPECT_EQ(read->app_version, c.app_version) << c.members;
    EXPECT_EQ(read->features, c.features) << c.members;
  }
}

}  // namespace
}  // namespace pos
