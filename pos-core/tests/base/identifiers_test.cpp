/*
 * Pins down which texts pass as identifiers, codes, keys and snake names, and how an API token is
 * cut in two. Cleaning returns the trimmed text or a validation error built from the caller's
 * label, while the plain predicates answer true or false and trim nothing. The length cases sit on
 * the limit and one past it, such as 64 and 65 characters.
 */
#include "pos-core/src/base/identifiers.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(CleanIdentifier, AcceptsTrimmedLettersDigitsAndHyphens) {
  EXPECT_EQ(clean_identifier("  abc-1 ", "local id"), "abc-1");
  EXPECT_EQ(clean_identifier(std::string(64, 'A'), "local id"), std::string(64, 'A'));
  // Refused are texts with nothing left after trimming, 65 characters where 64 still pass, an
  // underscore, an inner blank and a letter outside ASCII.
  const std::string refused[] = {"", "   ", std::string(65, 'a'), "a_b", "a b", "caf\u00e9"};
  for (const auto& text : refused) {
    EXPECT_EQ(clean_identifier(text, "terminal payment id").error(),
              CoreError::validation("Invalid terminal payment id"))
        << text;
  }
  EXPECT_TRUE(check_identifier("abc-1", "local id"));
  // Checking does not trim, so the leading blank that clean_identifier would drop is an error
  // here.
  EXPECT_EQ(check_identifier(" abc-1", "held bill id").error(), CoreError::validation("Invalid held bill id"));
}

TEST(CodeText, AllowsLettersDigitsHyphenUnderscore) {
  // Empty text passes, unlike in is_lower_key and is_snake_name, so a caller that needs a code
  // must test for emptiness itself.
  EXPECT_TRUE(is_code_text(""));
  EXPECT_TRUE(is_code_text("POS-01_a9"));
  EXPECT_FALSE(is_code_text("POS.01"));
  EXPECT_FALSE(is_code_text("caf\u00e9"));
  EXPECT_FALSE(is_code_text(" A"));
}

TEST(LowerKey, StrictLowerSnakeOfAtMost140Bytes) {
  EXPECT_FALSE(is_lower_key(""));
  EXPECT_TRUE(is_lower_key(std::string(140, 'a')));
  EXPECT_FALSE(is_lower_key(std::string(141, 'a')));
  EXPECT_TRUE(is_lower_key("tovira_restaurant"));
  EXPECT_TRUE(is_lower_key("2024"));
  EXPECT_TRUE(is_lower_key("_"));
  EXPECT_FALSE(is_lower_key("Tovira_restaurant"));
  EXPECT_FALSE(is_lower_key("tovira-restaurant"));
  EXPECT_FALSE(is_lower_key("tovira_restaurant "));
}

TEST(SnakeName, LowerSnakeOfAtMost64Bytes) {
  EXPECT_TRUE(is_snake_name("tovira_restaurant"));
  EXPECT_TRUE(is_snake_name(std::string(64, 'a')));
  EXPECT_FALSE(is_snake_name(std::string(65, 'a')));
  EXPECT_FALSE(is_snake_name(""));
  EXPECT_FALSE(is_snake_name("Tovira"));
  EXPECT_FALSE(is_snake_name("pos-core"));
  EXPECT_FALSE(is_snake_name("a b"));
}

TEST(SplitApiToken, SplitsAtTheFirstColon) {
  const auto split = split_api_token("key:sec:ret");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->key, "key");
  // Later colons stay in the secret.
  EXPECT_EQ(split->secret, "sec:ret");
  EXPECT_FALSE(split_api_token(":secret"));
  EXPECT_FALSE(split_api_token("key:"));
  EXPECT_FALSE(split_api_token("keysecret"));
  EXPECT_FALSE(split_api_token(""));
}

}  // namespace
}  // namespace pos
