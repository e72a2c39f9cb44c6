#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-pos/src/commands/kitchen/kitchen_commands.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using ::testing::EndsWith;
using testing::Outcome;
using testing::ShellOnDisk;
using ::testing::StartsWith;

// Two forms exist for an empty queue: the older pair answers a bare array, the other pair an
// object that also carries the hub's state. A caller of one cannot read the other.
TEST(KitchenQueueCommands, AnEmptyQueueAnswersInEachCommandsForm) {
  ShellOnDisk shell;
  const struct {
    const char* command;
    const char* json;
  } cases[] = {
      {"kot_print_queue", "[]"},
      {"retry_kot_prints", "[]"},
      {"kitchen_queue", R"({"jobs":[],"hub":"none"})"},
      {"reprint_all_kot_slips", R"({"jobs":[],"hub":"none"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell.call_json(c.command, "{}"), (Outcome{false, c.json})) << c.command;
}

// None of the cases needs a ticket in the database: the bad ones are refused on their arguments,
// the good ones find nothing to reprint and still succeed.
TEST(KitchenQueueCommands, AReprintChecksItsKindAndTargetFirst) {
  ShellOnDisk shell;
  const struct {
    const char* body;
    Outcome outcome;
  } cases[] = {
      {R"({"kot":"k1","kind":"Ticket","printerKey":"p1"})",
       {true, R"({"code":"validation","message":"kind must be ticket, cancel or void"})"}},
      {R"({"kot":"k1","kind":"ticket","printerKey":"","to":"Bar"})",
       {true, R"({"code":"validation","message":"This ticket was kept for its station's printer: )"
              R"(it cannot be sent to another"})"}},
      // Nothing of that key waits here: the queue as it is.
      {R"({"kot":"k1","kind":"ticket","printerKey":"","to":null})", {false, "[]"}},
      {R"({"kot":"k1","kind":"void","printerKey":"p1","to":"Bar"})", {false, "[]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shell.call_json("reprint_kot_slip", c.body), c.outcome) << c.body;
}

TEST(KitchenQueueCommands, PrintingAnOrdersTicketsNeedsTheTillUnlocked) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  shell.disk.stand_ins.acting_user->answer = std::unexpected(
      restaurant::RestaurantError(restaurant::ErrorCode::locked, "The till is locked. Enter your PIN to continue."));
  EXPECT_EQ(shell.call_json("print_order_kots", R"({"localId":"o1"})"),
            (Outcome{true, R"({"code":"locked","message":"The till is locked. Enter your PIN to continue."})"}));
}

// An unknown order is an error, whereas a known order with all its tickets printed is a success
// with an empty list.
TEST(KitchenQueueCommands, AnOrderWithNothingLeftToPrintAnswersItselfAndNoTickets) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  EXPECT_EQ(shell.call_json("print_order_kots", R"({"localId":"o9"})"),
            (Outcome{true, R"({"code":"not_found","message":"Order o9 not found"})"}));

  shell.disk.on_database([](pos::Connection& db) {
    restaurant::OrderState order;
    order.local_id = "o1";
    order.status = "open";
    order.source = "pos";
    order.order_type = "dine_in";
    restaurant::Kot printed;
    printed.local_id = "k1";
    printed.status = "open";
    // One print already counted is what leaves this ticket out; the order has no other.
    printed.print_count = 1;
    order.kots = {printed};
    if (!restaurant::save_order_state(db, order, pos::Instant{})) throw std::runtime_error("order not saved");
  });
  const Outcome answer = shell.call_json("print_order_kots", R"({"localId":"o1"})");
  EXPECT_FALSE(answer.failed) << answer.json;
  // Only the two ends are compared, since the order's full record in between is not this test's
  // concern.
  EXPECT_THAT(answer.json, StartsWith(R"({"order":{)"));
  EXPECT_THAT(answer.json, EndsWith(R"(},"printed":[]})"));
  EXPECT_TRUE(shell.disk.stand_ins.printers->printed.empty());
}

}  // namespace
}  // namespace tovira
