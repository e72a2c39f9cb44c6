#include "restaurant-core/src/service/orders/order_road.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/engine/hold_override.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/hub_registry.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The clock of each till starts here, at 19:05 UTC, and stands still unless a test sets it, so
// lifetimes can be checked to the second.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 19h + 5min;

// Also used as the Grill's answer further down. What is kept for a failed slip is built from the
// printer's name and the fault, as in "Printer Grill: no answer", so the address in this message
// does not show there.
const pos::PrintError kBarDown =
    pos::print_error(pos::CoreError::offline("192.168.1.51:9100 not reachable"), pos::PrinterFault::no_answer);

// The scripted hub returns this text as a validation error, and the terminal is expected to hand
// the same text on as a conflict.
constexpr std::string_view kLetterRefusal =
    "Conflict: table T1 already has order o-0 with letter A; the outlet hub gives the next letter";

// Burgers go to the grill, cola to the bar.
constexpr std::string_view kCreate =
    R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1","rate":"5"},)"
    R"({"line_id":"c1","item_code":"COLA","qty":"1","rate":"1"},)"
    R"({"line_id":"b2","item_code":"BURGER","qty":"1","rate":"5"}]})";

// A till on a real database file, set up with an outlet in restaurant mode.
struct Till {
  // `settings` is pasted as it stands behind the last member of the restaurant object, so text
  // that is not empty must begin with a comma: `,"schema_version":14` gives
  // `{"enabled":true,"void_requires_manager_pin":false,"schema_version":14}`. The PIN rule is off
  // because the voids in these tests carry none.
  explicit Till(std::string_view role = "standalone", std::string_view settings = "") {
    disk.on_database([&](pos::Connection& db) {
      testing::cache_outlet_profile(
          db, testing::outlet_profile_json(
                  "Main Street POS", 2,
                  fmt::format(R"("restaurant":{{"enabled":true,"void_requires_manager_pin":false{}}})", settings)));
      testing::register_device(db, "T1-", "T1", role);
      // An UPDATE changes only a row that already exists, so this comes after the calls that set
      // up the device.
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      // An item finds its printer in three steps that must agree by name: BURGER is listed by
      // station grill, grill names printer "Grill", and the printer list below gives "Grill" its
      // address. COLA goes the same way through bar.
      testing::put_master(db, "kitchen_station", "grill",
                          R"({"name":"grill","items":["BURGER"],"printer_name":"Grill"})");
      testing::put_master(db, "kitchen_station", "bar", R"({"name":"bar","items":["COLA"],"printer_name":"Bar"})");
      const std::vector<PrinterConfig> printers = {testing::network_printer_at("Grill", "192.168.1.50"),
                                                   testing::network_printer_at("Bar", "192.168.1.51")};
      testing::keep_printers(db, printers);
      testing::put_master(db, "restaurant_table", "T1", R"({"name":"T1","seats":4})");
      testing::put_master(db, "restaurant_table", "T2", R"({"name":"T2","seats":4})");
      testing::add_cashier(db, "waiter");
    });
    if (role == "terminal") seams.hub->role = pos::DeviceRole::terminal;
    if (role == "hub") seams.hub->role = pos::DeviceRole::hub;
  }

  // Stores the hub's word that this terminal takes orders.
  void confirmed_on_hub() {
    // Without this row a change made while the hub is away is refused with a permission error, and
    // nothing is stored.
    disk.on_database([](pos::Connection& db) {
      db.execute(
          "INSERT INTO rest_meta (key, value) VALUES ('hub_access', "
          "'{\"confirmed\":true,\"confirmedType\":\"restaurant_pos\",\"checkedAt\":\"x\"}')");
    });
  }

  // The change is submitted in the name of the cashier the constructor added, so payloads need not
  // name a waiter; the order created from kCreate still comes back with "waiter" on it.
  Result<std::vector<OrderRecord>> submit(std::string operation, std::string_view payload) {
    return service.submit_order_event({std::move(operation), json(payload), {}}, std::string("waiter"));
  }

  // Event id, state, operation and payload of each order event, in order.
  using Row = std::tuple<std::string, std::string, std::string, std::string>;
  // Sorted by sequence number, so `back()` is the newest event. The tests pick fields by position:
  // 0 for the event id, 1 for the state, 3 for the payload text.
  std::vector<Row> outbox() {
    std::vector<Row> rows;
    disk.on_database([&](pos::Connection& db) {
      rows = db.query<std::string, std::string, std::string, std::string>(
          "SELECT event_id, state, operation, payload_json FROM sync_outbox WHERE aggregate_type = 'Tovira Order' "
          "ORDER BY sequence_no");
    });
    return rows;
  }

  // Creates and fires o1, its grill ticket printing, and the bar's when
  // `bar_printed`; then forgets what was printed. The tickets by station.
  std::map<std::string, std::string> fired_and_printed(bool bar_printed) {
    std::map<std::string, std::string> tickets;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns a map.
    EXPECT_TRUE(submit("create", kCreate));
    // Has to be set before the fire, which prints at once. The bar's ticket then exists but was
    // never on paper, which decides whether a later void prints anything there.
    if (!bar_printed) seams.printers->answers["Bar"] = std::unexpected(kBarDown);
    const auto fired = service.fire_order(std::string("waiter"), json(R"({"local_id":"o1"})"));
    EXPECT_TRUE(fired) << fired.error().message;
    for (const KotRecord& kot : fired->kots) tickets[kot.station.value_or("")] = kot.local_id;
    // From here the bar answers normally again, and `jobs()` and `kept()` start empty, so what
    // they show afterwards comes from the void alone. A test that wants a printer down for the
    // void must set that after this call.
    seams.printers->answers.clear();
    seams.printers->printed.clear();
    disk.on_database([](pos::Connection& db) { db.execute("DELETE FROM rest_kot_print"); });
    return tickets;
  }

  // Each printed job: its printer, and how often it names each of `items`.
  using Job = std::pair<std::string, std::vector<std::size_t>>;
  // Jobs come in the order they were sent. Counting is a plain search in the raw bytes, going on
  // one byte after each hit, and the counts follow the order of `items`: with kVoidSlip, a slip
  // for two burgers gives {1, 2, 0}, one banner, two BURGER, no COLA. An empty `items` leaves just
  // the printers.
  std::vector<Job> jobs(std::span<const std::string_view> items) {
    std::vector<Job> out;
    for (const auto& printed : seams.printers->printed) {
      const std::string bytes(printed.job.begin(), printed.job.end());
      std::vector<std::size_t> counts;
      for (const std::string_view item : items) {
        std::size_t n = 0;
        for (auto at = bytes.find(item); at != std::string::npos; at = bytes.find(item, at + 1)) ++n;
        counts.push_back(n);
      }
      out.emplace_back(printed.printer, std::move(counts));
    }
    return out;
  }

  // kot, kind, printer key, attempts, last error, void lines of each kept slip.
  using Kept = std::tuple<std::string, std::string, std::string, std::int64_t, std::string, std::optional<std::string>>;
  // The ORDER BY makes the result comparable with a fixed vector. SQLite's json_extract returns an
  // array as its JSON text, such as `["b1","b2"]`, and NULL when the slip has no void_lines, hence
  // the optional.
  std::vector<Kept> kept() {
    std::vector<Kept> rows;
    disk.on_database([&](pos::Connection& db) {
      rows = db.query<std::string, std::string, std::string, std::int64_t, std::string, std::optional<std::string>>(
          "SELECT kot_local_id, kind, printer_key, attempts, last_error, json_extract(ticket_json, '$.void_lines') "
          "FROM rest_kot_print ORDER BY kot_local_id, printer_key");
    });
    return rows;
  }

  // Must stay the first member: members are initialised in the order they are declared, and the
  // two references below are taken from this one.
  testing::ServiceOnDisk disk{kNow};
  RestaurantService& service = disk.service();
  testing::ServiceStandIns& seams = disk.stand_ins;
};

// The plain local road: one submit gives one pending event, one announcement to the till's own
// pages, one call to the publisher and one wake-up of the sync. Grill is published once although
// two of the three lines belong to it.
TEST(OrderRoad, ATillOfItsOwnAppliesTheChangeAndAnnouncesIt) {
  Till till;
  const auto created = till.submit("create", kCreate);
  ASSERT_TRUE(created) << created.error().message;
  ASSERT_EQ(created->size(), 1u);
  EXPECT_EQ(created->front().waiter, "waiter");
  const auto rows = till.outbox();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<1>(rows[0]), "pending");
  EXPECT_THAT(std::get<3>(rows[0]), Not(HasSubstr("offline")));
  EXPECT_THAT(till.seams.events->orders_changed_calls, ElementsAre(ElementsAre("o1")));
  EXPECT_THAT(till.seams.publisher->calls, ElementsAre(testing::RecordingPublisher::Call{{"o1"}, {"grill", "bar"}}));
  EXPECT_EQ(till.seams.events->sync_wakeups, 1);
  EXPECT_EQ(till.disk.app().current_sync_status().pending, 1);
}

// o2 starts without lines, so both stations published at the end come from the lines o1 brings
// along.
TEST(OrderRoad, AMergeAnnouncesBothOrdersInOneChange) {
  Till till("hub");
  ASSERT_TRUE(till.submit("create", kCreate));
  ASSERT_TRUE(till.submit("create", R"({"local_id":"o2","table":"T2"})"));
  const auto merged = till.submit("transfer", R"({"local_id":"o1","merge_into":"o2"})");
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_THAT(till.seams.events->orders_changed_calls.back(), UnorderedElementsAre("o1", "o2"));
  // The hub's devices hear of both, with the stations of every line they hold.
  const auto& published = till.seams.publisher->calls.back();
  // Which of the two ids comes first is left open above, but both listeners must get them in the
  // same order.
  EXPECT_EQ(published.local_ids, till.seams.events->orders_changed_calls.back());
  EXPECT_THAT(published.stations, ElementsAre("grill", "bar"));
}

// Goes through three refusals in turn: no outlet at all, an outlet whose restaurant object lacks
// `enabled` and so counts as off, and an order that does not exist on a till that is fully set up.
TEST(OrderRoad, ARefusedChangeWritesAndAnnouncesNothing) {
  testing::ServiceOnDisk bare{kNow};
  EXPECT_EQ(bare.service().submit_order_event({"create", json(kCreate), {}}, std::nullopt),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));
  // The same till is set up halfway, so the second refusal shows the first check passed and the
  // next one stopped the change.
  bare.on_database([](pos::Connection& db) {
    testing::cache_outlet_profile(db, testing::outlet_profile_json("Main Street POS", 2, R"("restaurant":{})"));
    testing::register_device(db);
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
  });
  // The job's own refusal, not a database error.
  EXPECT_EQ(bare.service().submit_order_event({"create", json(kCreate), {}}, std::nullopt),
            std::unexpected(
                RestaurantError(ErrorCode::validation, "Restaurant mode is off for POS Profile Main Street POS")));

  // o9 was never created. An empty outbox together with no announcement and no wake-up shows that
  // the refusal left no trace.
  Till till;
  const auto refused = till.submit("update", R"({"local_id":"o9","ops":[{"op":"header","notes":"x"}]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::not_found) << refused.error().message;
  EXPECT_THAT(till.outbox(), IsEmpty());
  EXPECT_THAT(till.seams.events->orders_changed_calls, IsEmpty());
  EXPECT_EQ(till.seams.events->sync_wakeups, 0);
}

TEST(OrderRoad, OnlyATerminalCutOffFromItsHubMarksWhatItAppliesOffline) {
  struct Case {
    const char* role;
    bool connected;
    bool offline;
  };
  // Standalone and hub are not connected either, yet expect no mark: it takes both the terminal
  // role and the missing connection.
  for (const Case& c : {Case{"terminal", false, true}, Case{"terminal", true, false}, Case{"standalone", false, false},
                        Case{"hub", false, false}}) {
    SCOPED_TRACE(fmt::format("{} connected={}", c.role, c.connected));
    Till till(c.role);
    till.seams.hub->connected = c.connected;
    // Applies the event directly instead of going through submit, so that a connected terminal
    // also writes it into its own outbox, where the payload can be looked at.
    const auto applied = till.service.apply_order_events(std::string("waiter"), {"create", json(kCreate), {}});
    ASSERT_TRUE(applied) << applied.error().message;
    ASSERT_EQ(till.outbox().size(), 1u);
    EXPECT_EQ(std::get<3>(till.outbox()[0]).find(R"("offline":true)") != std::string::npos, c.offline);
  }
}

// Follows a fire from the pending lines to paper: kCreate's three lines become two tickets, one
// for each station, and each is printed and then marked in an event of its own kind, separate from
// the fire.
TEST(OrderRoad, AFireSendsThePendingItemsToTheKitchenAndPrintsTheNewTickets) {
  Till till;
  ASSERT_TRUE(till.submit("create", kCreate));
  // A table is not enough to fire by; the order itself must be named.
  EXPECT_EQ(till.service.fire_order(std::nullopt, json(R"({"table":"T1"})")),
            std::unexpected(RestaurantError(ErrorCode::validation, "local_id is required")));

  const auto fired = till.service.fire_order(std::string("waiter"), json(R"({"local_id":"o1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_EQ(fired->kots.size(), 2u);
  EXPECT_EQ(fired->order.local_id, "o1");
  ASSERT_EQ(fired->printed.size(), 2u);
  // Print results stand in the order of the tickets, so index n of one belongs to index n of the
  // other.
  EXPECT_EQ(fired->printed[0].kot, fired->kots[0].local_id);
  EXPECT_EQ(fired->printed[1].kot, fired->kots[1].local_id);
  EXPECT_TRUE(fired->printed[0].ok && fired->printed[1].ok);
  EXPECT_THAT(till.jobs({}), ElementsAre(Till::Job{"Grill", {}}, Till::Job{"Bar", {}}));
  // The order comes back with both tickets marked printed.
  EXPECT_EQ(fired->order.kots[0].print_count, 1);
  EXPECT_EQ(fired->order.kots[1].print_count, 1);
  EXPECT_EQ(till.outbox().size(), 3u);  // the create, its fire and the tickets marked printed

  // A fire whose tickets cannot be planned still stands; they stay unprinted.
  ASSERT_TRUE(till.submit(
      "update",
      R"({"local_id":"o1","ops":[{"op":"add","line":{"line_id":"b3","item_code":"BURGER","qty":"1","rate":"5"}}]})"));
  // A lone `{` is not valid JSON, so loading the printer list fails. The line added just before
  // gives the next fire something to send.
  till.disk.on_database(
      [](pos::Connection& db) { db.execute("UPDATE rest_meta SET value = '{' WHERE key = 'printers'"); });
  const pos::testing::LogCapture logs;
  const auto unplanned = till.service.fire_order(std::string("waiter"), json(R"({"local_id":"o1"})"));
  ASSERT_TRUE(unplanned) << unplanned.error().message;
  // Only b3 was still pending, so one new ticket is made; the lines fired earlier are not sent
  // again.
  ASSERT_EQ(unplanned->kots.size(), 1u);
  EXPECT_THAT(unplanned->printed, IsEmpty());
  EXPECT_EQ(unplanned->kots[0].print_count, 0);
  EXPECT_THAT(logs.lines(),
              Contains(::testing::StartsWith("warning kitchen tickets not printed: serialization error: ")));
}

TEST(OrderRoad, AFireWhoseTicketsPrintedButCouldNotBeMarkedStillAnswersWhatPrinted) {
  Till till;
  ASSERT_TRUE(till.submit("create", kCreate));
  // The trigger aborts only the insert of an event whose payload contains kot_printed. The fire's
  // own event is therefore stored and the tickets do print; just the marking afterwards fails.
  till.disk.on_database([](pos::Connection& db) {
    db.execute(
        "CREATE TRIGGER refuse_marking BEFORE INSERT ON sync_outbox WHEN NEW.payload_json LIKE '%kot_printed%' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  });
  const pos::testing::LogCapture logs;
  const auto fired = till.service.fire_order(std::string("waiter"), json(R"({"local_id":"o1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_EQ(fired->printed.size(), 2u);
  // The two answers differ on purpose: `printed` tells what came out on paper, while `print_count`
  // tells what the database holds, and that stayed at 0.
  EXPECT_TRUE(fired->printed[0].ok && fired->printed[1].ok);
  EXPECT_EQ(fired->order.kots[0].print_count, 0);
  EXPECT_THAT(logs.lines(), Contains(::testing::StartsWith("warning kitchen tickets not marked printed: ")));
}

// The void banner and the two items, as a void slip prints them.
constexpr std::string_view kVoidSlip[] = {"VOID - STOP, DO NOT PREPARE", "BURGER", "COLA"};

TEST(OrderRoad, AVoidPrintsOneVoidTicketPerPrintedTicketForTheLinesItCancelled) {
  using Job = Till::Job;
  // `bar_printed` says whether the cola ticket reached paper before the void; `expected` holds the
  // jobs sent by the void alone.
  struct Case {
    const char* name;
    const char* payload;
    bool bar_printed;
    std::vector<Job> expected;
  };
  // A void slip goes only where a ticket was printed: with the bar's ticket never on paper,
  // voiding the whole order prints at Grill alone. Naming b2 gives one slip with one BURGER, as b1
  // is still to be made.
  const Case cases[] = {
      {"whole order, both printed",
       R"({"local_id":"o1","reason":"guest left"})",
       true,
       {{"Grill", {1, 2, 0}}, {"Bar", {1, 0, 1}}}},
      {"whole order, bar never printed", R"({"local_id":"o1","reason":"guest left"})", false, {{"Grill", {1, 2, 0}}}},
      {"named line", R"({"local_id":"o1","line_ids":["b2"],"reason":"cold"})", true, {{"Grill", {1, 1, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Till till;
    till.fired_and_printed(c.bar_printed);
    ASSERT_TRUE(till.submit("void", c.payload));
    EXPECT_EQ(till.jobs(kVoidSlip), c.expected);
    // The store of kept slips is for those that failed, so it stays empty when each slip printed.
    EXPECT_THAT(till.kept(), IsEmpty());
  }

  // A line already cancelled gets no second void ticket.
  Till till;
  till.fired_and_printed(true);
  ASSERT_TRUE(till.submit("void", R"({"local_id":"o1","line_ids":["b2"],"reason":"cold"})"));
  // Voids the rest of the order. b2 was cancelled one step before, so this slip for Grill names
  // one burger, b1, and not two; the bar now gets its cola slip as well.
  ASSERT_TRUE(till.submit("void", R"({"local_id":"o1","reason":"guest left"})"));
  EXPECT_EQ(till.jobs(kVoidSlip), (std::vector<Job>{{"Grill", {1, 1, 0}}, {"Grill", {1, 1, 0}}, {"Bar", {1, 0, 1}}}));
}

// The void itself must succeed in each case, whatever happens to the paper. What differs is the
// fate of the slip: kept for another try, dropped silently because the station names no printer,
// or given up with a warning in the log.
TEST(OrderRoad, WhatIsDoneWithAVoidTicketThatDidNotPrint) {
  using Kept = Till::Kept;
  struct Case {
    const char* name;
    // Runs after the ticket was printed and before the void, so the ticket was made under the old
    // setup and the slip is planned under the new one. `SELECT 1` changes nothing.
    const char* before_void;  // SQL
    bool grill_down;
    const char* last_error;  // of the grill's void slip kept whole; none when nothing is kept
    const char* logged;
  };
  // In the fourth case `[1]` is valid JSON but no list of printers, so no plan can be made and
  // there is nothing to keep. The last case needs the grill down too: only a slip that failed to
  // print is inserted into rest_kot_print, where the trigger refuses it.
  const Case cases[] = {
      {"printer down", "SELECT 1", true, "Printer Grill: no answer", nullptr},
      {"printer no longer set up",
       "UPDATE rest_master SET record_json = json_set(record_json, '$.printer_name', 'Pass') WHERE name = 'grill'",
       false, "Printer Pass is not set up on this device", nullptr},
      {"no printer named",
       "UPDATE rest_master SET record_json = json_remove(record_json, '$.printer_name') WHERE name = 'grill'", false,
       nullptr, nullptr},
      {"print plan not loaded", "UPDATE rest_meta SET value = '[1]' WHERE key = 'printers'", false, nullptr,
       "warning void slips not printed: serialization error: "},
      {"slip not kept",
       "CREATE TRIGGER full BEFORE INSERT ON rest_kot_print BEGIN SELECT RAISE(ABORT, 'disk full'); END", true, nullptr,
       "warning void slip not kept: database error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Till till;
    // The bar's ticket is left unprinted so that the void has a single slip to deal with, the one
    // for the grill.
    auto tickets = till.fired_and_printed(false);
    till.disk.on_database([&](pos::Connection& db) { db.execute(c.before_void); });
    if (c.grill_down) till.seams.printers->answers["Grill"] = std::unexpected(kBarDown);
    const pos::testing::LogCapture logs;
    const auto voided = till.submit("void", R"({"local_id":"o1","reason":"guest left"})");
    ASSERT_TRUE(voided);
    EXPECT_EQ(voided->front().status, "void");
    std::vector<Kept> expected;
    // One row for the grill's ticket after one attempt, holding both burger lines. The printer key
    // is empty because the ticket was not split over several printers; the split case in the next
    // test has a key.
    if (c.last_error) expected.push_back({tickets["grill"], "void", "", 1, c.last_error, R"(["b1","b2"])"});
    EXPECT_EQ(till.kept(), expected);
    if (c.logged) {
      EXPECT_THAT(logs.lines(), Contains(::testing::StartsWith(c.logged)));
    }
  }
}

TEST(OrderRoad, AVoidSlipOfASplitTicketIsKeptForEachPrinterItDidNotReach) {
  // Grill takes burgers and Bar cola, both lines on the grill's one ticket.
  Till till("standalone", R"(,"schema_version":14)");
  // The bar station goes and grill takes both items but names no printer. The kitchen_printer
  // records now choose by item, so one ticket with three lines is printed in two parts.
  till.disk.on_database([](pos::Connection& db) {
    db.execute("DELETE FROM rest_master WHERE entity = 'kitchen_station' AND name = 'bar'");
    db.execute(
        "UPDATE rest_master SET record_json = '{\"name\":\"grill\",\"items\":[\"BURGER\",\"COLA\"]}' "
        "WHERE name = 'grill'");
    testing::put_master(db, "kitchen_printer", "kp1",
                        R"({"id":"kp1","printer_name":"Grill","items":["BURGER"],"active":1})");
    testing::put_master(db, "kitchen_printer", "kp2",
                        R"({"id":"kp2","printer_name":"Bar","items":["COLA"],"active":1})");
  });
  const auto tickets = till.fired_and_printed(true);
  // Set after `fired_and_printed`, which clears the answers when it ends; both parts were
  // therefore printed, and only the void meets a bar that is down.
  till.seams.printers->answers["Bar"] = std::unexpected(kBarDown);
  ASSERT_TRUE(till.submit("void", R"({"local_id":"o1","line_ids":["b2","c1"],"reason":"cold"})"));
  // Each printer's void slip holds only the voided lines it had printed.
  EXPECT_THAT(till.jobs(kVoidSlip), UnorderedElementsAre(Till::Job{"Grill", {1, 1, 0}}, Till::Job{"Bar", {1, 0, 1}}));
  EXPECT_EQ(till.kept(),
            (std::vector<Till::Kept>{{tickets.at("grill"), "void", printer_key_for_name("net:192.168.1.51:9100"), 1,
                                      "Printer Bar: no answer", R"(["c1"])"}}));
}

TEST(OrderRoad, AManagersHoldOverrideGoesIntoAWholeBillVoidAndAMergeRemembersItForTheTarget) {
  Till till;
  ASSERT_TRUE(till.submit("create", kCreate));
  ASSERT_TRUE(till.submit("create", R"({"local_id":"o2","table":"T2"})"));
  const std::string here = till.disk.device_id();
  // In the order devices, approver, reason, as the void's payload shows them again below.
  const HoldOverride granted{{"dev-9"}, "boss", "guest waiting"};
  // Put in directly for o1 and this device. The shared store is what the merge and the void read
  // from afterwards.
  remember_hold_override(till.service.shared().hold_overrides, "o1", here, granted, kNow);

  // A transfer merging o1 into o2 leaves the override kept for o2.
  ASSERT_TRUE(till.submit("transfer", R"({"local_id":"o1","merge_into":"o2"})"));
  EXPECT_EQ(till.service.hold_override_for_this_till("o2"), granted);
  // The last second in which the override counts. The void below is submitted at this moment, so
  // it still carries the override.
  till.disk.clock().set(kNow + kHoldOverrideLifetime - 1s);
  EXPECT_EQ(till.service.hold_override_for_this_till("o2"), granted);

  ASSERT_TRUE(till.submit("void", R"({"local_id":"o2","reason":"guest left"})"));
  EXPECT_THAT(std::get<3>(till.outbox().back()),
              HasSubstr(R"("hold_override":{"approved_by":"boss","devices":["dev-9"],"reason":"guest waiting"})"));

  // The end is exclusive: at exactly the lifetime after kNow the override is gone.
  till.disk.clock().set(kNow + kHoldOverrideLifetime);
  EXPECT_EQ(till.service.hold_override_for_this_till("o2"), std::nullopt);
}

TEST(OrderRoad, TheHubChecksWhoHoldsAnOrderBeforeItsChargesChange) {
  Till till("hub");
  ASSERT_TRUE(till.submit("create", kCreate));
  // Till 2 opened the order and has not been seen for a quarter of an hour.
  till.disk.on_database([](pos::Connection& db) {
    // Writes the holder straight into the stored order, since `submit` would create it under this
    // till's own device.
    db.execute("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'till-2') WHERE local_id = 'o1'");
    testing::pair_terminal(db, {.terminal_id = "t2",
                                .device_id = "till-2",
                                .name = "Till 2",
                                .confirmed_type = "restaurant_pos",
                                .last_seen_at = "2026-01-01T00:00:00.000Z",
                                .revoked = false});
  });
  // Notes do not touch what the guest pays, so the change goes through although another till holds
  // the order. The void that follows does touch it and is refused.
  ASSERT_TRUE(till.submit("update", R"({"local_id":"o1","ops":[{"op":"header","notes":"window seat"}]})"));

  const auto refused = till.submit("void", R"({"local_id":"o1","reason":"x"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::conflict);
  EXPECT_THAT(refused.error().message,
              ::testing::StartsWith("Till 2 opened this order and is not connected to the outlet hub"));
  // The create and the notes; the refused void added no event.
  EXPECT_EQ(till.outbox().size(), 2u);
}

// A terminal whose hub answers order changes with `answer` (or refuses them)
// and table letters with `letter`.
struct TerminalWithHub : Till {
  // The handlers below capture `this`, so the object has to stay where it was built and must not
  // be copied or moved.
  TerminalWithHub() : Till("terminal", R"(,"multi_order_tables":true)") {
    seams.hub->connected = true;
    // Answers table letters only, always with 5, a number the terminal would not reach by itself
    // in these tests. A payload with `"table_seq":5` thus proves that the hub was asked.
    seams.hub->handler = [this](std::string_view request, const pos::JsonValue& arguments) -> Result<HubReply> {
      letters.push_back(pos::write_json(arguments));
      EXPECT_EQ(request, "table_letter");
      return HubReply::answered(json(R"({"table_seq":5})"));
    };
    // The change goes over the hub channel itself.
    seams.hub->extension_handler = [this](std::string_view extension, std::string_view request,
                                          const pos::JsonValue& arguments) -> pos::Result<pos::JsonValue> {
      EXPECT_EQ(extension, "tovira_restaurant");
      EXPECT_EQ(request, "order_event");
      // Recorded before the hub decides, so `sent` counts attempts, including those refused or
      // lost.
      sent.push_back(*arguments.find("event"));
      // The switches are looked at in this order: a refusal still to be given comes before `away`,
      // and `away` before `unreadable`.
      if (refusals > 0) {
        --refusals;
        return std::unexpected(pos::CoreError::validation(std::string(kLetterRefusal)));
      }
      if (away) return std::unexpected(pos::CoreError::offline("The branch master is not reachable"));
      if (unreadable) return json("[]");
      // The answer is the same open order o1 on table T1 whatever was sent, so a test that reads a
      // good answer has to work with that order.
      OrderRecord kept;
      kept.local_id = "o1";
      kept.status = "open";
      kept.source = "pos";
      kept.order_type = "dine_in";
      kept.table = "T1";
      pos::JsonValue orders = pos::JsonValue::array();
      orders.push_back(*kept.to_value());
      pos::JsonValue answer = pos::JsonValue::object();
      answer.set("orders", std::move(orders));
      answer.set("newKots", pos::JsonValue::array());
      return answer;
    };
  }

  // `n` counts attempts from 0, and retries take up numbers too. Too large an `n` throws from
  // `at`, and the key must be present, as its pointer is used unchecked.
  std::string sent_text(std::size_t n, std::string_view key) { return sent.at(n).find(key)->as_string(); }
  // The canonical text of the payload the n-th change carried.
  std::string sent_payload(std::size_t n) { return pos::canonical_json(*sent.at(n).find("payload")); }

  // How many more changes the hub refuses for their letter; each refusal takes one off, and at 0
  // the hub answers again.
  int refusals = 0;
  bool away = false;
  bool unreadable = false;
  std::vector<pos::JsonValue> sent;
  std::vector<std::string> letters;
};

TEST(OrderRoad, ATerminalSendsTheChangeToTheHubAndKeepsWhatTheHubAnswers) {
  TerminalWithHub till;
  const auto changed = till.submit("create", R"({"local_id":"o1","table":"T1"})");
  ASSERT_TRUE(changed) << changed.error().message;
  ASSERT_EQ(changed->size(), 1u);
  EXPECT_EQ(changed->front().status, "open");
  ASSERT_EQ(till.sent.size(), 1u);
  // Numbered as a till of its own would; the hub may give another letter.
  EXPECT_THAT(till.sent_payload(0), HasSubstr(R"("table_seq":1)"));
  EXPECT_THAT(till.sent_payload(0), HasSubstr(R"("waiter":"waiter")"));
  // The seven members of an event that travels to another device.
  std::vector<std::string> members;
  for (const auto& [key, value] : till.sent.at(0).members()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"aggregate_type", "event_id", "local_id", "operation", "payload",
                                               "payload_hash", "sequence_no"}));
  // The event is kept as handed over, and the order as the hub holds it.
  const auto rows = till.outbox();
  ASSERT_EQ(rows.size(), 1u);
  // Keeping the id under which the hub got the event ties the two together, and "done" rather than
  // "pending" leaves nothing for the sync to send again.
  EXPECT_EQ(std::get<0>(rows[0]), till.sent_text(0, "event_id"));
  EXPECT_EQ(std::get<1>(rows[0]), "done");
  const auto kept = till.service.load_order("o1");
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->table, "T1");
  EXPECT_THAT(till.seams.events->orders_changed_calls, ElementsAre(ElementsAre("o1")));
}

TEST(OrderRoad, KeepingTheHubsOrdersCountsTheChargeProblemsAgain) {
  TerminalWithHub till;
  // An empty list is a success with nothing kept, and the pages are not told of a change that did
  // not happen.
  EXPECT_THAT(till.service.keep_hub_orders({}), ::testing::Optional(IsEmpty()));
  EXPECT_THAT(till.seams.events->orders_changed_calls, IsEmpty());

  // Written past the service, so its count of charge problems does not know of the row yet. The
  // count of 1 after the create can only come from counting again.
  till.disk.on_database([](pos::Connection& db) {
    db.execute(
        "INSERT INTO rest_charge_check (invoice_local_id, order_local_id, copy_json, state, created_at) "
        "VALUES ('inv-1', 'o9', '[]', 'gap', '2026-12-27T18:00:00.000Z')");
  });
  ASSERT_TRUE(till.submit("create", R"({"local_id":"o1","table":"T1"})"));
  EXPECT_EQ(till.service.shared().charge_problems.load(), 1);
  // The terminal's own pages only: it has no devices of its own to tell.
  EXPECT_THAT(till.seams.events->orders_changed_calls, ElementsAre(ElementsAre("o1")));
  EXPECT_THAT(till.seams.publisher->calls, IsEmpty());
}

TEST(OrderRoad, AChangeTheHubMadeStaysMadeWhenItsAnswerCannotBeRead) {
  TerminalWithHub till;
  ASSERT_TRUE(till.submit("create", R"({"local_id":"o1","table":"T1"})"));
  // The first create was answered properly, so o1 is already held here and can serve as the answer
  // when the next reply is unreadable.
  till.unreadable = true;
  const pos::testing::LogCapture log;
  // The order this till holds, fetched again, answers the change.
  const auto changed = till.submit("update", R"({"local_id":"o1","ops":[{"op":"header","notes":"window"}]})");
  ASSERT_TRUE(changed) << changed.error().message;
  ASSERT_EQ(changed->size(), 1u);
  EXPECT_EQ(changed->front().local_id, "o1");
  EXPECT_THAT(log.lines(), Contains(HasSubstr("warning hub orders not kept")));
  // The till asks for the order again, as its own copy does not show the change the hub has made.
  EXPECT_THAT(till.seams.hub->refreshed, Contains(ElementsAre("o1")));

  // An order this till does not hold yet: the cashier is told it was made.
  EXPECT_EQ(till.submit("create", R"({"local_id":"o2","table":"T2"})"),
            std::unexpected(RestaurantError(ErrorCode::server,
                                            "The outlet hub made the change but its answer could "
                                            "not be read here: open the order again to see it")));
  // Each sent once and held as sent: a retry would make it a second time.
  ASSERT_EQ(till.outbox().size(), 3u);
  for (const auto& row : till.outbox()) EXPECT_EQ(std::get<1>(row), "done");
}

TEST(OrderRoad, ATerminalAsksTheHubForTheTableLetterAtMostThreeTimes) {
  // Traced by refusals: 1 asks for one letter and sends twice; 3 asks three times and sends four
  // times, the last with success; 4 also asks three times, and the fourth refusal goes back to the
  // cashier.
  for (const int refusals : {1, 3, 4}) {
    SCOPED_TRACE(refusals);
    TerminalWithHub till;
    till.refusals = refusals;
    const auto changed = till.submit("create", R"({"local_id":"o1","table":"T1"})");
    const int asked = std::min(refusals, 3);
    EXPECT_EQ(till.letters.size(), static_cast<std::size_t>(asked));
    if (refusals > 3) {
      EXPECT_EQ(changed, std::unexpected(RestaurantError(ErrorCode::conflict, kLetterRefusal)));
      // A change the hub refused is not stored here either, so it cannot be sent later.
      EXPECT_THAT(till.outbox(), IsEmpty());
      continue;
    }
    ASSERT_TRUE(changed) << changed.error().message;
    EXPECT_EQ(till.letters.front(), R"({"local_id":"o1","table":"T1"})");
    ASSERT_EQ(till.sent.size(), static_cast<std::size_t>(asked + 1));
    EXPECT_THAT(till.sent_payload(asked), HasSubstr(R"("table_seq":5)"));
    // A new letter changes the payload, so the event is built again under a new id instead of
    // reusing the refused one.
    EXPECT_NE(till.sent_text(0, "event_id"), till.sent_text(asked, "event_id"));
  }
}

TEST(OrderRoad, WithTheHubAwayATerminalStoresTheVeryEventItSent) {
  TerminalWithHub till;
  // With the hub away each submit is tried twice, so the three submits below fill `sent` in pairs:
  // 0 and 1, 2 and 3, 4 and 5.
  till.away = true;
  // Not known to be confirmed by the hub: nothing of its own.
  EXPECT_EQ(till.submit("update", R"({"local_id":"o1","ops":[]})").error().code, ErrorCode::permission);
  EXPECT_THAT(till.outbox(), IsEmpty());

  till.confirmed_on_hub();
  // Numbered from this terminal's own block already, it needs no new number.
  const auto changed = till.submit("create", R"({"local_id":"o1","table":"T2","table_seq":27})");
  ASSERT_TRUE(changed) << changed.error().message;
  auto rows = till.outbox();
  ASSERT_EQ(rows.size(), 1u);
  // Tried twice, then made here under the id built for the hub.
  EXPECT_EQ(till.sent_text(2, "event_id"), till.sent_text(3, "event_id"));
  EXPECT_EQ(std::get<0>(rows[0]), till.sent_text(3, "event_id"));
  EXPECT_EQ(std::get<1>(rows[0]), "pending");
  // The stored text equals the canonical text that was sent. An offline mark would change it,
  // which is why none is added on this road.
  EXPECT_EQ(std::get<3>(rows[0]), till.sent_payload(3));
  EXPECT_THAT(std::get<3>(rows[0]), Not(HasSubstr("offline")));
  EXPECT_EQ(till.disk.app().current_sync_status().pending, 1);

  // Renumbered from this terminal's own block, the event is made again.
  const auto second = till.submit("create", R"({"local_id":"o2","table":"T1"})");
  ASSERT_TRUE(second) << second.error().message;
  rows = till.outbox();
  ASSERT_EQ(rows.size(), 2u);
  // First sent with the number a till of its own would give, 1. Only when the hub cannot be
  // reached does the terminal move to its own block.
  EXPECT_THAT(till.sent_payload(5), HasSubstr(R"("table_seq":1)"));
  EXPECT_NE(std::get<0>(rows[1]), till.sent_text(5, "event_id"));
  // 27 again although o1 has it already: o1 sits on T2 and o2 on T1, and numbers are given for
  // each table separately.
  EXPECT_THAT(std::get<3>(rows[1]), HasSubstr(R"("table_seq":27)"));
}

TEST(OrderRoad, ATerminalRoutesAChangeByWhatStillWaitsForTheSameOrder) {
  // The three payloads stand for three kinds of change: notes leave the charges alone, an added
  // line alters them, and a close ends the order. Only the first may be made here while earlier
  // changes still wait.
  const std::string notes = R"({"local_id":"o1","ops":[{"op":"header","notes":"x"}]})";
  const std::string add = R"({"local_id":"o1","ops":[{"op":"add","line_id":"l1","item_code":"BURGER","qty":"1"}]})";
  const std::string close = R"({"local_id":"o1"})";
  const std::string earlier_first =
      "Earlier changes to this order have not reached the outlet hub yet: they go first. Try again in a moment";
  // The hub's own reason is added in brackets after trimming, so " Bad tax " becomes "(the hub
  // said: Bad tax)"; a reason of blanks only adds nothing.
  const std::string refused_earlier =
      "The outlet hub refused an earlier change to this order: nothing more is added to it or sent to the kitchen "
      "from this device until a manager deals with it under Sync problems";
  // `queued` is what the attempt to send the waiting changes reports, and it alone picks the road.
  // With the hub away even a close is made here; if the attempt itself fails, not even notes are
  // made and its error is passed on.
  const struct {
    const char* name;
    Result<QueuedChangesSent> queued;
    std::string operation;
    std::string payload;
    // Empty: made; "hub": sent to the hub; else the refusal.
    std::string outcome;
  } cases[] = {
      {"all delivered", QueuedChangesSent{}, "update", notes, "hub"},
      {"still waiting, notes", QueuedChangesSent{.hub_away = false, .waiting = true, .refused = {}}, "update", notes,
       ""},
      {"still waiting, close", QueuedChangesSent{.hub_away = false, .waiting = true, .refused = {}}, "close", close,
       earlier_first},
      {"still waiting, charged", QueuedChangesSent{.hub_away = false, .waiting = true, .refused = {}}, "update", add,
       earlier_first},
      {"refused, close", QueuedChangesSent{.hub_away = false, .waiting = true, .refused = " Bad tax "}, "close", close,
       refused_earlier + " (the hub said: Bad tax)"},
      {"refused blank, close", QueuedChangesSent{.hub_away = false, .waiting = true, .refused = "  "}, "close", close,
       refused_earlier},
      {"refused, notes", QueuedChangesSent{.hub_away = false, .waiting = true, .refused = "Bad tax"}, "update", notes,
       ""},
      {"hub away", QueuedChangesSent{.hub_away = true, .waiting = true, .refused = {}}, "close", close, ""},
      {"push failed", std::unexpected(RestaurantError(ErrorCode::internal, "database error: busy")), "update", notes,
       "database error: busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalWithHub till;
    till.confirmed_on_hub();
    // The create is made while the hub is away, so o1 exists here with an event still pending. The
    // hub then comes back before the change under test.
    till.away = true;
    ASSERT_TRUE(till.submit("create", R"({"local_id":"o1","table":"T1"})"));
    till.away = false;
    // Counted after the create, whose own attempts are in `sent` already; only the differences
    // from here on matter.
    const std::size_t sent_before = till.sent.size();
    const std::size_t queued_before = till.outbox().size();

    till.seams.hub->queued_answer = c.queued;
    const auto changed = till.submit(c.operation, c.payload);
    // The waiting changes are tried exactly once, and for this order alone, before the new change
    // is routed.
    ASSERT_EQ(till.seams.hub->queued_sent.size(), 1u);
    EXPECT_EQ(till.seams.hub->queued_sent[0].documents, (std::vector<ChainEntry>{{"Tovira Order", "o1", true}}));
    if (c.outcome == "hub") {
      ASSERT_TRUE(changed) << changed.error().message;
      EXPECT_EQ(till.sent.size(), sent_before + 1);
    } else if (c.outcome.empty()) {
      ASSERT_TRUE(changed) << changed.error().message;
      // Made here without trying the hub, also in the case where the hub is away: the attempt to
      // send the queue has already shown that.
      EXPECT_EQ(till.sent.size(), sent_before);
      EXPECT_EQ(till.outbox().size(), queued_before + 1);
    } else {
      ASSERT_FALSE(changed);
      EXPECT_EQ(changed.error().message, c.outcome);
      EXPECT_EQ(till.outbox().size(), queued_before);
    }
  }
}

// The answer comes in two shapes: an object with `orders` and `newKots` in either order, or an
// array with the orders first and the tickets second. Tickets may be left out, orders may not, and
// unknown members are ignored.
TEST(HubApplied, ReadsTheOrdersAndTicketsOfTheHubsAnswer) {
  struct Case {
    std::string json;
    std::optional<std::size_t> orders;  // none: refused
    std::vector<std::string> kots = {};
  };
  // The ticket record a hub of the previous build sends in place of its id.
  const std::string kot = R"({"local_id":"k1","station":"Grill","status":"open"})";
  // `[[]]` is an array answer with an empty order list and no tickets, so it is read; `[]` lacks
  // even the orders and is refused. A ticket given as a record counts by its local_id, and one
  // without it spoils the whole answer.
  const Case cases[] = {
      {R"({"orders":[],"newKots":[],"more":1})", 0},
      {R"({"orders":[]})", 0},  // no new tickets
      {"[[]]", 0},
      {R"({"newKots":["k1","k2"],"orders":[]})", 0, {"k1", "k2"}},
      {R"([[],["k1"]])", 0, {"k1"}},
      {fmt::format(R"({{"newKots":[{}],"orders":[]}})", kot), 0, {"k1"}},
      {fmt::format(R"([[],[{}]])", kot), 0, {"k1"}},
      {R"({"orders":[],"newKots":[5]})", std::nullopt},
      {R"({"orders":[],"newKots":[{"station":"Grill"}]})", std::nullopt},
      {R"({"newKots":[]})", std::nullopt},
      {R"({"orders":{},"newKots":[]})", std::nullopt},
      {R"({"orders":[],"newKots":{}})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto applied = read_hub_applied(json(c.json));
    // ASSERT, because the lines after it read both optionals and would be meaningless if one had a
    // value and the other had not.
    ASSERT_EQ(applied.has_value(), c.orders.has_value()) << c.json;
    if (!applied) continue;
    EXPECT_EQ(applied->orders.size(), *c.orders) << c.json;
    EXPECT_EQ(applied->new_kots, c.kots) << c.json;
  }
  EXPECT_THAT(read_hub_applied(json(R"({"newKots":[]})")).error().text(), HasSubstr("missing field `orders`"));
}

// With several orders the first in the list is taken, which for a result of more than one order
// makes their sequence matter.
TEST(FirstOrderOfResult, NoOrderIsAnInternalError) {
  EXPECT_EQ(first_order_of_result({}), std::unexpected(RestaurantError(ErrorCode::internal, "no order")));
  OrderRecord first;
  first.local_id = "o1";
  OrderRecord second;
  second.local_id = "o2";
  EXPECT_EQ(first_order_of_result({first, second}).value().local_id, "o1");
}

// Each of the three members is left out when empty, so an override with nothing in it becomes `{}`
// rather than an object of blank fields.
TEST(HoldOverrideDetail, LeavesOutWhatIsNotGiven) {
  EXPECT_EQ(pos::write_json(hold_override_detail({{"d1", "d2"}, "boss", "late"})),
            R"({"approved_by":"boss","devices":["d1","d2"],"reason":"late"})");
  EXPECT_EQ(pos::write_json(hold_override_detail({{}, "", ""})), "{}");
}

}  // namespace
}  // namespace restaurant
