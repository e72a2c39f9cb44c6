/*
 * Fires orders on a complete till, a service on a database file with scripted printers and a
 * scripted hub, and follows each ticket from the fire to its print. A ticket that printed is
 * marked on its order; one that failed on a named printer leaves a row in rest_kot_print, either
 * for the whole ticket with an empty printer key or for one printer's slip. Tests set the
 * printers' answers before firing, then compare the answered order, the queue and the outbox with
 * what is stored. The last groups print an order's open tickets again, respecting print slots held
 * elsewhere, and on a terminal ask the hub first.
 */
#include "restaurant-core/src/service/kitchen/kitchen_ticket_queue.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_print_slot.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 19h + 5min;

// The fault, not the message, decides what a ticket reports: on the bar this error reads "Printer
// Bar: no answer".
const pos::PrintError kNoAnswer =
    pos::print_error(pos::CoreError::offline("192.168.1.51:9100 not reachable"), pos::PrinterFault::no_answer);

// Burgers and fries go to the grill, cola to the bar.
constexpr std::string_view kCreate =
    R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1","rate":"5"},)"
    R"({"line_id":"f1","item_code":"FRIES","qty":"1","rate":"2"},)"
    R"({"line_id":"c1","item_code":"COLA","qty":"1","rate":"1"}]})";

// kot, kind, printer key, attempts, last error, reason.
using Row = std::tuple<std::string, std::string, std::string, std::int64_t, std::string, std::optional<std::string>>;

std::string key_of(std::string_view endpoint) { return printer_key_for_name(endpoint); }

// A till on a database file whose stations print on its printers Grill and
// Bar. `kitchen_printers`: the outlet's kitchen printer records, which split
// each ticket by item over them.
struct KitchenTill {
  // `bar_station` is a piece of JSON, not a whole record: it is pasted into the bar's station
  // after its items. `"print_kot":0` there gives a bar that prints no tickets, and
  // `"printer_name":"Pass"` one whose printer does not exist on this till.
  explicit KitchenTill(std::string_view role = "standalone", std::string_view bar_station = R"("printer_name":"Bar")",
                       std::vector<std::string> kitchen_printers = {}) {
    disk.on_database([&](pos::Connection& db) {
      testing::cache_outlet_profile(
          db, testing::outlet_profile_json(
                  "Main Street POS", 2,
                  R"("restaurant":{"enabled":true,"void_requires_manager_pin":false,"schema_version":14})"));
      testing::register_device(db, "T1-", "T1", role);
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      testing::put_master(db, "kitchen_station", "grill",
                          R"({"name":"grill","items":["BURGER","FRIES"],"printer_name":"Grill"})");
      testing::put_master(db, "kitchen_station", "bar",
                          fmt::format(R"({{"name":"bar","items":["COLA"],{}}})", bar_station));
      testing::put_master(db, "restaurant_table", "T1", R"({"name":"T1","seats":4})");
      for (std::size_t i = 0; i < kitchen_printers.size(); ++i) {
        testing::put_master(db, "kitchen_printer", fmt::format("kp{}", i), kitchen_printers[i]);
      }
      testing::add_cashier(db, "waiter");
      const std::vector<PrinterConfig> printers = {testing::network_printer_at("Grill", "192.168.1.50"),
                                                   testing::network_printer_at("Bar", "192.168.1.51")};
      testing::keep_printers(db, printers);
      db.execute(
          "INSERT INTO rest_meta (key, value) VALUES ('hub_access', "
          "'{\"confirmed\":true,\"confirmedType\":\"restaurant_pos\",\"checkedAt\":\"x\"}')");
    });
    if (role == "terminal") seams.hub->role = pos::DeviceRole::terminal;
    // Every printer confirms its jobs unless a test says otherwise. `print_answer` changes that
    // for all of them, an entry in `answers` for one printer by name.
    printers.print_answer = false;  // confirmed
  }

  void create(std::string_view payload = kCreate) {
    // ASSERT_TRUE returns from this helper only. The test itself goes on after a refused order,
    // and its later checks then fail as well.
    ASSERT_TRUE(service.submit_order_event({"create", json(payload), {}}, std::string("waiter")));
  }

  FireResult fire() {
    auto fired = service.fire_order(std::string("waiter"), json(R"({"local_id":"o1"})"));
    // A helper that returns a value cannot use ASSERT, so a failed fire is reported here and
    // answered as an empty result. Tests that index into the tickets or slips check the size first
    // or use at().
    EXPECT_TRUE(fired) << fired.error().message;
    return fired ? std::move(*fired) : FireResult{};
  }

  std::vector<Row> queue() {
    std::vector<Row> rows;
    disk.on_database([&](pos::Connection& db) {
      // Sorted by ticket and then by printer key, so a comparison with a fixed list does not
      // depend on the order of insertion. A whole ticket's row has an empty key.
      rows = db.query<std::string, std::string, std::string, std::int64_t, std::string, std::optional<std::string>>(
          "SELECT kot_local_id, kind, printer_key, attempts, last_error, reason FROM rest_kot_print "
          "ORDER BY kot_local_id, printer_key");
    });
    return rows;
  }

  std::size_t order_events() {
    std::size_t count = 0;
    disk.on_database([&](pos::Connection& db) {
      count = std::get<0>(
          db.query<std::int64_t>("SELECT count(*) FROM sync_outbox WHERE aggregate_type = 'Tovira Order'").at(0));
    });
    return count;
  }

  std::vector<std::string> printed_on() {
    std::vector<std::string> names;
    // Lists each job handed to a printer, also one that was answered with a failure: with the bar
    // down, a ticket for both still gives Grill and Bar. A printer that is not set up never gets a
    // job and does not appear.
    for (const auto& job : printers.printed) names.push_back(job.printer);
    return names;
  }

  static const KotRecord& at_station(const OrderRecord& order, std::string_view station) {
    // The order must have a ticket at that station, because the search result is used without a
    // check for the end. The reference points into `order`, so do not pass a temporary and keep
    // the result.
    return *std::ranges::find(order.kots, std::optional<std::string>(station), &KotRecord::station);
  }

  // Has to stay the first member: the references below are bound to parts of it, and members are
  // initialised in the order of their declaration.
  testing::ServiceOnDisk disk{kNow};
  RestaurantService& service = disk.service();
  testing::ServiceStandIns& seams = disk.stand_ins;
  testing::ScriptedPrinters& printers = *seams.printers;
};

// Each statement a traced connection runs, and whether it ran outside a
// transaction (its own transaction then, unless it opens one).
struct TracedStatement {
  std::string sql;
  bool on_its_own;
};

// Has the signature sqlite3_trace_v2 asks for: the context is the test's list, the third argument
// the statement about to run. A BEGIN is reported before it takes effect, so it counts as on its
// own, while the statements after it, COMMIT included, do not.
int trace_statement(unsigned, void* log, void* statement, void*) {
  auto* stmt = static_cast<sqlite3_stmt*>(statement);
  static_cast<std::vector<TracedStatement>*>(log)->push_back(
      {sqlite3_sql(stmt), sqlite3_get_autocommit(sqlite3_db_handle(stmt)) != 0});
  return 0;
}

// The fire writes in a transaction of its own and its outbox counts are read
// after it; the print plan's reads share one transaction, and what printing
// leaves (the print queue kept, the tickets marked printed) is written in one
// more, only when a ticket printed or failed on a printer.
TEST(KitchenTicketQueue, AFireReadsItsPlanInOneTransactionAndKeepsTicketsOnlyWhenOnePrintedOrFailed) {
  // A burger shows the full sequence: the fire's write, the outbox counts, the plan's read and the
  // write of what printing left. Cola at a bar that prints no tickets still makes a ticket, but
  // nothing printed or failed, so the last write is missing.
  const struct Case {
    const char* name;
    const char* bar_station;
    const char* item;
    std::vector<std::string> on_their_own;
  } cases[] = {
      {"printed on the grill", R"("printer_name":"Bar")", "BURGER", {"write", "counts", "read", "write"}},
      {"a station that prints no tickets", R"("print_kot":0)", "COLA", {"write", "counts", "read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenTill till("standalone", c.bar_station);
    till.create(fmt::format(
        R"({{"local_id":"o1","table":"T1","items":[{{"line_id":"l1","item_code":"{}","qty":"1","rate":"5"}}]}})",
        c.item));
    std::vector<TracedStatement> log;
    // The trace starts after the order was created, so the list holds the fire's statements alone.
    till.disk.on_database(
        [&](pos::Connection& db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, trace_statement, &log); });
    const FireResult fired = till.fire();
    // The trace must be off before the scope ends. `log` is destroyed before `till`, and a
    // statement run while the till closes would otherwise write into a dead list.
    till.disk.on_database([](pos::Connection& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
    ASSERT_EQ(fired.kots.size(), 1u);

    std::vector<std::string> on_their_own;
    for (const TracedStatement& statement : log) {
      if (!statement.on_its_own) continue;
      if (statement.sql.starts_with("BEGIN")) {
        // A transaction that means to write opens with BEGIN IMMEDIATE; a plain BEGIN counts as a
        // read.
        on_their_own.emplace_back(statement.sql.starts_with("BEGIN IMMEDIATE") ? "write" : "read");
      } else if (statement.sql.find("sync_outbox_state_count") != std::string::npos) {
        on_their_own.emplace_back("counts");
      } else if (statement.sql.starts_with("SAVEPOINT")) {
        on_their_own.emplace_back("savepoint");
      } else {
        // Any other statement outside a transaction goes in with its full SQL, so a stray query
        // fails the comparison and names itself in the output.
        on_their_own.push_back(statement.sql);
      }
    }
    EXPECT_EQ(on_their_own, c.on_their_own);
  }
}

// The fire answers its order as the order then reads, its ERP name and its
// modified time included, whether it was fired in one event or in one per
// station.
TEST(KitchenTicketQueue, AFireAnswersItsOrderAsItIsStored) {
  const struct Case {
    const char* name;
    std::string create;
    std::size_t tickets;
  } cases[] = {
      {"one station",
       R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1","rate":"5"}]})", 1},
      {"two stations", std::string(kCreate), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenTill till;
    till.create(c.create);
    // The ERP name is written straight into the table, behind the service's back. The fire can
    // only answer it by reading the stored order, not by building the answer from its own input.
    till.disk.on_database(
        [](pos::Connection& db) { db.execute("UPDATE rest_order SET erp_name = 'ORD-0001' WHERE local_id = 'o1'"); });
    const FireResult fired = till.fire();
    EXPECT_EQ(fired.kots.size(), c.tickets);
    EXPECT_EQ(fired.order.name, "ORD-0001");
    EXPECT_EQ(fired.order, *till.service.order_by_local_id("o1"));
  }
}

TEST(KitchenTicketQueue, AFiredTicketThatPrintsLeavesNoRowAndIsMarkedPrinted) {
  KitchenTill till;
  till.create(R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1","rate":"5"}]})");
  const FireResult fired = till.fire();
  ASSERT_EQ(fired.printed.size(), 1u);
  EXPECT_TRUE(fired.printed[0].ok);
  EXPECT_EQ(fired.printed[0].printer, "Grill");
  EXPECT_THAT(till.printed_on(), ElementsAre("Grill"));
  EXPECT_THAT(till.queue(), IsEmpty());
  // The count is checked in both places: the answered order must already carry the mark that is
  // made after printing, and the stored order must hold it too.
  EXPECT_EQ(fired.order.kots.at(0).print_count, 1);
  EXPECT_EQ(till.service.load_order("o1")->kots.at(0).print_count, 1);
}

TEST(KitchenTicketQueue, WhatAWholeTicketThatDidNotPrintLeaves) {
  struct Case {
    const char* name;
    const char* bar_station;
    bool bar_down;
    std::optional<std::string> problem;  // of the bar ticket
    bool kept;
  };
  // In the first two cases the bar names a printer, so a later try can succeed and the ticket is
  // kept. In the third there is none: the ticket is answered as not ok, without a problem text,
  // and no row is left.
  const Case cases[] = {
      {"printer down", R"("printer_name":"Bar")", true, "Printer Bar: no answer", true},
      {"printer not set up here", R"("printer_name":"Pass")", false, "Printer Pass is not set up on this device", true},
      // Reported, but with no printer to retry on.
      {"no printer named", R"("print_kot":1)", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenTill till("standalone", c.bar_station);
    if (c.bar_down) till.printers.answers["Bar"] = std::unexpected(kNoAnswer);
    till.create();
    const FireResult fired = till.fire();
    ASSERT_EQ(fired.printed.size(), 2u);
    const std::string bar = KitchenTill::at_station(fired.order, "bar").local_id;
    const auto outcome = std::ranges::find(fired.printed, bar, &PrintedKot::kot);
    ASSERT_NE(outcome, fired.printed.end());
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->problem, c.problem);
    std::vector<Row> expected;
    // `problem` is read without a check, so a case that is kept must also name one. The empty
    // printer key marks the whole ticket, and such a row carries no reason.
    if (c.kept) expected.push_back({bar, "ticket", "", 1, *c.problem, std::nullopt});
    EXPECT_EQ(till.queue(), expected);
    // The grill's ticket printed and is marked; the bar's is not.
    EXPECT_EQ(KitchenTill::at_station(fired.order, "grill").print_count, 1);
    EXPECT_EQ(KitchenTill::at_station(fired.order, "bar").print_count, 0);
  }
}

TEST(KitchenTicketQueue, PrintingTheSameTicketAgainRaisesItsAttempts) {
  KitchenTill till;
  till.printers.answers["Bar"] = std::unexpected(kNoAnswer);
  till.create();
  const FireResult fired = till.fire();
  const KotRecord& bar = KitchenTill::at_station(fired.order, "bar");
  const auto run = plan_order_printing(till.service, fired.order, std::string("waiter"));
  ASSERT_TRUE(run) << run.error().message;
  // Only the bar's ticket is passed, as a span of one, under a plan made afresh. Its row already
  // exists from the fire, so the second failure updates it and raises the attempts from 1 to 2
  // instead of adding a row.
  const auto again =
      queue_kitchen_tickets(till.service, fired.order, std::string("waiter"), std::span(&bar, 1), run->env, run->plan);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->order, fired.order);  // nothing printed: no change
  EXPECT_EQ(till.queue(), (std::vector<Row>{{bar.local_id, "ticket", "", 2, "Printer Bar: no answer", std::nullopt}}));
}

// Refuses every BEGIN, COMMIT and ROLLBACK while it is the authorizer.
int refuse_transactions(void*, int action, const char*, const char*, const char*, const char*) {
  // SQLite asks the authorizer while it prepares a statement, and a denial makes that fail.
  // Savepoints have an action code of their own and still pass.
  return action == SQLITE_TRANSACTION ? SQLITE_DENY : SQLITE_OK;
}

// The plan's reads share a transaction when one can begin; when none can,
// they are read each on their own and plan the same.
TEST(KitchenTicketQueue, APrintPlanIsReadAlsoWhenItsReadTransactionCannotBegin) {
  KitchenTill till;
  till.create();
  const FireResult fired = till.fire();
  const auto shared = plan_order_printing(till.service, fired.order, std::string("waiter"));
  ASSERT_TRUE(shared) << shared.error().message;
  till.disk.on_database([](pos::Connection& db) { sqlite3_set_authorizer(db.handle(), refuse_transactions, nullptr); });
  const auto apart = plan_order_printing(till.service, fired.order, std::string("waiter"));
  // The authorizer comes off before anything else uses the connection, or later transactions of
  // this till would be refused too.
  till.disk.on_database([](pos::Connection& db) { sqlite3_set_authorizer(db.handle(), nullptr, nullptr); });
  ASSERT_TRUE(apart) << apart.error().message;
  EXPECT_EQ(apart->plan.printers.size(), shared->plan.printers.size());
  EXPECT_EQ(apart->plan.item_translations, shared->plan.item_translations);
}

TEST(KitchenTicketQueue, NothingPrintedRecordsNoOrderChange) {
  KitchenTill till;
  till.printers.print_answer = std::unexpected(kNoAnswer);
  till.create();
  // Counted after the order was created, so the difference is what the fire and its printing add.
  // A mark as printed would be a second event; with both tickets failed there is none.
  const std::size_t before = till.order_events();
  const FireResult fired = till.fire();
  EXPECT_EQ(till.order_events(), before + 1);  // the fire alone
  EXPECT_EQ(fired.order, *till.service.order_by_local_id("o1"));
  EXPECT_EQ(till.queue().size(), 2u);
}

TEST(KitchenTicketQueue, PrintingOnlyWhatPrintsAutomaticallyWaitsOnATillThatPrintsByHand) {
  // The fire runs with printing off, so both tickets exist unprinted. Only then does the till
  // switch to printing by hand, the mode under test.
  KitchenTill till;
  till.disk.on_database([](pos::Connection& db) {
    db.execute("INSERT INTO rest_meta (key, value) VALUES ('print_options', '{\"kotMode\":\"off\"}')");
  });
  till.create();
  const FireResult fired = till.fire();
  ASSERT_THAT(till.printed_on(), IsEmpty());
  till.disk.on_database([](pos::Connection& db) {
    db.execute("UPDATE rest_meta SET value = '{\"kotMode\":\"manual\"}' WHERE key = 'print_options'");
  });

  // `true` limits the call to what prints automatically, which is nothing in manual mode: the
  // order comes back unchanged. The same call with `false` below prints both tickets and marks
  // them.
  const auto waiting = print_order_kitchen_tickets(till.service, fired.order, true, fired.order.kots, "waiter");
  ASSERT_TRUE(waiting) << waiting.error().message;
  EXPECT_EQ(waiting->order, fired.order);
  EXPECT_THAT(waiting->printed, IsEmpty());
  EXPECT_THAT(till.printed_on(), IsEmpty());

  const auto printed = print_order_kitchen_tickets(till.service, fired.order, false, fired.order.kots, "waiter");
  ASSERT_TRUE(printed) << printed.error().message;
  EXPECT_EQ(printed->printed.size(), 2u);
  EXPECT_THAT(till.printed_on(), ::testing::UnorderedElementsAre("Grill", "Bar"));
  for (const KotRecord& kot : printed->order.kots) EXPECT_EQ(kot.print_count, 1);
}

// Grill takes burgers and fries' group, Bar cola; Pass is not set up here.
const std::vector<std::string> kSplitPrinters = {R"({"id":"kp1","printer_name":"Grill","items":["BURGER"],"active":1})",
                                                 R"({"id":"kp2","printer_name":"Bar","items":["COLA"],"active":1})",
                                                 R"({"id":"kp3","printer_name":"Pass","items":["FRIES"],"active":1})"};

// The order o1 with one grill ticket, split over the three printers, the
// bar down.
void create_split_ticket(KitchenTill& till) {
  till.printers.answers["Bar"] = std::unexpected(kNoAnswer);
  // The bar station goes and the grill takes over cola, so the three items land on one ticket. The
  // till must have been built with kSplitPrinters for that ticket to split into three slips, and
  // the caller still has to fire the order.
  till.disk.on_database([](pos::Connection& db) {
    db.execute("DELETE FROM rest_master WHERE entity = 'kitchen_station' AND name = 'bar'");
    db.execute(
        "UPDATE rest_master SET record_json = json_set(record_json, '$.items', "
        "json('[\"BURGER\",\"FRIES\",\"COLA\"]')) "
        "WHERE entity = 'kitchen_station' AND name = 'grill'");
  });
  till.create(R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1","rate":"5"},)"
              R"({"line_id":"f1","item_code":"FRIES","qty":"1","rate":"2"},)"
              R"({"line_id":"c1","item_code":"COLA","qty":"1","rate":"1"}]})");
}

TEST(KitchenTicketQueue, ASlipThatDidNotPrintIsKeptForItsPrinterAndTheTicketStillCountsPrinted) {
  KitchenTill till("standalone", R"("printer_name":"Bar")", kSplitPrinters);
  create_split_ticket(till);
  const FireResult fired = till.fire();
  ASSERT_EQ(fired.printed.size(), 1u);
  const PrintedKot& ticket = fired.printed[0];
  ASSERT_EQ(ticket.slips.size(), 3u);
  // One failed slip is enough to make the ticket not ok, yet one printed slip is enough to count
  // it as printed: here Grill prints, Bar is down and Pass is not set up.
  EXPECT_FALSE(ticket.ok);
  EXPECT_THAT(till.printed_on(), ElementsAre("Grill", "Bar"));
  // Unlike a whole ticket, a slip is kept under its printer's key and with a reason. The matcher
  // ignores order because the rows are sorted by key, not by printer name.
  EXPECT_THAT(
      till.queue(),
      UnorderedElementsAre(
          Row{ticket.kot, "ticket", key_of("local:Pass"), 1, "Printer Pass is not set up on this device", "not_set_up"},
          Row{ticket.kot, "ticket", key_of("net:192.168.1.51:9100"), 1, "Printer Bar: no answer", "no_answer"}));
  EXPECT_EQ(fired.order.kots.at(0).print_count, 1);
}

// interrupt_database(): interrupts the statement that calls it.
void interrupt_database(sqlite3_context* context, int, sqlite3_value**) {
  // The interrupt hits the connection that is running the trigger. SQLite rolls back the whole
  // transaction when an interrupted statement was writing inside one, which sets this case apart
  // from a plain refusal.
  sqlite3_interrupt(sqlite3_context_db_handle(context));
}

// ABORT undoes the failing statement alone and leaves the transaction open, so the writes beside
// it can still be committed.
constexpr const char* kRefuse = "SELECT RAISE(ABORT, 'disk full')";
// Interrupts the write, which rolls back the whole transaction.
constexpr const char* kInterrupt = "SELECT interrupt_database() FROM sqlite_schema";
// A row that refers to no row: the commit refuses it.
constexpr const char* kHoldNothing = "INSERT INTO held (ref) VALUES (1)";
// Parts of the three log lines, one for each write after printing. A case lists those it expects;
// when the whole transaction is lost, all three appear.
constexpr const char* kNotRecorded = "what the printer got is not recorded";
constexpr const char* kNotKept = "unprinted slips not kept";
constexpr const char* kNotMarked = "kitchen tickets not marked printed";

// What the printers got, the slips kept for the retry and the mark on the
// order are written each on its own: one that fails is logged and leaves the
// others written. One whose error rolls the whole transaction back leaves
// nothing written, and the till answers the order as it is stored.
TEST(KitchenTicketQueue, EachWriteAfterPrintingStandsWhenAnotherFails) {
  // The split ticket has one slip that prints and two that fail, so with nothing refused there
  // would be 1 dispatch, 2 kept slips and a print count of 1. A refused write sets its own number
  // to 0 and leaves the others; an interrupt or a failed commit sets all three to 0.
  const struct Case {
    const char* name;
    const char* failing;  // a trigger on one of the writes, doing `doing`
    const char* doing;
    std::size_t dispatches;
    std::size_t kept;
    std::int64_t print_count;
    std::vector<std::string> warnings;
  } cases[] = {
      {"what the printer got", "BEFORE INSERT ON rest_kot_dispatch", kRefuse, 0, 2, 1, {kNotRecorded}},
      {"the slips kept", "BEFORE INSERT ON rest_kot_print", kRefuse, 1, 0, 1, {kNotKept}},
      {"the mark", "BEFORE INSERT ON sync_outbox WHEN NEW.operation = 'update'", kRefuse, 1, 2, 0, {kNotMarked}},
      {"an interrupt", "BEFORE INSERT ON rest_kot_dispatch", kInterrupt, 0, 0, 0, {kNotRecorded, kNotKept, kNotMarked}},
      {"the commit", "AFTER INSERT ON rest_kot_dispatch", kHoldNothing, 0, 0, 0, {kNotRecorded, kNotKept, kNotMarked}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitchenTill till("standalone", R"("printer_name":"Bar")", kSplitPrinters);
    create_split_ticket(till);
    till.disk.on_database([&](pos::Connection& db) {
      // SQL functions belong to one connection, so this is registered on the till's connection
      // before the trigger that calls it is created.
      sqlite3_create_function(db.handle(), "interrupt_database", 0, SQLITE_UTF8, nullptr, interrupt_database, nullptr,
                              nullptr);
      // held: for kHoldNothing.
      db.execute_batch(
          "CREATE TABLE holder (id INTEGER PRIMARY KEY);"
          "CREATE TABLE held (ref INTEGER REFERENCES holder (id) DEFERRABLE INITIALLY DEFERRED)");
      // Created after the order, so that only the fire and its printing meet the trigger. For the
      // mark, the condition on 'update' lets the fire's own outbox event through.
      db.execute(fmt::format("CREATE TRIGGER refuse {} BEGIN {}; END", c.failing, c.doing));
    });
    const std::size_t events = till.order_events();
    const pos::testing::LogCapture log;
    const FireResult fired = till.fire();
    ASSERT_EQ(fired.printed.size(), 1u);
    EXPECT_THAT(till.printed_on(), ElementsAre("Grill", "Bar"));
    for (const std::string& warning : c.warnings) {
      EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr(warning)));
    }

    std::size_t dispatches = 0;
    till.disk.on_database([&](pos::Connection& db) {
      dispatches =
          static_cast<std::size_t>(std::get<0>(db.query<std::int64_t>("SELECT count(*) FROM rest_kot_dispatch").at(0)));
    });
    EXPECT_EQ(dispatches, c.dispatches);
    EXPECT_EQ(till.queue().size(), c.kept);
    EXPECT_EQ(fired.order.kots.at(0).print_count, c.print_count);
    // After a rollback the answer must not carry a mark that was never stored; this comparison
    // holds in the failing cases as well as in the others.
    EXPECT_EQ(fired.order, *till.service.order_by_local_id("o1"));
    // The fire's event, and the mark's when it stays; the till shows what is stored.
    EXPECT_EQ(till.order_events(), events + 1 + static_cast<std::size_t>(c.print_count));
    std::int64_t to_send = 0;
    till.disk.on_database([&](pos::Connection& db) { to_send = pos::outbox_counts(db)->to_send; });
    // The service's pending count has to match a fresh count from the table. An event that was
    // rolled back with the mark must not remain in it.
    EXPECT_EQ(till.service.app().current_sync_status().pending, static_cast<std::uint64_t>(to_send));
  }
}

TEST(PrintOrderKots, PrintsOnlyTheTicketsNobodyElseOwns) {
  KitchenTill till;
  till.printers.answers["Bar"] = std::unexpected(kNoAnswer);
  till.create();
  const FireResult fired = till.fire();
  const std::string bar = KitchenTill::at_station(fired.order, "bar").local_id;
  // The fire already sent jobs to both printers. Clearing them lets the checks below see the later
  // calls alone.
  till.printers.printed.clear();

  // The bar's whole ticket is being printed by someone else.
  {
    // The slot is named by ticket, kind and printer key, the empty key again meaning the whole
    // ticket. It is held until the block ends, and meanwhile the call succeeds with an empty list
    // instead of waiting or failing.
    const auto held = PrintSlot::claim(bar, "ticket", "");
    ASSERT_TRUE(held);
    const auto left = print_order_kots(till.service, "o1");
    ASSERT_TRUE(left) << left.error().message;
    EXPECT_THAT(left->printed, IsEmpty());
    EXPECT_THAT(till.printers.printed, IsEmpty());
  }

  // Once it is free, its kept whole ticket prints again; the grill's printed.
  till.printers.answers.clear();
  const auto printed = print_order_kots(till.service, "o1");
  ASSERT_TRUE(printed) << printed.error().message;
  ASSERT_EQ(printed->printed.size(), 1u);
  EXPECT_EQ(printed->printed[0].kot, bar);
  EXPECT_TRUE(printed->printed[0].ok);
  EXPECT_THAT(till.printed_on(), ElementsAre("Bar"));
  EXPECT_THAT(till.queue(), IsEmpty());
  EXPECT_EQ(KitchenTill::at_station(printed->order, "bar").print_count, 1);
  EXPECT_EQ(KitchenTill::at_station(printed->order, "grill").print_count, 1);
  // A new claim works only if the printing gave its slot back.
  EXPECT_TRUE(PrintSlot::claim(bar, "ticket", "").has_value());  // released

  // Everything printed: nothing to do.
  const auto none = print_order_kots(till.service, "o1");
  ASSERT_TRUE(none);
  EXPECT_THAT(none->printed, IsEmpty());
}

TEST(PrintOrderKots, ATicketWithAPrinterSlipWaitingIsLeftToTheRetryTask) {
  KitchenTill till("standalone", R"("printer_name":"Bar")", kSplitPrinters);
  till.printers.print_answer = std::unexpected(kNoAnswer);
  till.create(R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1","rate":"5"}]})");
  const FireResult fired = till.fire();
  ASSERT_EQ(till.queue().size(), 1u);
  // With kitchen printers set up, even a ticket with a single item is split, so its row carries
  // Grill's key instead of an empty one. That is what makes print_order_kots leave it alone.
  EXPECT_EQ(std::get<2>(till.queue()[0]), key_of("net:192.168.1.50:9100"));
  till.printers.printed.clear();
  // The printer works again, so an empty result below shows that the ticket was passed over and
  // not that it failed once more.
  till.printers.print_answer = false;
  const auto left = print_order_kots(till.service, "o1");
  ASSERT_TRUE(left) << left.error().message;
  EXPECT_THAT(left->printed, IsEmpty());
  EXPECT_THAT(till.printers.printed, IsEmpty());
  EXPECT_EQ(left->order, fired.order);
}

TEST(PrintOrderKots, ALockedTillPrintsNothing) {
  KitchenTill till;
  till.create();
  // The order exists and its tickets are there, so the lock alone stops the call, and its error
  // reaches the caller unchanged.
  till.seams.acting_user->answer =
      std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked. Enter your PIN to continue."));
  EXPECT_EQ(print_order_kots(till.service, "o1"),
            std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked. Enter your PIN to continue.")));
  till.seams.acting_user->answer = std::optional<std::string>("waiter");
  // Once the till is unlocked, an unknown order is answered as not found.
  EXPECT_EQ(print_order_kots(till.service, "o9").error().code, ErrorCode::not_found);
}

// A terminal whose stations name no printer: firing prints nothing, so every
// ticket is still to print.
class PrintOrderKotsOnATerminal : public ::testing::Test {
 protected:
  PrintOrderKotsOnATerminal() : till("terminal", R"("print_kot":1)") {
    till.disk.on_database([](pos::Connection& db) {
      // The grill's record is replaced by one without a printer name; the bar never had one,
      // through the constructor's argument. Neither ticket can print on this till.
      db.execute(
          "UPDATE rest_master SET record_json = '{\"name\":\"grill\",\"items\":[\"BURGER\",\"FRIES\"]}' "
          "WHERE entity = 'kitchen_station' AND name = 'grill'");
    });
    till.create();
    fired = till.fire();
    // The ids keep the order of the order's tickets, which is also the order in which the hub is
    // asked for them.
    for (const KotRecord& kot : fired.order.kots) ids.push_back(kot.local_id);
    // Drops the calls made while the order was created and fired, so the tests count only the
    // calls of print_order_kots.
    till.seams.hub->calls.clear();
  }

  KitchenTill till;
  FireResult fired;
  std::vector<std::string> ids;
};

TEST_F(PrintOrderKotsOnATerminal, TheHubPrintsAndItsListIsAnsweredWithThisTillsOrder) {
  const std::string sent = fmt::format(R"([{{"kot":"{}","station":"grill","printer":"Hub Grill","ok":true}}])", ids[0]);
  till.seams.hub->handler = [&](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(json(sent));
  };
  const auto printed = print_order_kots(till.service, "o1");
  ASSERT_TRUE(printed) << printed.error().message;
  ASSERT_EQ(till.seams.hub->calls.size(), 1u);
  EXPECT_EQ(till.seams.hub->calls[0].request, "print_kots");
  // Both tickets are asked for in one call, though the hub answers for the first alone. The reply
  // is passed on as it came and is not filled up with the missing ticket.
  EXPECT_EQ(pos::write_json(till.seams.hub->calls[0].arguments),
            fmt::format(R"({{"kot_ids":["{}","{}"],"local_id":"o1"}})", ids[0], ids[1]));
  EXPECT_EQ(printed->printed, *read_printed_kots(json(sent)));
  // The hub sends only the list of printed tickets; the order beside it is read from this till's
  // database.
  EXPECT_EQ(printed->order, *till.service.order_by_local_id("o1"));
  EXPECT_THAT(till.printers.printed, IsEmpty());

  // A reply that is no list of printed tickets.
  till.seams.hub->handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(json(R"({"printed":1})"));
  };
  // A reply that cannot be read is an error and does not count as an empty list, so the caller is
  // not told that nothing was left to print.
  const auto unread = print_order_kots(till.service, "o1");
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().code, ErrorCode::internal);
  EXPECT_THAT(unread.error().message, ::testing::StartsWith("serialization error: "));

  // The hub's refusal ends it.
  const RestaurantError refusal(ErrorCode::not_found, "Order o1 not found");
  till.seams.hub->handler = [&](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return std::unexpected(refusal);
  };
  // A hub that answers with a refusal is not a hub that is away: its error goes to the caller, and
  // the till does not look for the order itself.
  EXPECT_EQ(print_order_kots(till.service, "o1"), std::unexpected(refusal));
}

TEST_F(PrintOrderKotsOnATerminal, AnOrderWithNothingLeftToPrintDoesNotAskTheHub) {
  // One operation for each ticket, since the order still counts as open while one of them is
  // unmarked.
  const std::string ops =
      fmt::format(R"([{{"op":"kot_printed","kot":"{}"}},{{"op":"kot_printed","kot":"{}"}}])", ids[0], ids[1]);
  // Marked printed here, as the hub's copy would come back.
  ASSERT_TRUE(till.service.apply_order_events(
      std::string("waiter"), {"update", json(fmt::format(R"({{"local_id":"o1","ops":{}}})", ops)), {}}));
  // The hub would answer if it were asked, so the empty list of calls shows that the till decided
  // by itself.
  till.seams.hub->handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(json("[]"));
  };
  const auto printed = print_order_kots(till.service, "o1");
  ASSERT_TRUE(printed) << printed.error().message;
  EXPECT_THAT(printed->printed, IsEmpty());
  EXPECT_THAT(till.seams.hub->calls, IsEmpty());
}

TEST_F(PrintOrderKotsOnATerminal, WithTheHubDownOnlyThisTillsOwnOrderPrintsHere) {
  // The hub is away (no handler); the stations now print on this till.
  till.disk.on_database([](pos::Connection& db) {
    // No station name in the condition: grill and bar both get the printer Grill, which is why two
    // jobs on Grill are expected at the end.
    db.execute(
        "UPDATE rest_master SET record_json = json_set(record_json, '$.printer_name', 'Grill') "
        "WHERE entity = 'kitchen_station'");
    db.execute(
        "UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-other') WHERE local_id = 'o1'");
  });
  // The order now belongs to another device. Printing it here without the hub could put a second
  // copy in the kitchen, so the call ends as offline and no printer gets a job.
  const auto refused = print_order_kots(till.service, "o1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::offline);
  EXPECT_THAT(till.printers.printed, IsEmpty());

  const std::string own = till.disk.device_id();
  till.disk.on_database([&](pos::Connection& db) {
    // Only the owning device changes between the two calls; the hub stays away. That the second
    // one prints both tickets therefore rests on the ownership alone.
    db.execute("UPDATE rest_order SET state_json = json_set(state_json, '$.device', ?1) WHERE local_id = 'o1'", own);
  });
  const auto printed = print_order_kots(till.service, "o1");
  ASSERT_TRUE(printed) << printed.error().message;
  EXPECT_EQ(printed->printed.size(), 2u);
  EXPECT_THAT(till.printed_on(), ElementsAre("Grill", "Grill"));
  EXPECT_EQ(printed->order.kots.at(0).print_count, 1);
}

}  // namespace
}  // namespace restaurant
