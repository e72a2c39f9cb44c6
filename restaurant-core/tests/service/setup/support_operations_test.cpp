#include "restaurant-core/src/service/setup/support_operations.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

TEST(ServerChangeError, ReadsTheAnswerByStatus) {
  struct Case {
    std::uint16_t status;
    std::string_view body;
    std::optional<ErrorCode> code;  // none: a value
    std::string_view expected;      // the message, or the value as JSON
  };
  const Case cases[] = {
      {200, R"({"message":{"saved":true}})", std::nullopt, R"({"saved":true})"},
      {200, R"({"other":1})", std::nullopt, "null"},
      {204, "[]", std::nullopt, "null"},
      {503, R"({"message":"down for upkeep"})", ErrorCode::offline,
       "Needs internet: outlet settings are changed on the server, which cannot be reached now"},
      {417,
       R"({"_server_messages":"[\"{\\\"message\\\": \\\"<b>Table</b> is taken\\\"}\", \"plain words\", \"  \"]",)"
       R"("message":"ignored"})",
       ErrorCode::validation, "Table is taken; plain words"},
      {403, "{}", ErrorCode::permission, "The server refused: not permitted"},
      {401, R"({"message":" <p>Log in again</p> "})", ErrorCode::permission, "Log in again"},
      {500, R"({"exception":"frappe.exceptions.ValidationError: the <i>menu</i> is locked"})", ErrorCode::server,
       "the menu is locked"},
      {500, R"({"_server_messages":"[]"})", ErrorCode::server, "The server could not make the change; try again"},
      {404, R"({"exception":"no class here"})", ErrorCode::validation, "no class here"},
      {409, "null", ErrorCode::validation, "The server refused the change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto body = pos::parse_json(c.body);
    ASSERT_TRUE(body);
    const auto answer = server_change_error(c.status, *body);
    if (!c.code) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(pos::write_json(*answer), c.expected);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), RestaurantError(*c.code, c.expected));
    }
  }
}

}  // namespace
}  // namespace restaurant
