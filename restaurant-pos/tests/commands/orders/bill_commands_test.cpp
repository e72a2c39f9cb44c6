/*
 * Checks how print_bill reads its arguments, on a till without an outlet so that no bill is ever
 * made.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

// Arguments that read reach the bill, which a till without an outlet refuses.
TEST(BillCommands, PrintBillArgumentsAreReadBeforeAnythingRuns) {
  ShellOnDisk shell;
  const Outcome runs{true, R"({"code":"not_configured","message":"Set up this till with an outlet first"})"};
  struct Case {
    std::string_view body;
    Outcome expected;
  };
  // "print" may be left out, null or a boolean; a string is refused. The last case shows that
  // "request" is required even when "print" is fine. Reader errors are plain JSON strings, while
  // the command's own refusals are objects with a code.
  const Case cases[] = {
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"none"}}})", runs},
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"none"}},"print":null})", runs},
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"none"}},"print":false})", runs},
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"none"}},"print":"no"})",
       {true, R"("invalid args `print` for command `print_bill`: invalid type: string \"no\", expected a boolean")"}},
      {R"({"print":true})", {true, R"("command print_bill missing required key request")"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shell.call_json("print_bill", c.body), c.expected) << c.body;
}

}  // namespace
}  // namespace tovira
