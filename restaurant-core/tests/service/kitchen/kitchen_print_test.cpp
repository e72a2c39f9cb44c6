/*
 * Queued kitchen print jobs are printed one at a time here, and each outcome is checked against
 * what the printers, the queue table and the order then hold. Most cases keep a job in a scripted
 * till, change something the print depends on, then run the print and record its outcome, in that
 * order, on the same queue entry. The outcome alone does not show whether paper came out, so the
 * tests also compare the printers reached and the rows left behind. Later tests add outlet
 * routing, chosen reprint printers, the bill printer option and damaged rows. Some of these call
 * the print step without recording, which leaves the queue entry usable for several prints.
 */
#include "restaurant-core/src/service/kitchen/kitchen_print.hpp"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/tests/support/kitchen_queue_fixture.hpp"

namespace restaurant {

// googletest finds this overload by its name and argument type, so a failed comparison shows kind,
// text and reason. A refused outcome without a reason reads: refused "..." reason (none).
void PrintTo(const KitchenPrintOutcome& outcome, std::ostream* out) {
  // The outcome's kind is used as the index, so the names must stand in the order of the
  // enumerators, and a new kind needs its name here.
  constexpr std::array<const char*, 4> kKinds = {"printed", "split", "refused", "failed"};
  *out << kKinds[static_cast<std::size_t>(outcome.kind)] << " \"" << outcome.text << "\" reason "
       << outcome.reason.value_or("(none)");
}

namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::KitchenQueueTill;
using Row = KitchenQueueTill::Row;

// 19:00 UTC on a fixed day. Every till here starts from it, so no result depends on the time of
// the run.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 19h;

// Compared in full twice, as the outcome's text and as the problem stored on the row, so a change
// of wording in the service has to be made here too.
constexpr std::string_view kNotConfirmed =
    "A manager has not confirmed this device on the outlet hub: it cannot take orders or print kitchen tickets while "
    "the hub is not reachable. Try again when the hub is back";

// Handed to the scripted printers as their answer. The tests expect it back in two forms:
// kGrillProblem as the text, and "no_answer" as the reason kept on a printer's slip.
const pos::PrintError kNoAnswer =
    pos::print_error(pos::CoreError::offline("192.168.1.50:9100 not reachable"), pos::PrinterFault::no_answer);

// Prints the queued job of that key and records its outcome, as the retry
// pass does.
KitchenPrintOutcome print_and_record(KitchenQueueTill& till, std::string_view kind, std::string_view printer_key) {
  // The entry is a copy of the row from before the print. Recording gets this same copy, so the
  // outcome is applied to the job that was printed, even if the row has changed since.
  const std::optional<KotQueueEntry> entry = till.entry(kind, printer_key);
  // Stops a test that forgot to keep its job, or that asks for the wrong kind or key, before the
  // empty optional is read.
  if (!entry) throw std::logic_error("no such job");
  KitchenPrintOutcome outcome = print_queued_job(till.service(), *entry);
  record_print_outcome(till.service(), *entry, outcome);
  return outcome;
}

// Looks at the first ticket of the order only; at() throws if the order has no ticket.
std::int64_t print_count(KitchenQueueTill& till) { return till.order_record().kots.at(0).print_count; }

// Gives the bytes of the last job only. With nothing printed it returns an empty string, so a text
// check fails normally instead of back() being called on an empty list.
std::string printed_bytes(KitchenQueueTill& till) {
  const auto& printed = till.till.stand_ins.printers->printed;
  if (printed.empty()) return {};
  return {printed.back().job.begin(), printed.back().job.end()};
}

// Five ways a whole ticket can go. "Printed" here means that the job is finished, not that paper
// came out: a ticket already printed elsewhere and a cancelled one both give it with no printer
// reached, and both leave the queue.
TEST(KitchenPrintService, AWholeTicketPrintsOnItsStationUnlessNothingIsLeftToPrint) {
  struct Case {
    const char* name;
    std::function<void(KitchenQueueTill&)> arrange;
    KitchenPrintOutcome outcome;
    // Names the printers that were handed a job, whether or not they took it: the printer that
    // does not answer is still listed as Grill, while a refused order change reaches no printer.
    std::vector<std::string> printed_on;
    std::vector<Row> rows;
    // Goes from 0 to 1 on a real print and stays at 0 after a failure, a refusal or a
    // cancellation. A ticket already at 1 must stay at 1, which shows that it was not printed
    // again.
    std::int64_t print_count;
  };
  const std::string no_answer(testing::kGrillProblem);
  const std::vector<Case> cases = {
      {"prints", [](KitchenQueueTill&) {}, KitchenPrintOutcome::printed(), {"Grill"}, {}, 1},
      {"printed elsewhere meanwhile",
       [](KitchenQueueTill& till) {
         // Changes the order after its job was kept, so the print has to look at the order as it
         // is now and not only at the stored job.
         OrderState order = till.order();
         order.kots[0].print_count = 1;
         till.save_order(order);
       },
       KitchenPrintOutcome::printed(),
       {},
       {},
       1},
      {"cancelled",
       [](KitchenQueueTill& till) {
         // The row still exists at this point; only the ticket's status tells the print that the
         // kitchen no longer needs it.
         OrderState order = till.order();
         order.kots[0].status = "cancelled";
         till.save_order(order);
       },
       KitchenPrintOutcome::printed(),
       {},
       {},
       0},
      {"printer does not answer",
       [](KitchenQueueTill& till) { till.till.stand_ins.printers->print_answer = std::unexpected(kNoAnswer); },
       KitchenPrintOutcome::failed(no_answer),
       {"Grill"},
       {{"ticket", "", 2, no_answer, std::nullopt}},
       0},
      {"order change refused",
       [](KitchenQueueTill& till) { till.block_order_change(); },
       KitchenPrintOutcome::refused(std::string(kRefusedChangeWaits)),
       {},
       {{"ticket", "", 2, std::string(kRefusedChangeWaits), std::nullopt}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenQueueTill till(kNow);
    till.keep_whole_ticket();
    // Runs after the ticket is kept and before it is printed, so each case is a change that
    // happened while the job was waiting.
    c.arrange(till);
    EXPECT_EQ(print_and_record(till, "ticket", ""), c.outcome);
    EXPECT_EQ(till.printed_on(), c.printed_on);
    EXPECT_EQ(till.rows(), c.rows);
    EXPECT_EQ(print_count(till), c.print_count);
  }
}

TEST(KitchenPrintService, AWholeTicketWhoseOrderIsGoneLeavesWithoutPrinting) {
  KitchenQueueTill till(kNow);
  till.keep_whole_ticket();
  // Removes the order but not the queue row, since print_and_record throws if it finds no job. The
  // row has to leave even though there is no ticket left to count a print on.
  till.till.on_database([](pos::Connection& db) { db.execute("DELETE FROM rest_order"); });
  EXPECT_EQ(print_and_record(till, "ticket", ""), KitchenPrintOutcome::printed());
  EXPECT_TRUE(till.printed_on().empty());
  EXPECT_TRUE(till.rows().empty());
}

// The hub's copy of the order decides what the kitchen makes; a slip that
// stops the kitchen prints all the same.
TEST(KitchenPrintService, CancelAndVoidSlipsOfARefusedOrderStillPrint) {
  // Covers both shapes of a stopping slip: a whole slip, stored under an empty printer key, and
  // one printer's slip, stored under Grill's key.
  const struct {
    const char* name;
    std::function<void(KitchenQueueTill&)> keep;
    std::string kind;
    std::string key;
    const char* banner;
  } cases[] = {
      {"whole void slip", [](KitchenQueueTill& till) { till.keep_void_slip({"a"}); }, "void", "",
       "VOID - STOP, DO NOT PREPARE"},
      {"printer's cancel slip",
       [](KitchenQueueTill& till) {
         till.keep_printer_slip("cancel", {"a", "b"});
       },
       "cancel", KitchenQueueTill::grill_key(), "CANCELLED - DO NOT PREPARE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenQueueTill till(kNow);
    // The same block turns a waiting ticket into a refused outcome. Here it is in place before the
    // slip is even kept, and must stop neither the keeping nor the printing.
    till.block_order_change();
    c.keep(till);
    EXPECT_EQ(print_and_record(till, c.kind, c.key), KitchenPrintOutcome::printed());
    EXPECT_EQ(till.printed_on(), std::vector<std::string>{"Grill"});
    const std::string bytes = printed_bytes(till);
    EXPECT_THAT(bytes, HasSubstr(c.banner));
    EXPECT_THAT(bytes, HasSubstr("1 x Burger"));
    EXPECT_TRUE(till.rows().empty());
    // Nothing to cook: what the printer got stays as the tickets left it.
    till.till.on_database([](pos::Connection& db) {
      // A dispatch row says that a printer got lines to cook. If stop slips wrote one, later
      // prints that go by these rows would work from a wrong record.
      EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM rest_kot_dispatch")), 0);
    });
  }
}

TEST(KitchenPrintService, APrinterSlipPrintsItsOwnLinesAndMarksTheTicketPrinted) {
  KitchenQueueTill till(kNow);
  // Only line a is kept for Grill, so Burger must be on the paper and Fries must not.
  till.keep_printer_slip("ticket", {"a"});
  EXPECT_EQ(print_and_record(till, "ticket", KitchenQueueTill::grill_key()), KitchenPrintOutcome::printed());
  const std::string bytes = printed_bytes(till);
  EXPECT_THAT(bytes, HasSubstr("1 x Burger"));
  EXPECT_THAT(bytes, ::testing::Not(HasSubstr("Fries")));
  EXPECT_TRUE(till.rows().empty());
  // One printer's slip is enough to count the ticket as printed, though it carried only some of
  // the order's lines.
  EXPECT_EQ(print_count(till), 1);
}

// The row starts with the reason "paper_out". A printer failure brings its own reason and replaces
// it with "no_answer"; a refused order change brings none, so "paper_out" stays. The problem text
// is replaced in both cases, and the attempts stand at 2 afterwards.
TEST(KitchenPrintService, APrinterSlipThatFailsAgainCountsAnAttemptAndKeepsItsReasonWhenGivenNone) {
  const struct {
    const char* name;
    std::function<void(KitchenQueueTill&)> arrange;
    Row row;
  } cases[] = {
      {"printer fails",
       [](KitchenQueueTill& till) { till.till.stand_ins.printers->print_answer = std::unexpected(kNoAnswer); },
       {"ticket", KitchenQueueTill::grill_key(), 2, std::string(testing::kGrillProblem), "no_answer"}},
      {"order change refused",
       [](KitchenQueueTill& till) { till.block_order_change(); },
       {"ticket", KitchenQueueTill::grill_key(), 2, std::string(kRefusedChangeWaits), "paper_out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenQueueTill till(kNow);
    till.keep_printer_slip("ticket", {"a"}, "paper_out");
    c.arrange(till);
    // The outcome is dropped on purpose: what matters here is how it was merged into the stored
    // row.
    print_and_record(till, "ticket", KitchenQueueTill::grill_key());
    EXPECT_EQ(till.rows(), std::vector<Row>{c.row});
  }
}

// Whole tickets of a terminal are the outlet hub's to print.
TEST(KitchenPrintService, OnATerminalTheHubPrintsAWholeTicket) {
  using Handler = testing::ScriptedOutletHub::Handler;
  // One case pairs what the hub does with whether this device was confirmed earlier. Confirmation
  // decides the result only while the hub is away: with it the till prints the ticket on its own
  // Grill, without it the ticket is refused and waits.
  struct Case {
    const char* name;
    Handler hub;  // none: the hub is away
    bool confirmed;
    KitchenPrintOutcome outcome;
    std::vector<std::string> printed_on;
    std::vector<Row> rows;
    // The order ids the till asked to have refreshed from the hub, one list for each call. Only a
    // ticket the hub took leads to a refresh, even when the hub's own printer failed.
    std::vector<std::vector<std::string>> refreshed;
  };
  const auto answer = [](std::string_view json) -> Handler {
    // The handler owns a copy of the text, because it runs long after the view passed in may have
    // ended.
    return [json = std::string(json)](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
      return HubReply::answered(pos::testing::json(json));
    };
  };
  const Handler refuses = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return std::unexpected(RestaurantError(ErrorCode::validation, "Order o1 is being billed"));
  };
  // An empty answer means that the hub does not know the ticket, so the job waits as refused. An
  // entry for k1 with "ok":false still means that the hub has it, so the job leaves this till. An
  // error from the hub is a failure whose message is stored on the row.
  const std::vector<Case> cases = {
      {"hub lacks the ticket",
       answer("[]"),
       true,
       KitchenPrintOutcome::refused(std::string(kHubLacksTicket)),
       {},
       {{"ticket", "", 2, std::string(kHubLacksTicket), std::nullopt}},
       {}},
      {"hub took the ticket, its printer failed",
       answer(R"([{"kot":"k1","station":"Grill","printer":"Grill","ok":false}])"),
       true,
       KitchenPrintOutcome::printed(),
       {},
       {},
       {{"o1"}}},
      {"hub refuses",
       refuses,
       true,
       KitchenPrintOutcome::failed("Order o1 is being billed"),
       {},
       {{"ticket", "", 2, "Order o1 is being billed", std::nullopt}},
       {}},
      {"hub away, device not confirmed",
       nullptr,
       false,
       KitchenPrintOutcome::refused(std::string(kNotConfirmed)),
       {},
       {{"ticket", "", 2, std::string(kNotConfirmed), std::nullopt}},
       {}},
      {"hub away, this till's order", nullptr, true, KitchenPrintOutcome::printed(), {"Grill"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenQueueTill till(kNow);
    testing::ScriptedOutletHub& hub = *till.till.stand_ins.hub;
    hub.role = pos::DeviceRole::terminal;
    hub.handler = c.hub;
    // Stored before the print, since a till whose hub is away can only go by what it remembers of
    // an earlier confirmation.
    if (c.confirmed) till.service().store_hub_access(true, std::nullopt);
    till.keep_whole_ticket();
    const pos::testing::LogCapture quiet;
    EXPECT_EQ(print_and_record(till, "ticket", ""), c.outcome);
    // Checked with ASSERT because front() on an empty list is undefined. It also shows that the
    // hub is asked first in every case, including those where it is away.
    ASSERT_FALSE(hub.calls.empty());
    EXPECT_EQ(hub.calls.front().request, "print_kots");
    EXPECT_EQ(pos::write_json(hub.calls.front().arguments), R"({"kot_ids":["k1"],"local_id":"o1"})");
    EXPECT_EQ(till.printed_on(), c.printed_on);
    EXPECT_EQ(till.rows(), c.rows);
    EXPECT_EQ(hub.refreshed, c.refreshed);
  }
}

// The outlet routes the ticket's lines to its own kitchen printers: Grill
// takes what no printer names, "Old Grill" is switched off.
class RoutedKitchen : public ::testing::Test {
 protected:
  // Sets up routing in two parts: the cached outlet profile names the default kitchen printer, and
  // the master records say which printers are active. No item is routed by name, so both lines of
  // the order fall to Grill.
  RoutedKitchen() {
    till.till.on_database([](pos::Connection& db) {
      testing::cache_outlet_profile(
          db, testing::outlet_profile_json(
                  "Main Street POS", 3,
                  R"("restaurant":{"enabled":true,"schema_version":14,"default_kitchen_printer":"Grill"})"));
      testing::put_master(db, "kitchen_printer", "Grill", R"({"id":"Grill","printer_name":"Grill","active":1})");
      testing::put_master(db, "kitchen_printer", "Old Grill",
                          R"({"id":"Old Grill","printer_name":"Old Grill","active":0})");
    });
  }

  // Initialised before the constructor's body runs, although it is declared below it, so the body
  // can already use the database.
  KitchenQueueTill till{kNow};
};

// With routing, the whole ticket's row is replaced by one row for each printer that failed. Here
// that is a single Grill row with both lines, and it starts again at 1 attempt instead of counting
// on from the whole ticket.
TEST_F(RoutedKitchen, AWholeTicketNoneOfWhoseSlipsPrintedIsSplitIntoPrinterSlips) {
  till.keep_whole_ticket();
  till.till.stand_ins.printers->print_answer = std::unexpected(kNoAnswer);
  EXPECT_EQ(print_and_record(till, "ticket", ""), KitchenPrintOutcome::split());
  EXPECT_EQ(till.rows(), (std::vector<Row>{{"ticket", KitchenQueueTill::grill_key(), 1,
                                            std::string(testing::kGrillProblem), "no_answer"}}));
  EXPECT_EQ(till.entry("ticket", KitchenQueueTill::grill_key())->job.lines, (std::vector<std::string>{"a", "b"}));
}

TEST_F(RoutedKitchen, AReprintToAnotherPrinterNeedsAnActiveOrLocalPrinter) {
  // A target that is a bare network address is not repeated in the message, which says "the
  // kitchen printer" instead. Both refusals carry the reason "other".
  const struct {
    std::string target;
    KitchenPrintOutcome outcome;
  } cases[] = {
      {"Old Grill", KitchenPrintOutcome::failed("Printer Old Grill is not an active printer", "other")},
      {"192.168.1.9", KitchenPrintOutcome::failed("Printer the kitchen printer is not an active printer", "other")},
      {"Grill", KitchenPrintOutcome::printed()},
  };
  till.keep_printer_slip("ticket", {"a"});
  // One copy serves all three prints. Nothing is recorded between them, so the row is neither
  // removed nor counted up.
  const KotQueueEntry entry = *till.entry("ticket", KitchenQueueTill::grill_key());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(print_job_slip(till.service(), entry, c.target, true), c.outcome);
  }
  EXPECT_EQ(till.printed_on(), std::vector<std::string>{"Grill"});
}

// A chosen printer is that printer: never the bill printer in its place.
TEST_F(RoutedKitchen, AReprintToAChosenPrinterNotSetUpHereDoesNotFallBackToTheBillPrinter) {
  // Sets up everything a fallback would need: Pass is active at the outlet but missing from this
  // till's list, Front is the receipt printer, and the option that lets kitchen tickets print
  // there is on. Only the rule for chosen printers keeps the slip off Front.
  till.till.on_database([](pos::Connection& db) {
    testing::put_master(db, "kitchen_printer", "Pass", R"({"id":"Pass","printer_name":"Pass","active":1})");
    PrinterConfig front{.name = "Front", .host = "192.168.1.60", .profile = printer_profile_80mm(), .receipt = true};
    const PrinterConfig grill{.name = "Grill", .host = "192.168.1.50", .profile = printer_profile_80mm()};
    ASSERT_TRUE(save_printer_list(db, std::vector{grill, front}));
    db.execute("INSERT INTO rest_meta (key, value) VALUES ('print_options', '{\"kotOnBillPrinter\":true}')");
  });
  till.keep_printer_slip("ticket", {"a"});
  const KotQueueEntry entry = *till.entry("ticket", KitchenQueueTill::grill_key());
  const KitchenPrintOutcome outcome = print_job_slip(till.service(), entry, std::string("Pass"), true);
  EXPECT_EQ(outcome, KitchenPrintOutcome::failed("Printer Pass is not set up on this device", "not_set_up"));
  EXPECT_TRUE(till.printed_on().empty());
}

TEST_F(RoutedKitchen, AWholeCancelSlipGoesToThePrinterThatPrintedTheTicketWhateverTheRoutingSaysNow) {
  OrderState order = till.order();
  order.kots[0].print_count = 1;
  till.save_order(order);
  // Taken after the save, so the record handed to keep_cancel_slips already shows the ticket as
  // printed once.
  const OrderRecord printed = till.order_record();
  till.till.on_database([&](pos::Connection& db) {
    const std::vector<std::string> lines{"a", "b"};
    // This dispatch record is the only trace of where the ticket went. The cancel slip has to
    // follow it to Grill, because the routing set next would send both lines to Fryer.
    ASSERT_TRUE(record_kot_dispatch(db, "k1", KitchenQueueTill::grill_key(), "Grill", lines, kNow, true));
    // Since then the outlet sends what no printer names to one this till lacks.
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json(
                "Main Street POS", 3,
                R"("restaurant":{"enabled":true,"schema_version":14,"default_kitchen_printer":"Fryer"})"));
    const std::vector<std::string> refused{"k1"};
    ASSERT_EQ(keep_cancel_slips(db, printed, refused, kNow), 1);
  });
  EXPECT_EQ(print_and_record(till, "cancel", ""), KitchenPrintOutcome::printed());
  EXPECT_EQ(till.printed_on(), std::vector<std::string>{"Grill"});
  EXPECT_THAT(printed_bytes(till), HasSubstr("CANCELLED - DO NOT PREPARE"));
  EXPECT_TRUE(till.rows().empty());
}

// The first print sent Fryer's lines to the bill printer; the kept slip does
// the same once the option is on, instead of failing on every pass.
TEST(KitchenPrintService, ASlipForAPrinterThisTillLacksGoesToTheBillPrinterWhenTicketsMayPrintThere) {
  // The two cases differ only in the option's value. With it on, Fryer's slip comes out on Front;
  // with it off, the job fails with the same text and reason it was kept with.
  const struct {
    const char* options;
    KitchenPrintOutcome outcome;
    std::vector<std::string> printed_on;
  } cases[] = {
      {R"({"kotOnBillPrinter":true})", KitchenPrintOutcome::printed(), {"Front"}},
      {R"({"kotOnBillPrinter":false})",
       KitchenPrintOutcome::failed("Printer Fryer is not set up on this device", "not_set_up"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    KitchenQueueTill fresh(kNow);
    // The key belongs to a printer that is not in the list saved below, so looking it up on this
    // till finds nothing.
    const std::string key = printer_key_for_name("local:Fryer");
    const OrderRecord order = fresh.order_record();
    fresh.till.on_database([&](pos::Connection& db) {
      db.execute("INSERT INTO rest_meta (key, value) VALUES ('print_options', ?1)", std::string(c.options));
      const PrinterConfig grill{.name = "Grill", .host = "192.168.1.50", .profile = printer_profile_80mm()};
      const PrinterConfig front{
          .name = "Front", .host = "192.168.1.51", .profile = printer_profile_80mm(), .receipt = true};
      ASSERT_TRUE(save_printer_list(db, std::vector{grill, front}));
      // Built by hand to stand for a first print that could not reach Fryer, then kept the way
      // such a slip is kept after a real print.
      PrintedSlip slip;
      slip.printer = "Fryer";
      slip.printer_key = key;
      slip.lines = {"a"};
      slip.problem = "Printer Fryer is not set up on this device";
      slip.reason = "not_set_up";
      ASSERT_TRUE(keep_unprinted_slips(db, order, order.kots.at(0), "ticket", std::span(&slip, 1), kNow));
    });
    EXPECT_EQ(print_and_record(fresh, "ticket", key), c.outcome);
    EXPECT_EQ(fresh.printed_on(), c.printed_on);
  }
}

// The mark depends on what the printer already got, not on the call, which is the same both times.
// The test records nothing between the two prints, so the first one must itself leave the trace
// that the second one finds.
TEST_F(RoutedKitchen, AReprintToAPrinterThatAlreadyGotTheLinesIsMarkedReprint) {
  till.keep_printer_slip("ticket", {"a"});
  const KotQueueEntry entry = *till.entry("ticket", KitchenQueueTill::grill_key());
  ASSERT_EQ(print_job_slip(till.service(), entry, std::string("Grill"), true), KitchenPrintOutcome::printed());
  EXPECT_THAT(printed_bytes(till), ::testing::Not(HasSubstr("REPRINT")));
  ASSERT_EQ(print_job_slip(till.service(), entry, std::string("Grill"), true), KitchenPrintOutcome::printed());
  EXPECT_THAT(printed_bytes(till), HasSubstr("REPRINT"));
}

// Without its lines a void slip would reach the kitchen as a ticket to cook.
TEST(KitchenPrintService, AVoidSlipWhoseStoredTicketDoesNotReadPrintsNothing) {
  const struct {
    const char* name;
    std::string key;
  } cases[] = {{"whole slip", ""}, {"printer's slip", KitchenQueueTill::grill_key()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenQueueTill till(kNow);
    if (c.key.empty()) {
      till.keep_void_slip({"a"});
    } else {
      till.keep_printer_slip("void", {"a"});
    }
    // A lone brace is not complete JSON, so the stored ticket cannot be parsed, while the row's
    // other columns still let the job be found.
    till.till.on_database([](pos::Connection& db) { db.execute("UPDATE rest_kot_print SET ticket_json = '{'"); });
    // Reported as printed so that the row leaves the queue; a failure would bring the same
    // unreadable slip back on each pass.
    EXPECT_EQ(print_and_record(till, "void", c.key), KitchenPrintOutcome::printed());
    EXPECT_TRUE(till.printed_on().empty());
    EXPECT_TRUE(till.rows().empty());
    till.till.on_database([](pos::Connection& db) {
      EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM rest_kot_dispatch")), 0);
    });
  }
}

// A line voided while the slip was printing waits for the next print.
TEST(KitchenPrintService, APrintedVoidSlipTakesOnlyItsOwnLinesOffTheRow) {
  // The copy called printing holds line a only. Keeping b then adds it to the same row, so the row
  // holds a and b when the print of a is recorded. Taking off just the copy's lines leaves b;
  // deleting the whole row would lose it.
  KitchenQueueTill till(kNow);
  till.keep_void_slip({"a"});
  const KotQueueEntry printing = *till.entry("void", "");
  till.keep_void_slip({"b"});
  record_print_outcome(till.service(), printing, KitchenPrintOutcome::printed());
  EXPECT_EQ(till.entry("void", "")->void_lines, std::vector<std::string>{"b"});

  // The entry is read again to get line b. Once no line is left the row itself goes.
  record_print_outcome(till.service(), *till.entry("void", ""), KitchenPrintOutcome::printed());
  EXPECT_TRUE(till.rows().empty());
}

TEST(KitchenPrintService, AQueueRowThatCannotBeUpdatedIsLoggedNotReturned) {
  KitchenQueueTill till(kNow);
  till.keep_whole_ticket();
  // Read before the table is dropped, since the entry could not be loaded afterwards.
  const KotQueueEntry entry = *till.entry("ticket", "");
  till.till.on_database([](pos::Connection& db) { db.execute("DROP TABLE rest_kot_print"); });
  const pos::testing::LogCapture log;
  record_print_outcome(till.service(), entry, KitchenPrintOutcome::printed());
  // The failure shows up only as one warning, which must name both the ticket and the kind so that
  // the job can be traced.
  EXPECT_THAT(log.lines(), Contains(AllOf(HasSubstr("warning print queue not updated: database error"),
                                          HasSubstr("kot=k1"), HasSubstr("kind=ticket"))));
}

}  // namespace
}  // namespace restaurant
