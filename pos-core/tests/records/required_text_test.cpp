/*
 * Checks the two text cleaners for keys and labels. Both trim, then enforce a length limit and a
 * character check, and put the caller's field label into the error message. They differ on blank
 * input: required_text refuses it, clean_text answers with no value.
 */
#include "pos-core/src/records/required_text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(RequiredText, TrimsAndRefusesWhatCannotBeAKey) {
  struct Case {
    std::string text;
    Result<std::string> expected;
  };
  // Builds a failed result with a validation error, so the comparison covers the whole error and
  // not just the fact of failing.
  const auto refused = [](std::string message) {
    return Result<std::string>(std::unexpect, CoreError::validation(std::move(message)));
  };
  // The limit is 5 characters, counted after trimming: "  CU-1" plus a tab is seven characters but
  // passes as four. Inner tabs and line feeds are kept, while a carriage return, other control
  // characters and malformed UTF-8 are refused. One literal is split in two because a hex escape
  // would otherwise swallow the following b as another digit.
  const std::vector<Case> cases = {
      {"  CU-1\t", "CU-1"},
      {"a\tb\nc", "a\tb\nc"},
      {std::string(5, 'x'), "xxxxx"},
      {"\xD8\xB1\xD9\x86\xD8\xA7 \xD8\xB3", "\xD8\xB1\xD9\x86\xD8\xA7 \xD8\xB3"},  // five code points, nine bytes
      {"", refused("Customer is required")},
      {" \xC2\xA0\n", refused("Customer is required")},
      {std::string(6, 'x'), refused("Customer is limited to 5 characters")},
      {"a\rb", refused("Customer contains invalid characters")},
      {"a\x7F", refused("Customer contains invalid characters")},
      {"a\xC2\x85"
       "b",
       refused("Customer contains invalid characters")},
      {"a\xFF", refused("Customer contains invalid characters")},
  };
  for (const auto& c : cases) EXPECT_EQ(required_text(c.text, 5, "Customer"), c.expected) << c.text;
}

TEST(CleanText, AbsentOrBlankIsNoneAndTheRestIsChecked) {
  using Cleaned = Result<std::optional<std::string>>;
  struct Case {
    std::optional<std::string> text;
    // A success holding an empty optional, not an error, is what absent and blank input give.
    Cleaned expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \xC2\xA0\n", std::nullopt},
      {" Bar \t", std::optional<std::string>("Bar")},
      {std::string(6, 'x'), Cleaned(std::unexpect, CoreError::validation("Label is limited to 5 characters"))},
      {"a\x01", Cleaned(std::unexpect, CoreError::validation("Label contains invalid characters"))},
  };
  for (const auto& c : cases) {
    // The view borrows from the case's own string, which lives as long as the table.
    const auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(clean_text(text, 5, "Label"), c.expected) << c.text.value_or("(absent)");
  }
}

}  // namespace
}  // namespace pos
