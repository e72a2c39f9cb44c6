/*
 * Puts kitchen print jobs kept for a retry into a queue and runs the retry at three levels: a
 * single pass, a turn, and the task that takes a turn after a wait. The fixture holds the queue,
 * the scripted printers and the recorded events, so each retry is judged by what printed, what
 * stays queued and which orders were announced.
 */
#include "restaurant-core/src/service/kitchen/kitchen_retry.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_print_slot.hpp"
#include "restaurant-core/tests/support/kitchen_queue_fixture.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using testing::KitchenQueueTill;
using Row = KitchenQueueTill::Row;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 19h;

TEST(KitchenRetry, AnEmptyQueueRunsNoPassAndAsksNoHub) {
  KitchenQueueTill till(kNow);
  testing::ScriptedOutletHub& hub = *till.till.stand_ins.hub;
  hub.role = pos::DeviceRole::terminal;
  hub.handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(pos::JsonValue::array());
  };
  kitchen_print_turn(till.service());
  EXPECT_TRUE(hub.calls.empty());
  EXPECT_TRUE(till.till.stand_ins.events->orders_changed_calls.empty());
}

TEST(KitchenRetry, APassPrintsEveryFreeJobAndAnnouncesEachOrderOnce) {
  KitchenQueueTill till(kNow);
  till.keep_void_slip({"a"});
  till.keep_printer_slip("cancel", {"a", "b"});
  till.keep_whole_ticket();
  // Another caller is printing the whole ticket right now.
  const auto other = PrintSlot::claim("k1", "ticket", "");

  // Two of the three kept jobs are free and print on the grill. The pass answers the one it had to
  // leave, the whole ticket whose slot is held. Both printed jobs belong to o1, which is still
  // announced in a single call.
  const auto jobs = run_kitchen_retry_pass(till.service());
  ASSERT_TRUE(jobs) << jobs.error().message;
  ASSERT_EQ(jobs->size(), 1U);
  EXPECT_EQ(jobs->at(0).kind, "ticket");
  EXPECT_EQ(till.printed_on(), (std::vector<std::string>{"Grill", "Grill"}));
  EXPECT_EQ(till.till.stand_ins.events->orders_changed_calls, std::vector<std::vector<std::string>>{{"o1"}});
}

TEST(KitchenRetry, AJobThatKeepsFailingIsTriedOnEveryTurn) {
  KitchenQueueTill till(kNow);
  till.keep_whole_ticket();
  till.till.stand_ins.printers->print_answer = std::unexpected(
      pos::print_error(pos::CoreError::offline("192.168.1.50:9100 not reachable"), pos::PrinterFault::no_answer));
  const pos::testing::LogCapture quiet;
  kitchen_print_turn(till.service());
  kitchen_print_turn(till.service());
  // A failed turn adds one attempt: the kept ticket stands at 1, so two turns bring it to 3.
  EXPECT_EQ(till.rows(), (std::vector<Row>{{"ticket", "", 3, std::string(testing::kGrillProblem), std::nullopt}}));
}

TEST(KitchenRetry, TheTaskTakesATurnAfterEveryWaitUntilTheServiceIsGone) {
  KitchenQueueTill till(kNow);
  till.keep_whole_ticket();
  auto service = std::make_shared<const RestaurantService>(
      till.till.shared_app(), std::make_shared<RestaurantSharedState>(), till.till.stand_ins.seams());
  std::vector<seconds> waits;
  kitchen_print_task(service, [&](seconds wait) {
    waits.push_back(wait);
    // Dropping the last owner during the second wait ends the task although the wait answers true,
    // so two waits give one print, from the turn between them.
    if (waits.size() == 2) service.reset();
    return true;
  });
  EXPECT_EQ(waits, (std::vector<seconds>{20s, 20s}));
  EXPECT_EQ(till.printed_on(), std::vector<std::string>{"Grill"});
  EXPECT_TRUE(till.rows().empty());
}

}  // namespace
}  // namespace restaurant
