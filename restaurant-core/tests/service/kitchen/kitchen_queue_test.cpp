/*
 * The list of waiting kitchen jobs and its reprints are tested here, on a till of its own and on a
 * terminal that also asks the outlet hub. The view joins the till's own rows with the hub's jobs
 * and a state saying how asking went, so a hub that fails never turns the view into an error. A
 * reprint first checks its arguments, then prints a job held here, or passes it to the hub if this
 * till is a terminal that does not hold it. The scripted hub logs every request, and several tests
 * depend on the exact number and order of these.
 */
#include "restaurant-core/src/service/kitchen/kitchen_queue.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_print_slot.hpp"
#include "restaurant-core/tests/support/kitchen_queue_fixture.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::KitchenQueueTill;
using Handler = testing::ScriptedOutletHub::Handler;

// The rows are stamped from this time, and the countdown test moves the till's clock forward from
// it.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 19h;

// The hub answers every request with the same JSON.
Handler answers(std::string_view json) {
  // Keeps its own copy of the text, as the handler outlives the call that made it.
  return [json = std::string(json)](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(pos::testing::json(json));
  };
}

// Makes a hub that is reachable but answers every request with this error, unlike a null handler,
// which stands for a hub that is away.
Handler refuses(ErrorCode code, std::string_view message) {
  return [code, message = std::string(message)](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return std::unexpected(RestaurantError(code, message));
  };
}

// Only the names, in the order sent, so a test can check that nothing extra was asked.
std::vector<std::string> requests(const testing::ScriptedOutletHub& hub) {
  std::vector<std::string> out;
  for (const auto& call : hub.calls) out.push_back(call.request);
  return out;
}

// This job has no printer key, lines or next try, and must still be read. The missing key becomes
// an empty one when the job is sent back for a reprint.
constexpr std::string_view kHubJob =
    R"([{"kotLocalId":"h1","kind":"ticket","orderLocalId":"o7","orderNumber":null,"table":null,"station":null,)"
    R"("printer":null,"printedNo":null,"attempts":3,"lastError":null,"createdAt":"2026-12-27T18:00:00.000Z"}])";

// The retry period is 20 seconds: 15 seconds after the last update 5 are left, at 20 none, and at
// 95 the value stays at 0 and does not go negative. The whole ticket has no countdown.
TEST(KitchenQueue, APrinterSlipCountsDownTheRetryPeriodFromItsLastUpdate) {
  KitchenQueueTill till(kNow);
  till.keep_whole_ticket();
  till.keep_printer_slip("ticket", {"a"});
  const struct {
    seconds later;
    std::optional<std::int64_t> next_try;
  } cases[] = {{0s, 20}, {15s, 5}, {20s, 0}, {95s, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.later.count());
    till.till.clock().set(kNow + c.later);
    const auto jobs = local_kitchen_queue(till.service());
    ASSERT_TRUE(jobs) << jobs.error().message;
    ASSERT_EQ(jobs->size(), 2U);
    EXPECT_EQ(jobs->at(0).printer_key, "");
    EXPECT_EQ(jobs->at(0).next_try_seconds, std::nullopt);
    EXPECT_EQ(jobs->at(1).next_try_seconds, c.next_try);
  }

  // A time that does not parse leaves the job in the list and only drops its countdown.
  till.till.on_database([](pos::Connection& db) { db.execute("UPDATE rest_kot_print SET updated_at = 'soon'"); });
  EXPECT_EQ(local_kitchen_queue(till.service())->at(1).next_try_seconds, std::nullopt);
}

// A cancel slip names the order as it was when the kitchen got the ticket.
TEST(KitchenQueue, JobsShowTheirOrdersCurrentNumberAndTableButACancelSlipItsStoredOnes) {
  KitchenQueueTill till(kNow);
  till.keep_whole_ticket();
  till.keep_printer_slip("cancel", {"a", "b"});
  // The order changes after both jobs were kept, so any old value shown must come from the stored
  // slip. The cancel slip keeps number 12 and table T4, and has no printed number because the
  // ticket had none when the slip was kept.
  OrderState moved = till.order();
  moved.order_number = "13";
  moved.table = "T9";
  moved.kots[0].printed_no = "K-7";
  till.save_order(moved);

  const auto jobs = local_kitchen_queue(till.service());
  ASSERT_TRUE(jobs) << jobs.error().message;
  ASSERT_EQ(jobs->size(), 2U);
  // Picks the two jobs by kind, so the test does not depend on the order they are listed in.
  const KotPrintJob& cancel = jobs->at(0).kind == "cancel" ? jobs->at(0) : jobs->at(1);
  const KotPrintJob& ticket = jobs->at(0).kind == "cancel" ? jobs->at(1) : jobs->at(0);
  EXPECT_EQ(ticket.order_number, "13");
  EXPECT_EQ(ticket.table, "T9");
  EXPECT_EQ(ticket.printed_no, "K-7");
  EXPECT_EQ(cancel.order_number, "12");
  EXPECT_EQ(cancel.table, "T4");
  EXPECT_EQ(cancel.printed_no, std::nullopt);
}

// "Older" means that the hub cannot serve the queue: it does not know the command, or its answer
// is not a list. The error code alone does not settle it, since not_found for an order counts as
// unreachable. The till's own job k1 is listed whatever the hub does, with the hub's jobs after
// it.
TEST(KitchenQueue, ATerminalAddsTheHubsJobsAndSaysHowAskingWent) {
  struct Case {
    const char* name;
    Handler hub;  // none: the hub is away
    HubQueueState state;
    std::vector<std::string> kots;
  };
  const std::vector<Case> cases = {
      {"hub does not know the request",
       refuses(ErrorCode::not_found, "Unknown command: kot_queue"),
       HubQueueState::older,
       {"k1"}},
      {"hub lacks something else",
       refuses(ErrorCode::not_found, "Order o7 not found"),
       HubQueueState::unreachable,
       {"k1"}},
      {"hub refuses",
       refuses(ErrorCode::permission, "This device is not confirmed"),
       HubQueueState::unreachable,
       {"k1"}},
      {"hub away", nullptr, HubQueueState::unreachable, {"k1"}},
      {"answer does not read", answers(R"({"jobs":[]})"), HubQueueState::older, {"k1"}},
      {"hub holds nothing", answers("[]"), HubQueueState::answered, {"k1"}},
      {"hub holds a job", answers(kHubJob), HubQueueState::answered, {"k1", "h1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenQueueTill till(kNow);
    till.keep_whole_ticket();
    testing::ScriptedOutletHub& hub = *till.till.stand_ins.hub;
    hub.role = pos::DeviceRole::terminal;
    hub.handler = c.hub;
    const auto view = kitchen_queue_view(till.service());
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_EQ(view->hub, c.state);
    std::vector<std::string> kots;
    for (const KotPrintJob& job : view->jobs) {
      kots.push_back(job.kot_local_id);
      // Jobs from the hub must carry this flag and local ones must not, as it is what tells the
      // two apart in the joined list.
      EXPECT_EQ(job.on_hub, job.kot_local_id == "h1");
    }
    EXPECT_EQ(kots, c.kots);
    // One request for each view: a hub that fails is not asked a second time.
    EXPECT_THAT(requests(hub), ElementsAre("kot_queue"));
  }
}

TEST(KitchenQueue, ATillOfItsOwnAsksNoHub) {
  KitchenQueueTill till(kNow);
  const auto view = kitchen_queue_view(till.service());
  ASSERT_TRUE(view);
  // The state "none" says that there was no hub to ask, which differs from "answered" with an
  // empty list.
  EXPECT_EQ(*view, (KitchenQueueView{.jobs = {}, .hub = HubQueueState::none}));
  EXPECT_TRUE(till.till.stand_ins.hub->calls.empty());
}

// The text is compared as a whole, so key order counts as well as the values.
TEST(KitchenQueue, TheViewIsWrittenWithItsJobsThenTheHubsState) {
  const struct {
    HubQueueState state;
    std::string json;
  } cases[] = {
      {HubQueueState::none, R"({"jobs":[],"hub":"none"})"},
      {HubQueueState::answered, R"({"jobs":[],"hub":"answered"})"},
      {HubQueueState::unreachable, R"({"jobs":[],"hub":"unreachable"})"},
      {HubQueueState::older, R"({"jobs":[],"hub":"older"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pos::write_json(kitchen_queue_view_json({.jobs = {}, .hub = c.state})), c.json);
  }

  // A job keeps the list writer's own key order.
  KotPrintJob job;
  // Fields left unset, such as station and printer, must be written as null and not left out. The
  // printer key, lines and next try follow the creation time.
  job.kot_local_id = "kot-1";
  job.kind = "ticket";
  job.order_local_id = "ord-1";
  job.table = "T4";
  job.attempts = 2;
  job.created_at = "2026-03-14T12:00:00Z";
  job.printer_key = "net:10.0.0.9:9100";
  job.lines = {"2 x Soup", "1 x Tea"};
  job.next_try_seconds = 20;
  EXPECT_EQ(pos::write_json(kitchen_queue_view_json({.jobs = {job}, .hub = HubQueueState::answered})),
            R"({"jobs":[{"kotLocalId":"kot-1","kind":"ticket","orderLocalId":"ord-1","orderNumber":null,"table":"T4",)"
            R"("station":null,"printer":null,"printedNo":null,"attempts":2,"lastError":null,)"
            R"("createdAt":"2026-03-14T12:00:00Z","printerKey":"net:10.0.0.9:9100",)"
            R"("lines":["2 x Soup","1 x Tea"],"nextTrySeconds":20}],"hub":"answered"})");
}

// The till holds no job at all, so these errors must come from checks made before the job is
// looked up. Kinds are matched exactly: "Ticket" with a capital is refused. A whole ticket has an
// empty key and may not be given a target.
TEST(KitchenQueue, AReprintIsRefusedForAnUnknownKindOrAWholeTicketSentElsewhere) {
  KitchenQueueTill till(kNow);
  const struct {
    std::string kind;
    std::string key;
    std::optional<std::string> to;
    std::string message;
  } cases[] = {
      {"Ticket", "p1", std::nullopt, "kind must be ticket, cancel or void"},
      {"", "p1", std::nullopt, "kind must be ticket, cancel or void"},
      {"ticket", "", "Bar", "This ticket was kept for its station's printer: it cannot be sent to another"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(reprint_queued_job(till.service(), "k1", c.kind, c.key, c.to),
              std::unexpected(RestaurantError(ErrorCode::validation, c.message)));
  }
}

// A job whose print slot is already taken is no error: the call succeeds, prints nothing,
// announces nothing and returns the job as still waiting. With the slot free the row leaves, and
// order o1 is announced once.
TEST(KitchenQueue, AReprintPrintsTheJobOnceAndAnnouncesItsOrder) {
  const struct {
    const char* name;
    bool held_elsewhere;
    std::vector<std::string> printed_on;
    std::size_t rows;
    std::vector<std::vector<std::string>> announced;
  } cases[] = {
      {"free", false, {"Grill"}, 0, {{"o1"}}},
      {"being printed by another caller", true, {}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenQueueTill till(kNow);
    // Printed before on its other printers: this slip records no change of its own.
    OrderState printed = till.order();
    printed.kots[0].print_count = 1;
    till.save_order(printed);
    till.keep_printer_slip("ticket", {"a"});
    // Has to be a named variable: the slot goes back when its holder ends, so it must last until
    // the reprint below has returned.
    const std::optional<PrintSlot> other =
        c.held_elsewhere ? PrintSlot::claim("k1", "ticket", KitchenQueueTill::grill_key()) : std::nullopt;
    const auto jobs = reprint_queued_job(till.service(), "k1", "ticket", KitchenQueueTill::grill_key(), std::nullopt);
    ASSERT_TRUE(jobs) << jobs.error().message;
    EXPECT_EQ(jobs->size(), c.rows);
    EXPECT_EQ(till.printed_on(), c.printed_on);
    EXPECT_EQ(till.rows().size(), c.rows);
    EXPECT_EQ(till.till.stand_ins.events->orders_changed_calls, c.announced);
  }
}

// An empty key is accepted as long as no other printer is named.
TEST(KitchenQueue, AWholeTicketIsReprintedForItsStation) {
  KitchenQueueTill till(kNow);
  till.keep_whole_ticket();
  const auto jobs = reprint_queued_job(till.service(), "k1", "ticket", "", std::nullopt);
  ASSERT_TRUE(jobs) << jobs.error().message;
  EXPECT_TRUE(jobs->empty());
  EXPECT_EQ(till.printed_on(), std::vector<std::string>{"Grill"});
}

// A till of its own has nobody to pass the job to, so the call succeeds with an empty list. A
// terminal sends two requests, the reprint with its target and then one without arguments, and
// prints nothing itself. "to" is written as null when no printer was chosen.
TEST(KitchenQueue, AJobThisTillDoesNotHoldIsTheHubsToReprint) {
  const struct {
    const char* name;
    pos::DeviceRole role;
    std::optional<std::string> to;
    std::vector<std::string> sent;
  } cases[] = {
      {"till of its own", pos::DeviceRole::standalone, std::nullopt, {}},
      {"terminal",
       pos::DeviceRole::terminal,
       std::nullopt,
       {R"({"kind":"ticket","kot":"h1","printer_key":"p9","to":null})", "{}"}},
      {"terminal, to another printer",
       pos::DeviceRole::terminal,
       "Bar",
       {R"({"kind":"ticket","kot":"h1","printer_key":"p9","to":"Bar"})", "{}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenQueueTill till(kNow);
    testing::ScriptedOutletHub& hub = *till.till.stand_ins.hub;
    hub.role = c.role;
    hub.handler = answers("[]");
    const auto jobs = reprint_queued_job(till.service(), "h1", "ticket", "p9", c.to);
    ASSERT_TRUE(jobs) << jobs.error().message;
    EXPECT_TRUE(jobs->empty());
    std::vector<std::string> sent;
    for (const auto& call : hub.calls) sent.push_back(pos::write_json(call.arguments));
    EXPECT_EQ(sent, c.sent);
    EXPECT_TRUE(till.printed_on().empty());
  }
}

// The hub refuses the reprint, and this must not fail the call: the refusal is logged as info and
// the queue is read again. As the hub still reports h1, the final view holds that one job.
TEST(KitchenQueue, ReprintingEverythingOnATerminalAsksTheHubToReprintEachOfItsJobs) {
  KitchenQueueTill till(kNow);
  testing::ScriptedOutletHub& hub = *till.till.stand_ins.hub;
  hub.role = pos::DeviceRole::terminal;
  hub.handler = [](std::string_view request, const pos::JsonValue&) -> Result<HubReply> {
    if (request == "reprint_slip") return std::unexpected(RestaurantError(ErrorCode::validation, "Printer busy"));
    return HubReply::answered(pos::testing::json(kHubJob));
  };
  const pos::testing::LogCapture log;
  const auto view = reprint_all_kot_slips(till.service());
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->hub, HubQueueState::answered);
  EXPECT_EQ(view->jobs.size(), 1U);
  // The exact sequence matters, because the arguments checked next are picked by position: index 2
  // is the reprint.
  EXPECT_THAT(requests(hub), ElementsAre("kot_queue", "kot_queue", "reprint_slip", "kot_queue"));
  EXPECT_EQ(pos::write_json(hub.calls.at(2).arguments), R"({"kind":"ticket","kot":"h1","printer_key":""})");
  EXPECT_THAT(log.lines(), Contains("info hub slip not reprinted: Printer busy"));
}

// With no job waiting anywhere, the state is all that tells these cases apart. It has to come
// through the reprint of everything just as it does through the plain view, and none of the three
// may return an error.
TEST(KitchenQueue, ReprintingEverythingSaysWhyTheHubsJobsAreMissing) {
  const struct {
    pos::DeviceRole role;
    Handler hub;
    HubQueueState state;
  } cases[] = {
      {pos::DeviceRole::standalone, nullptr, HubQueueState::none},
      {pos::DeviceRole::terminal, nullptr, HubQueueState::unreachable},
      {pos::DeviceRole::terminal, refuses(ErrorCode::not_found, "Unknown command: kot_queue"), HubQueueState::older},
  };
  for (const auto& c : cases) {
    KitchenQueueTill till(kNow);
    till.till.stand_ins.hub->role = c.role;
    till.till.stand_ins.hub->handler = c.hub;
    const auto view = reprint_all_kot_slips(till.service());
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_EQ(view->hub, c.state);
  }
}

}  // namespace
}  // namespace restaurant
