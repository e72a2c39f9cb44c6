/*
 * Checks quote_bill in two parts: how a request is read, and what a set-up till answers. The first
 * test uses a till without an outlet, so a readable request ends in a known refusal. The second
 * seeds a profile, a registered device and one open order, quotes it, then locks the acting user
 * and asks for the same bill again.
 */
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

// A request that reads reaches the bill service, which refuses a till not
// set up; one that does not read is refused with the reader's text.
TEST(BillQuoteCommands, QuoteRequestsAreReadBeforeAnythingRuns) {
  ShellOnDisk shell;
  // Getting this refusal means the request was read in full and handed on; it is the passing
  // result for well-formed bodies.
  const Outcome not_set_up{true, R"({"code":"not_configured","message":"Set up this till with an outlet first"})"};
  struct Case {
    std::string_view body;
    Outcome expected;
  };
  // A split by item needs "bills", a split by none does not. The third case sends the request as
  // an array, with values taken by position: order, split, a boolean, then a map keyed by seat. An
  // error deep in the request is still reported under the argument's name, `request`.
  const Case cases[] = {
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"none"}}})", not_set_up},
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"item","bills":2}}})", not_set_up},
      {R"({"request":["ord-1",{"mode":"seat"},true,{"seat-1":"1.000"}]})", not_set_up},
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"item"}}})",
       {true, R"("invalid args `request` for command `quote_bill`: missing field `bills`")"}},
      {R"({"request":{"orderLocalId":"ord-1","split":{"mode":"none"},"serviceCharge":"yes"}})",
       {true,
        R"("invalid args `request` for command `quote_bill`: invalid type: string \"yes\", expected a boolean")"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shell.call_json("quote_bill", c.body), c.expected) << c.body;
}

// The same body is sent twice, so the lock is the sole difference between the bill and the
// refusal.
TEST(BillQuoteCommands, TheBillOfAnOrderOrTheLockRefusal) {
  ShellOnDisk shell;
  shell.disk.on_database([](pos::Connection& db) {
    restaurant::testing::cache_outlet_profile(db, restaurant::testing::outlet_profile_json("Main Street POS", 2));
    restaurant::testing::register_device(db);
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
    restaurant::testing::put_item(db, "TEA");
    // One line of 3.00 makes the expected total easy to follow: nothing is added to it, so the
    // bill comes to "3.00". The price sits on the line itself; no item price is stored.
    restaurant::testing::put_order(
        db, restaurant::testing::pricing_order("ord-1", "open", "dine_in", std::nullopt,
                                               {restaurant::testing::pricing_line("L1", "TEA", "3.00")}));
  });
  const std::string body = R"({"request":{"orderLocalId":"ord-1","split":{"mode":"none"}}})";

  const Outcome quoted = shell.call_json("quote_bill", body);
  ASSERT_FALSE(quoted.failed) << quoted.json;
  const pos::JsonValue bill = pos::testing::json(quoted.json);
  // A null pointer means the member is absent from the answer, which is stricter than its being
  // present with a null value.
  EXPECT_EQ(bill.find("creditSoFar"), nullptr);
  EXPECT_EQ(bill.member_or_null("total"), pos::testing::json(R"("3.00")"));
  const pos::JsonValue& line = bill.find("parts")->items().at(0).find("lines")->items().at(0);
  EXPECT_TRUE(line.member_or_null("share").is_null());
  EXPECT_THAT(shell.disk.stand_ins.acting_user->steps, ::testing::ElementsAre("idle lock", "unlock"));

  // Replacing the answer affects later calls, so the lock takes hold on the next quote although
  // the order and profile are unchanged.
  shell.disk.stand_ins.acting_user->answer = std::unexpected(
      restaurant::RestaurantError(restaurant::ErrorCode::locked, "The till is locked. Enter your PIN to continue."));
  EXPECT_EQ(shell.call_json("quote_bill", body),
            (Outcome{true, R"({"code":"locked","message":"The till is locked. Enter your PIN to continue."})"}));
}

}  // namespace
}  // namespace tovira
