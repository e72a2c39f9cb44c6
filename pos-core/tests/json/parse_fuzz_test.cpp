/*
 * Feeds the parser 200,000 short random strings and 60,000 damaged copies of valid documents. Each
 * goes through check, which demands a usable error or a value that survives being written and read
 * again. The counts of accepted inputs, kept apart for the two loops, are tested at the end so
 * that a run made up almost wholly of rejects does not pass.
 */
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

// Characters that JSON gives a meaning to, mixed with some bytes outside ASCII. Half of the random
// bytes come from here, since evenly spread ones would seldom form a token.
constexpr std::string_view kJsonBytes = "{}[],:\"\\/ \n\t0123456789-+.eEtruefalsnbu\x01\x7f\xc3\xa9\xed\xf0";

constexpr std::string_view kSeeds[] = {
    R"({"order":"ORD-1","covers":4,"lines":[{"item":"TEA","qty":"2","rate":12.50,"mods":[]},{"item":"SOUP","qty":1}]})",
    R"([null,true,false,-0,0.5e-3,1E+2,"é\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t",{},[],[[[[{"a":{"b":[1]}}]]]]])",
    R"({"a":1,"a":2,"":"","k":{"k":{"k":null}}})",
    R"("just a string with \u0000 and \u001F")",
    "  \n 18446744073709551616 \r\n",
};

// Every input gives a value or an error, never a crash; every value writes
// back to text that reads as the same value.
void check(const std::string& input, int& accepted) {
  const auto value = parse_json(input);
  if (!value) {
    // A usable error has a message and a position; lines count from 1, so 0 would mean that none
    // was set.
    if (value.error().message.empty() || value.error().line == 0) ADD_FAILURE() << "bad error for " << input;
    return;
  }
  ++accepted;
  const std::string written = write_json(*value);
  const auto again = parse_json(written);
  if (!again || *again != *value) ADD_FAILURE() << "round trip changed " << input << " into " << written;
  // Only parsing is asked of the canonical text, as it may rightly differ from the value: repeated
  // keys are merged there.
  if (!parse_json(canonical_json(*value))) ADD_FAILURE() << "canonical text does not parse for " << input;
}

TEST(JsonFuzz, RandomAndMutatedInputNeverBreakTheParser) {
  // A fixed seed gives the same stream of random numbers on each run, so a failure can be met
  // again.
  std::mt19937_64 random(0x70b1a);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto any_byte = [&] {
    return below(2) == 0 ? kJsonBytes[below(kJsonBytes.size())] : static_cast<char>(below(256));
  };

  int accepted = 0;
  std::string input;
  for (int i = 0; i < 200'000; ++i) {
    input.clear();
    for (std::size_t n = below(40); n > 0; --n) input += any_byte();
    check(input, accepted);
  }

  int mutated_accepted = 0;
  for (int i = 0; i < 60'000; ++i) {
    input = kSeeds[below(std::size(kSeeds))];
    // One to three edits per seed. The test for empty input is needed because cutting at position
    // 0 leaves nothing, and below(0) would divide by zero.
    for (std::size_t n = 1 + below(3); n > 0 && !input.empty(); --n) {
      const std::size_t at = below(input.size());
      switch (below(5)) {
        case 0: input[at] = any_byte(); break;
        case 1: input.insert(at, 1, any_byte()); break;
        // The count may reach past the end; erase then stops at the end of the string.
        case 2: input.erase(at, 1 + below(4)); break;
        // Copies up to 15 bytes from elsewhere in the input, which can repeat keys, brackets or
        // halves of an escape.
        case 3: input.insert(at, input.substr(below(input.size()), below(16))); break;
        default: input.resize(at); break;
      }
    }
    check(input, mutated_accepted);
  }
  // The mutations must reach the code that accepts documents, not only errors.
  EXPECT_GT(mutated_accepted, 1000);
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace pos
