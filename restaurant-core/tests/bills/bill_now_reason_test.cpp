/*
 * Checks that require_bill_now_reason trims the text, turns each run of white space into one
 * blank, keeps at most 200 characters, and returns a validation error when nothing is left.
 */
#include "restaurant-core/src/bills/bill_now_reason.hpp"

#include <string>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

// A piece may be several bytes long, so times counts characters while the length in bytes can be
// larger.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(BillNowReason, WhiteSpaceRunsBecomeOneBlankAndTheTextIsCutByCharacters) {
  struct Case {
    const char* name;
    std::string reason;
    std::string cleaned;
  };
  // Joining comes before cutting: 198 letters, one blank and "b" make exactly 200. The result
  // isn't trimmed again after the cut, so 199 letters and a joined blank keep that blank.
  const Case cases[] = {
      {"blanks around and between the words", "  waiter  gone \t\n home ", "waiter gone home"},
      {"Unicode white space counts", "\u00a0waiter\u2003\u3000gone\u2028home\u202f", "waiter gone home"},
      {"one word", "left", "left"},
      {"250 two-byte characters keep the first 200", repeated("\u00e9", 250), repeated("\u00e9", 200)},
      {"the cut comes after the runs are joined", repeated("a", 198) + " \t\t b   cdef", repeated("a", 198) + " b"},
      {"a joined blank can be the last character kept", repeated("a", 199) + "   bc", repeated("a", 199) + " "},
      {"a byte outside UTF-8 is kept as a character", "bad \xff  byte", "bad \xff byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(require_bill_now_reason(c.reason), c.cleaned);
  }
}

TEST(BillNowReason, NothingButWhiteSpaceIsRefused) {
  const RestaurantError refused(ErrorCode::validation, "Give the reason for billing this order now");
  for (const std::string reason : {"", "   ", " \t\r\n", "\u00a0\u3000\u2009"}) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(require_bill_now_reason(reason), std::unexpected(refused));
  }
}

}  // namespace
}  // namespace restaurant
