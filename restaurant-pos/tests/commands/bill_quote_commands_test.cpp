#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

// The command is not wired yet, so a request that reads answers "not
// available"; one that does not is refused with the reader's text.
TEST(BillQuoteCommands, QuoteRequestsAreReadBeforeAnythingRuns) {
  ShellOnDisk shell;
  const Outcome not_yet{true, R"("Command quote_bill is not available yet")"};
  struct Case {
    std::string_view body;
    Outcome expected;
  };
  const Case cases[] = {
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"none"}}})", not_yet},
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"item","bills":2}}})", not_yet},
      {R"({"request":["ord-1",{"mode":"seat"},true,{"seat-1":"1.000"}]})", not_yet},
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"item"}}})",
       {true, R"("invalid args `request` for command `quote_bill`: missing field `bills`")"}},
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"none"},"serviceCharge":"yes"}})",
       {true,
        R"("invalid args `request` for command `quote_bill`: invalid type: string \"yes\", expected a boolean")"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shell.call_json("quote_bill", c.body), c.expected) << c.body;
}

}  // namespace
}  // namespace tovira
