#include "pos-core/src/records/required_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(RequiredText, TrimsAndRefusesWhatCannotBeAKey) {
  struct Case {
    std::string text;
    Result<std::string> expected;
  };
  const auto refused = [](std::string message) {
    return Result<std::string>(std::unexpect, CoreError::validation(std::move(message)));
  };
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

TEST(BoundedText, TheSameChecksWithBlankAllowed) {
  EXPECT_EQ(bounded_text(" \xC2\xA0\n", 5, "Label"), "");
  EXPECT_EQ(bounded_text(" Bar ", 5, "Label"), "Bar");
  EXPECT_EQ(bounded_text(std::string(6, 'x'), 5, "Label"),
            Result<std::string>(std::unexpect, CoreError::validation("Label is limited to 5 characters")));
  EXPECT_EQ(bounded_text("a\x01", 5, "Label"),
            Result<std::string>(std::unexpect, CoreError::validation("Label contains invalid characters")));
}

}  // namespace
}  // namespace pos
