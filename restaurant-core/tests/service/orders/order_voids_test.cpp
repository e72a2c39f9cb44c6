#include "restaurant-core/src/service/orders/order_voids.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The service starts with this instant, so expected audit times are derived from it, and a kept
// approval is expected to expire 600 s later, at 19:15.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 19h + 5min;

// Two places for the currency: 1 x 4 and 1.50 x 4.50 are "4.00" and "6.75".
constexpr std::string_view kCreate =
    R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1","rate":"4"},)"
    R"({"line_id":"f1","item_code":"FRIES","qty":"1.50","rate":"4.50"},)"
    R"({"line_id":"b2","item_code":"BURGER","qty":"2","rate":"4"}]})";

// A till of `role` on a real database file, its cashier "waiter" acting, the
// manager "boss" with the PIN 4321.
struct Till {
  explicit Till(std::string_view role = "standalone") {
    disk.on_database([&](pos::Connection& db) {
      // The PIN requirement is switched off for the outlet, so a void that names no manager
      // passes. Where these tests see a refusal over a PIN, it comes from approved_by in the
      // payload.
      testing::cache_outlet_profile(
          db, testing::outlet_profile_json("Main Street POS", 2,
                                           R"("restaurant":{"enabled":true,"void_requires_manager_pin":false})"));
      testing::register_device(db, "T1-", "T1", role);
      // An UPDATE that matches no row changes nothing and reports no error, so this has to follow
      // register_device.
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      // Both dishes belong to one station, which is why firing o1 gives a single ticket and a void
      // of two lines a single slip. The printer name has to match the printer kept below.
      testing::put_master(db, "kitchen_station", "grill",
                          R"({"name":"grill","items":["BURGER","FRIES"],"printer_name":"Grill"})");
      const std::vector<PrinterConfig> printers = {testing::network_printer_at("Grill", "192.168.1.50")};
      testing::keep_printers(db, printers);
      testing::put_master(db, "restaurant_table", "T1", R"({"name":"T1","seats":4})");
      testing::add_cashier(db, "waiter");
      testing::add_cashier(db, "boss", R"(["Restaurant Manager"])");
    });
    // void_order is given no user, so the actor expected in the audit rows is this one. The waiter
    // is not the manager, and boss therefore has to be named and proven.
    seams.acting_user->answer = std::optional<std::string>("waiter");
    seams.approvals->add("boss", "4321", "The Boss");
    if (role == "terminal") seams.hub->role = pos::DeviceRole::terminal;
    if (role == "hub") seams.hub->role = pos::DeviceRole::hub;
  }

  // o1 created and sent to the kitchen, its one ticket printed on Grill, so
  // that a void cancels its lines and sends void tickets.
  void fired_order() {
    EXPECT_TRUE(service.submit_order_event({"create", json(kCreate), {}}, std::string("waiter")));
    const auto fired = service.fire_order(std::string("waiter"), json(R"({"local_id":"o1"})"));
    // The chain stops at the first false part: kots is read only after a successful fire, and
    // front() only when there is exactly one ticket.
    EXPECT_TRUE(fired && fired->kots.size() == 1 && fired->kots.front().print_count == 1);
  }

  // The items named by each void slip printed, in order.
  std::vector<std::vector<std::size_t>> void_slips() {
    std::vector<std::vector<std::size_t>> out;
    for (const auto& printed : seams.printers->printed) {
      const std::string bytes(printed.job.begin(), printed.job.end());
      // The ticket printed by the fire is among the jobs too; only jobs with this heading count as
      // void slips.
      if (bytes.find("VOID - STOP, DO NOT PREPARE") == std::string::npos) continue;
      // One count per dish, BURGER first and FRIES second: a slip for b1 and f1 gives {1, 1}, one
      // for b2 alone gives {1, 0}.
      std::vector<std::size_t> counts;
      for (const std::string_view item : {"BURGER", "FRIES"}) {
        std::size_t n = 0;
        // The next search starts one byte past the last hit; starting on the hit itself would find
        // it again without end.
        for (auto at = bytes.find(item); at != std::string::npos; at = bytes.find(item, at + 1)) ++n;
        counts.push_back(n);
      }
      out.push_back(std::move(counts));
    }
    return out;
  }

  // An empty pin means that none was typed, so a void naming a manager then depends on an approval
  // kept earlier.
  Result<OrderRecord> void_order(std::string_view payload, std::string_view pin = "") {
    return service.void_order(json(payload), pin);
  }

  // Entity, actor, time and detail of each "order_voided" row, in order.
  using Row = std::tuple<std::string, std::optional<std::string>, std::string, std::string>;
  std::vector<Row> day_report_rows() {
    std::vector<Row> rows;
    disk.on_database([&](pos::Connection& db) {
      // Voids in one test share the same created_at, so only the id tells which was recorded
      // first.
      rows = db.query<std::string, std::optional<std::string>, std::string, std::string>(
          "SELECT entity_type || ' ' || entity_id, actor, created_at, detail_json FROM audit_event "
          "WHERE event_type = 'order_voided' ORDER BY id");
    });
    return rows;
  }

  // An unknown line id gives an empty text, so the comparison in the test fails instead of the
  // lookup.
  std::string line_status(const OrderRecord& order, std::string_view line_id) {
    for (const OrderLineRecord& line : order.lines) {
      if (line.line_id == line_id) return line.status;
    }
    return "";
  }

  // The two references below point into disk. Members are initialised in the order of their
  // declaration, so disk has to stay ahead of them.
  testing::ServiceOnDisk disk{kNow};
  RestaurantService& service = disk.service();
  testing::ServiceStandIns& seams = disk.stand_ins;
};

TEST(VoidOrder, RecordsWhatEachVoidCancelledForTheDayReportAndSendsItsVoidTickets) {
  Till till;
  till.fired_order();

  // b1 is 1 x 4 = 4.00 and f1 is 1.50 x 4.50 = 6.75, so the row must show 10.75 for a quantity of
  // 1 + 1.50 = 2.5.
  const auto two = till.void_order(R"({"local_id":"o1","line_ids":["b1","f1"],"reason":"cold"})");
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(till.line_status(*two, "f1"), "cancelled");
  // Lines already cancelled are not voided twice: nothing is recorded.
  ASSERT_TRUE(till.void_order(R"({"local_id":"o1","line_ids":["f1"],"reason":"cold"})"));
  // The whole order counts only the line still open.
  const auto whole = till.void_order(R"({"local_id":"o1","reason":"guest left"})");
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->status, "void");

  const std::string at = pos::format_utc_millis(kNow);
  // Three voids succeeded but two rows are expected: the repeat for f1 left none. The second row
  // holds b2 alone, 2 x 4 = 8.00, and still says whole_order because the payload named no lines
  // and the order ended up void.
  EXPECT_THAT(
      till.day_report_rows(),
      ElementsAre(
          Till::Row{"Tovira Order o1", "waiter", at,
                    R"({"amount":"10.75","approved_by":null,"lines":2,"order":"o1","qty":"2.5","whole_order":false})"},
          Till::Row{"Tovira Order o1", "waiter", at,
                    R"({"amount":"8.00","approved_by":null,"lines":1,"order":"o1","qty":"2","whole_order":true})"}));
  // The repeated void printed nothing either, so there are two slips and not three.
  EXPECT_EQ(till.void_slips(), (std::vector<std::vector<std::size_t>>{{1, 1}, {1, 0}}));
}

TEST(VoidOrder, OffATerminalTheNamedManagerIsProvenByTheirPinOnThisTill) {
  struct Case {
    const char* role;
    const char* pin;
    // Empty where the void must go through; otherwise the exact error expected.
    std::optional<RestaurantError> refusal;
  };
  const Case cases[] = {
      {"standalone", "4321", std::nullopt},
      {"hub", "4321", std::nullopt},
      {"standalone", "9999", RestaurantError(ErrorCode::auth, "Wrong PIN")},
      // Without a PIN, and with no approval this till kept for the manager.
      {"hub", "",
       RestaurantError(ErrorCode::permission, "boss was not approved on this till: the manager enters the PIN")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} pin {}", c.role, c.pin));
    // A new till for each case, so that no approval, audit row or cancelled line carries over from
    // the one before.
    Till till(c.role);
    till.fired_order();
    // The manager's name is padded with blanks on purpose; the line and the audit row must both
    // hold plain "boss".
    const auto voided =
        till.void_order(R"({"local_id":"o1","line_ids":["b1"],"approved_by":" boss ","reason":"cold"})", c.pin);
    // Holds for the refused cases as well: these roles decide on the spot and never ask the hub.
    EXPECT_THAT(till.seams.hub->calls, IsEmpty());
    if (c.refusal) {
      EXPECT_EQ(voided, std::unexpected(*c.refusal));
      // A refusal must leave no trace: the line stays as the fire left it, and no row reaches the
      // day report.
      EXPECT_EQ(till.line_status(*till.service.order_by_local_id("o1"), "b1"), "sent");
      EXPECT_THAT(till.day_report_rows(), IsEmpty());
      continue;
    }
    ASSERT_TRUE(voided) << voided.error().message;
    // Index 0 is b1, the first line of kCreate.
    EXPECT_EQ(voided->lines.at(0).approved_by, "boss");
    const auto rows = till.day_report_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_THAT(std::get<3>(rows[0]), HasSubstr(R"("approved_by":"boss")"));
  }
}

// The manager types the PIN for the cashier's void; the till keeps that
// approval for one change naming the manager, spent in the void's write.
TEST(VoidOrder, AManagersPinCheckedForAnotherCashierApprovesOneVoid) {
  const RestaurantError not_approved(ErrorCode::permission,
                                     "boss was not approved on this till: the manager enters the PIN");
  for (const char* role : {"standalone", "hub"}) {
    SCOPED_TRACE(role);
    Till till(role);
    till.fired_order();
    constexpr std::string_view kVoidB1 = R"({"local_id":"o1","line_ids":["b1"],"approved_by":"boss","reason":"cold"})";
    // Neither a PIN nor a kept approval is there yet. The same payload passes further down, so the
    // approval alone makes the difference.
    EXPECT_EQ(till.void_order(kVoidB1), std::unexpected(not_approved));

    // The PIN is checked apart from the void, which itself is sent without one; the approval kept
    // here links the two.
    ASSERT_TRUE(till.service.verify_manager_pin("boss", "4321"));
    // A void that fails gives the approval back.
    EXPECT_EQ(
        till.void_order(R"({"local_id":"o1","line_ids":["zz"],"approved_by":"boss","reason":"cold"})").error().code,
        ErrorCode::not_found);
    const auto voided = till.void_order(kVoidB1);
    ASSERT_TRUE(voided) << voided.error().message;
    EXPECT_EQ(till.line_status(*voided, "b1"), "cancelled");
    EXPECT_EQ(voided->lines.at(0).approved_by, "boss");
    // b2 is still open, so this refusal can only mean that the approval was used up by b1.
    EXPECT_EQ(till.void_order(R"({"local_id":"o1","line_ids":["b2"],"approved_by":"boss","reason":"cold"})"),
              std::unexpected(not_approved));
    std::vector<std::tuple<std::string, std::optional<std::string>>> approvals;
    till.disk.on_database([&](pos::Connection& db) {
      approvals = db.query<std::string, std::optional<std::string>>(
          "SELECT approver || ' ' || device_id || ' ' || expires_at, used_for FROM rest_hub_approval");
    });
    // The spent approval stays as a row marked with what it was used for. A single row also shows
    // that the failed void of "zz" added none.
    EXPECT_EQ(approvals,
              (std::vector<std::tuple<std::string, std::optional<std::string>>>{
                  {fmt::format("boss {} {}", till.disk.device_id(), pos::format_utc_millis(kNow + 600s)), "void o1"}}));
    EXPECT_THAT(till.seams.hub->calls, IsEmpty());
  }
}

TEST(VoidOrder, TwoVoidsRacingForOneApprovalLetExactlyOneThrough) {
  Till till;
  // The scheduler decides how the two threads interleave, so the race is repeated to meet
  // different orders of events.
  for (int round = 0; round < 100; ++round) {
    const std::string order = fmt::format("r{}", round);
    ASSERT_TRUE(till.service.submit_order_event(
        {"create",
         json(fmt::format(R"({{"local_id":"{}","table":"T1","items":[)"
                          R"({{"line_id":"a","item_code":"BURGER","qty":"1","rate":"4"}},)"
                          R"({{"line_id":"b","item_code":"BURGER","qty":"1","rate":"4"}}]}})",
                          order)),
         {}},
        std::string("waiter")));
    ASSERT_TRUE(till.service.fire_order(std::string("waiter"), json(fmt::format(R"({{"local_id":"{}"}})", order))));
    // Exactly one approval per round, kept before either thread starts; both voids compete for it.
    ASSERT_TRUE(till.service.verify_manager_pin("boss", "4321"));
    // The slots start empty and each thread fills only its own, so the array needs no lock.
    std::optional<Result<OrderRecord>> voids[2];
    {
      // A jthread joins when it is destroyed, so the closing brace of this block waits for both
      // threads. Reading voids inside the block would race with them.
      std::jthread first([&] {
        voids[0] = till.void_order(
            fmt::format(R"({{"local_id":"{}","line_ids":["a"],"approved_by":"boss","reason":"cold"}})", order));
      });
      // This thread voids a different line. With the same one, the loser could find it already
      // cancelled instead of lacking an approval.
      std::jthread second([&] {
        voids[1] = till.void_order(
            fmt::format(R"({{"local_id":"{}","line_ids":["b"],"approved_by":"boss","reason":"cold"}})", order));
      });
    }
    const int passed = (voids[0]->has_value() ? 1 : 0) + (voids[1]->has_value() ? 1 : 0);
    ASSERT_EQ(passed, 1) << "round " << round << ": " << (voids[0]->has_value() ? "" : voids[0]->error().message)
                         << " / " << (voids[1]->has_value() ? "" : voids[1]->error().message);
    const Result<OrderRecord>& refused = voids[0]->has_value() ? *voids[1] : *voids[0];
    // The loser must be turned away for want of an approval, not by a busy database or another
    // error that the race might cause.
    EXPECT_EQ(refused.error().code, ErrorCode::permission);
    // Unvoided and table free again for the next round.
    ASSERT_TRUE(till.service.submit_order_event(
        {"void", json(fmt::format(R"({{"local_id":"{}","reason":"done"}})", order)), {}}, std::string("waiter")));
  }
}

// A terminal whose hub takes order changes unless it is told to refuse them.
struct TerminalWithHub : Till {
  TerminalWithHub() : Till("terminal") {
    seams.hub->connected = true;
    // The handler keeps a pointer to this object, so the till must not be moved once it is built.
    seams.hub->extension_handler = [this](std::string_view, std::string_view request,
                                          const pos::JsonValue& arguments) -> pos::Result<pos::JsonValue> {
      if (request != "order_event") return std::unexpected(pos::CoreError::validation("unexpected"));
      // Recorded before the refusal is considered, so sent counts refused voids too.
      sent.push_back(pos::canonical_json(*arguments.find("event")->find("payload")));
      // The error crosses the hub link as a core error, and the test expects the service to turn
      // it back into an equal restaurant error.
      if (refusal) return std::unexpected(core_error_from_restaurant(*refusal));
      // The answer is the same voided o1 whatever the payload asks, with an empty newKots since
      // there is nothing to print.
      OrderRecord kept;
      kept.local_id = "o1";
      kept.status = "void";
      kept.source = "pos";
      kept.order_type = "dine_in";
      pos::JsonValue orders = pos::JsonValue::array();
      orders.push_back(*kept.to_value());
      pos::JsonValue answer = pos::JsonValue::object();
      answer.set("orders", std::move(orders));
      answer.set("newKots", pos::JsonValue::array());
      return answer;
    };
  }

  // While set, each order_event is answered with this error; resetting it lets the next one
  // through.
  std::optional<RestaurantError> refusal;
  std::vector<std::string> sent;
};

TEST(VoidOrder, OnATerminalEachVoidANamedManagerApprovesNeedsTheHubsCheckOfTheirPin) {
  constexpr std::string_view kApproved = R"({"local_id":"o1","approved_by":"boss","reason":"guest left"})";
  const auto must_check = std::unexpected(RestaurantError(ErrorCode::permission, kHubMustCheckVoidPin));
  // o1 is never created on this till; it is known only from the hub's answer.
  TerminalWithHub till;
  // The PIN is right by this till's own records and still does not count here: a terminal wants
  // the hub's check, and the void stops before anything is sent.
  EXPECT_EQ(till.void_order(kApproved, "4321"), must_check);
  EXPECT_THAT(till.sent, IsEmpty());

  // A void the hub refuses leaves the approval for another try.
  till.service.hub_approvals().keep({"tok-1", "boss", "The Boss"}, kNow);
  till.refusal = RestaurantError(ErrorCode::validation, "Refused by the hub");
  // No PIN is passed from here on; the approval kept under tok-1 stands in for it.
  EXPECT_EQ(till.void_order(kApproved), std::unexpected(*till.refusal));
  till.refusal.reset();
  const auto voided = till.void_order(kApproved);
  ASSERT_TRUE(voided) << voided.error().message;
  EXPECT_EQ(voided->status, "void");
  // One refused try and one accepted, both paid for by the same approval.
  ASSERT_EQ(till.sent.size(), 2u);
  EXPECT_THAT(till.sent.back(), HasSubstr(R"("approved_by":"boss")"));

  // The approval served that void; the next one goes nowhere without another.
  EXPECT_EQ(till.void_order(kApproved), must_check);
  EXPECT_EQ(till.sent.size(), 2u);
  EXPECT_THAT(till.seams.approvals->calls, IsEmpty());

  // A void no manager approves needs no approval.
  EXPECT_TRUE(till.void_order(R"({"local_id":"o1","approved_by":"  ","reason":"guest left"})"));
  // A name made of blanks counts as no manager, so this void reached the hub without an approval.
  EXPECT_EQ(till.sent.size(), 3u);
}

TEST(VoidOrder, AFailedDayReportRecordIsLoggedAndTheVoidStands) {
  Till till;
  till.fired_order();
  // Dropped only after the order was fired, so that the void's own audit row is the write that
  // fails.
  till.disk.on_database([](pos::Connection& db) { db.execute("DROP TABLE audit_event"); });
  // Has to exist before the void, whose warning it collects.
  const pos::testing::LogCapture logs;
  const auto voided = till.void_order(R"({"local_id":"o1","reason":"guest left"})");
  ASSERT_TRUE(voided) << voided.error().message;
  EXPECT_EQ(voided->status, "void");
  EXPECT_THAT(logs.lines(), Contains(HasSubstr("warning void not recorded for the day report: database error:")));
}

TEST(VoidSums, TextsThatAreNotDecimalsAddNothingButTheLineStillCounts) {
  const auto line = [](std::string qty, std::string amount) {
    OrderLineRecord record;
    record.qty = std::move(qty);
    record.amount = std::move(amount);
    return record;
  };
  OrderRecord after;
  after.local_id = "o1";
  after.status = "open";
  // Each case sums its lines into one detail. In the second, "many" and "n/a" add nothing, yet
  // lines is 2, with qty 2 and amount 4.500. The amount keeps its written places while the
  // quantity drops trailing zeros: 2.000 becomes 2, and 1 + 1.50 becomes 2.5. With nothing to add,
  // both sums are "0".
  const struct {
    std::vector<OrderLineRecord> lines;
    const char* detail;
  } cases[] = {
      {{line("1", "4.00"), line("1.50", "6.75")},
       R"({"amount":"10.75","approved_by":"boss","lines":2,"order":"o1","qty":"2.5","whole_order":false})"},
      {{line("2.000", "4.500"), line("many", "n/a")},
       R"({"amount":"4.500","approved_by":"boss","lines":2,"order":"o1","qty":"2","whole_order":false})"},
      {{line("", "")}, R"({"amount":"0","approved_by":"boss","lines":1,"order":"o1","qty":"0","whole_order":false})"},
  };
  for (const auto& c : cases) {
    // The order passed in is still open, and whole_order is expected to be false in each case.
    const auto detail = order_voided_detail(after, c.lines, std::string("boss"));
    ASSERT_TRUE(detail) << detail.error().message;
    EXPECT_EQ(pos::write_json(*detail), c.detail);
  }
}

}  // namespace
}  // namespace restaurant
