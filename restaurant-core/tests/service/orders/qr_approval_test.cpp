// Approving QR orders on a deciding till on disk: a new order for the table
// or the dishes added to an open one, menu prices over the guest's rates,
// approvals run again after a failed write, a failed fire, and a terminal
// asking its hub.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-core/tests/support/qr_till.hpp"

namespace restaurant {
namespace {

using pos::testing::json;
using testing::kNow;
using testing::QrTill;

// Tea has a menu price of 3; juice has none and keeps the guest's rate.
std::string request_json(std::string_view name, std::int64_t no, std::string_view table = " T4 ") {
  // The guest's 9 for tea differs from the menu's 3 so that a test can tell which rate was used.
  // The default table is padded with blanks, while the order it opens must name plain "T4".
  return fmt::format(
      R"({{"name":"{}","kind":"order","status":"pending","request_no":{},"table":"{}","table_label":"Table 4",)"
      R"("guest_name":"","guest_phone":"0790000000","lines":[)"
      R"({{"line_no":1,"item_code":"TEA","item_name":"Tea","qty":"2","rate":"9","amount":"18"}},)"
      R"({{"line_no":2,"item_code":"JUICE","item_name":"Juice","qty":"1","rate":"4.5","amount":"4.5"}}]}})",
      name, no, table);
}

// Each test starts with its own till holding two pending requests, R as number 12 and S as number
// 13, both for table T4 and the same two dishes. The helpers approve a request and then read the
// database directly, so a test compares what the service answered with what it wrote.
class QrApproval : public ::testing::Test {
 protected:
  QrApproval() {
    till.on_database([](pos::Connection& db) {
      // max_qty is the limit behind the refusal of a quantity of 6 further down.
      testing::cache_outlet_profile(
          db, testing::priced_profile_json(R"({"enabled":true,"pricing":{"default_price_list":"Standard"},)"
                                           R"("qr":{"enabled":true,"accepting":true,"max_qty":5}})"));
      testing::put_item(db, "TEA");
      testing::put_item(db, "JUICE");
      // Only tea gets a price, stored as 3000 and shown on the order as 3.000. Juice has none, so
      // its rate has to come from the request.
      testing::put_item_price(db, "IP-TEA", "TEA", std::nullopt, 3000);
      // One station makes both dishes, so an approval that fires prints one ticket.
      testing::put_master(db, "kitchen_station", "kitchen",
                          R"({"name":"kitchen","items":["TEA","JUICE"],"printer_name":"Kitchen"})");
      const std::vector<PrinterConfig> printers = {testing::network_printer_at("Kitchen", "192.168.1.50")};
      testing::keep_printers(db, printers);
      for (const char* table : {"T4", "T5"}) {
        testing::put_master(db, "restaurant_table", table, fmt::format(R"({{"name":"{}","seats":4}})", table));
      }
      testing::add_cashier(db, "mgr1");
      for (const auto& [name, no] : {std::pair{"R", 12}, {"S", 13}}) {
        // ASSERT_TRUE returns from the function around it, which a constructor does not allow.
        // Inside the lambda it ends only the lambda, so a failure here is reported while the
        // constructor carries on.
        ASSERT_TRUE(store_qr_record(db, json(request_json(name, no)), kNow).value());
      }
    });
  }

  // Approves on this till directly, whereas the tests about roles and the line cap call
  // qr_approve. The user is padded with blanks to show where the name is trimmed. Input that
  // cannot be read makes value() throw, so cases belong here only if the service itself is to
  // judge them.
  Result<QrApproveResult> approve(std::string_view input) {
    const pos::testing::LogCapture quiet;
    return till.service->approve_qr_request(read_qr_approve_input(json(input)).value(), std::string(" mgr1 "));
  }

  // Operation and payload of each outbox event of `kind`, in order.
  std::vector<std::tuple<std::string, std::string>> events(std::string_view kind) {
    std::vector<std::tuple<std::string, std::string>> rows;
    till.on_database([&](pos::Connection& db) {
      // sequence_no gives the order in which the events were queued, and the tests rely on it when
      // they index into the result.
      rows = db.query<std::string, std::string>(
          "SELECT operation, payload_json FROM sync_outbox WHERE aggregate_type = ?1 ORDER BY sequence_no", kind);
    });
    return rows;
  }

  std::vector<std::string> orders() {
    std::vector<std::string> ids;
    till.on_database([&](pos::Connection& db) {
      for (auto& [id] : db.query<std::string>("SELECT local_id FROM rest_order ORDER BY local_id")) ids.push_back(id);
    });
    return ids;
  }

  // Runs plain SQL against the till's database; the tests use it to add and drop triggers that
  // make one chosen write fail.
  void exec(std::string_view sql) {
    till.on_database([&](pos::Connection& db) { db.execute_batch(std::string(sql)); });
  }

  QrTill till;
};

std::vector<std::string> line_ids(const OrderRecord& order) {
  std::vector<std::string> ids;
  for (const OrderLineRecord& line : order.lines) ids.push_back(line.line_id);
  return ids;
}

TEST_F(QrApproval, OpensTheTablesOrderAtMenuPricesRecordsTheDecisionAndFires) {
  const auto approved = approve(R"({"request":"R","covers":0,"lines":[{"lineNo":1,"qty":" 3 "}]})");
  ASSERT_TRUE(approved) << approved.error().message;
  const OrderRecord& order = approved->order;
  EXPECT_EQ(order.local_id, "qr-R");
  EXPECT_EQ(order.table, "T4");
  // Covers of 0 in the input become 1; the request for U below shows that a given 4 is kept.
  EXPECT_EQ(order.covers, 1);
  EXPECT_EQ(order.qr_request, "R");
  // The guest left the name empty, which must be stored as no name, not as an empty one.
  EXPECT_EQ(order.customer_name, std::nullopt);
  EXPECT_EQ(order.customer_phone, "0790000000");
  ASSERT_EQ(line_ids(order), (std::vector<std::string>{"qr-R-1", "qr-R-2"}));
  EXPECT_EQ(order.lines[0].qty, "3");
  EXPECT_EQ(order.lines[0].rate, "3.000");  // the menu's, not the guest's 9
  EXPECT_EQ(order.lines[1].rate, "4.500");
  // A line that is no longer "new" has been sent to the kitchen.
  for (const OrderLineRecord& line : order.lines) EXPECT_NE(line.status, "new") << line.line_id;
  EXPECT_EQ(approved->printed.size(), 1u);
  EXPECT_EQ(approved->fire_error, std::nullopt);
  EXPECT_EQ(approved->request.status, "approved");
  EXPECT_EQ(approved->request.order_local_id, "qr-R");
  EXPECT_TRUE(approved->request.pending_sync);
  EXPECT_GE(till.status->qr, 1);

  const auto decisions = events("Tovira QR Request");
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(std::get<0>(decisions[0]), "approve");
  // The expected text goes through canonical_json as well, so key order and spacing cannot make
  // the comparison fail. The decision lists the final quantities, 3 and 1, and keeps decided_by
  // with its blanks.
  EXPECT_EQ(std::get<1>(decisions[0]),
            pos::canonical_json(json(
                R"({"local_id":"R","order_local_id":"qr-R","line_ids":["qr-R-1","qr-R-2"],)"
                R"("lines":[{"line_no":1,"line_id":"qr-R-1","qty":"3"},{"line_no":2,"line_id":"qr-R-2","qty":"1"}],)"
                R"("decided_by":" mgr1 ","decided_at":"2026-12-02T12:00:00.000Z"})")));
  std::vector<std::string> operations;
  for (const auto& [operation, payload] : events("Tovira Order")) operations.push_back(operation);
  // The fire, then the tickets marked printed.
  EXPECT_EQ(operations, (std::vector<std::string>{"create", "fire", "update"}));

  // The request is already decided, so a second approval is a conflict. The message gives the
  // number guests see, 12, and the user without the blanks.
  EXPECT_EQ(approve(R"({"request":"R"})"),
            std::unexpected(RestaurantError::conflict("QR order #12 is already approved by mgr1")));
  // U is for T5 because the order just opened from R holds T4.
  till.on_database(
      [](pos::Connection& db) { ASSERT_TRUE(store_qr_record(db, json(request_json("U", 15, "T5")), kNow).value()); });
  const auto four = approve(R"({"request":"U","covers":4})");
  ASSERT_TRUE(four) << four.error().message;
  EXPECT_EQ(four->order.covers, 4);
}

TEST_F(QrApproval, AddsToAnOpenOrderOfTheTableOnlyTheDishesItLacks) {
  // o4 already has a line with the id qr-S-1, the one the approval of S gives its first dish. Only
  // qr-S-2 is then left to add.
  ASSERT_TRUE(till.service->submit_order_event(
      {"create",
       json(R"({"local_id":"o4","table":"T4","items":[{"line_id":"qr-S-1","item_code":"TEA","qty":"2","rate":"3"}]})"),
       {}},
      std::string("mgr1")));
  // An open order at another table, there to be refused as a target for S.
  ASSERT_TRUE(till.service->submit_order_event(
      {"create",
       json(R"({"local_id":"o5","table":"T5","items":[{"line_id":"x","item_code":"TEA","qty":"1","rate":"3"}]})"),
       {}},
      std::string("mgr1")));
  const RestaurantError elsewhere(ErrorCode::validation, "Choose an open order of table Table 4");
  // The order exists and is open, so the table alone rules it out; an order that does not exist
  // gets not_found instead.
  EXPECT_EQ(approve(R"({"request":"S","targetOrder":"o5"})"), std::unexpected(elsewhere));
  EXPECT_EQ(approve(R"({"request":"S","targetOrder":"o9"})"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "Order o9 not found")));

  // The blanks around the target are trimmed before the order is looked up.
  const auto added = approve(R"({"request":"S","targetOrder":" o4 "})");
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->order.local_id, "o4");
  EXPECT_EQ(line_ids(added->order), (std::vector<std::string>{"qr-S-1", "qr-S-2"}));
  const auto updates = events("Tovira Order");
  // Events 0 and 1 are the creates of o4 and o5. Finding the update at 2 also shows that the two
  // refused approvals queued nothing.
  ASSERT_EQ(std::get<0>(updates[2]), "update");
  // One op means that juice was added and tea, already present, was not sent again.
  EXPECT_EQ(json(std::get<1>(updates[2])).find("ops")->items().size(), 1u);

  // An order holding every dish already gets no update, and the request is
  // still decided and fired.
  ASSERT_TRUE(till.service->submit_order_event(
      {"update",
       json(
           R"({"local_id":"o4","ops":[{"op":"add","line":{"line_id":"qr-R-1","item_code":"TEA","qty":"2","rate":"3"}},)"
           R"({"op":"add","line":{"line_id":"qr-R-2","item_code":"JUICE","qty":"1","rate":"4.5"}}]})"),
       {}},
      std::string("mgr1")));
  // Counted here so that the checks below see only what the approval itself queues.
  const std::size_t before = events("Tovira Order").size();
  const auto held = approve(R"({"request":"R","targetOrder":"o4"})");
  ASSERT_TRUE(held) << held.error().message;
  const auto after = events("Tovira Order");
  // Has to be an ASSERT: after[before] on the next line is out of range if nothing was queued.
  ASSERT_GT(after.size(), before);
  EXPECT_EQ(std::get<0>(after[before]), "fire");
  // Updates may still follow the fire, as when tickets are marked printed, so the loop looks for
  // added lines and does not forbid updates as such.
  for (std::size_t i = before; i < after.size(); ++i) {
    EXPECT_EQ(std::get<1>(after[i]).find(R"("op":"add")"), std::string::npos) << std::get<1>(after[i]);
  }
  EXPECT_EQ(held->request.status, "approved");
}

TEST_F(QrApproval, RunAgainAfterAFailedDecisionMakesNoSecondOrder) {
  // Only outbox rows carrying the decision are stopped. The order's own events still pass, which
  // leaves the approval half done.
  exec(
      "CREATE TRIGGER no_decision BEFORE INSERT ON sync_outbox WHEN NEW.aggregate_type = 'Tovira QR Request' "
      "BEGIN SELECT RAISE(ABORT, 'decisions are off'); END");
  const auto failed = approve(R"({"request":"R"})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "database error: decisions are off");
  // The order outlives the failed decision, so the two are not undone together.
  EXPECT_EQ(orders(), (std::vector<std::string>{"qr-R"}));
  // Still pending, which is what allows the approval to be run again.
  EXPECT_EQ(till.service->qr_request_view("R").value().status, "pending");

  exec("DROP TRIGGER no_decision");
  // The retry arrives at the id qr-R again and finds the order already there, so it goes on to the
  // decision instead of opening another.
  const auto approved = approve(R"({"request":"R"})");
  ASSERT_TRUE(approved) << approved.error().message;
  EXPECT_EQ(orders(), (std::vector<std::string>{"qr-R"}));
  EXPECT_EQ(line_ids(approved->order), (std::vector<std::string>{"qr-R-1", "qr-R-2"}));
  std::vector<std::string> operations;
  for (const auto& [operation, payload] : events("Tovira Order")) operations.push_back(operation);
  // Covers both attempts: the create came from the first, the fire and the update from the second.
  // A second create would mean a duplicate order at the hub's end of the queue.
  EXPECT_EQ(operations, (std::vector<std::string>{"create", "fire", "update"}));
}

TEST_F(QrApproval, AFailedFireLeavesTheApprovalStanding) {
  // Stops only the event that sends the order to the kitchen; the order and the decision are
  // queued as usual.
  exec(
      "CREATE TRIGGER no_fire BEFORE INSERT ON sync_outbox WHEN NEW.operation = 'fire' "
      "BEGIN SELECT RAISE(ABORT, 'the kitchen is closed'); END");
  const auto approved = approve(R"({"request":"R"})");
  ASSERT_TRUE(approved) << approved.error().message;
  // The failure is reported inside a successful result, so the caller has to look at fire_error to
  // learn that the kitchen got nothing.
  EXPECT_EQ(approved->fire_error, "database error: the kitchen is closed");
  EXPECT_TRUE(approved->printed.empty());
  EXPECT_EQ(line_ids(approved->order), (std::vector<std::string>{"qr-R-1", "qr-R-2"}));
  // The lines must still be "new", so that they can be fired later.
  for (const OrderLineRecord& line : approved->order.lines) EXPECT_EQ(line.status, "new") << line.line_id;
  EXPECT_EQ(approved->request.status, "approved");
  EXPECT_TRUE(approved->request.pending_sync);
  EXPECT_EQ(events("Tovira QR Request").size(), 1u);
  // The error also has to survive serialization, since that text is what a terminal receives from
  // its hub.
  EXPECT_NE(serialize_qr_approve_result(*approved).find(R"("fireError":"database error: the kitchen is closed")"),
            std::string::npos);
}

TEST_F(QrApproval, RefusesBeforeWritingAnything) {
  // N is stored with a table made of blanks, which must count as having none.
  till.on_database(
      [](pos::Connection& db) { ASSERT_TRUE(store_qr_record(db, json(request_json("N", 14, "  ")), kNow).value()); });
  const struct {
    std::string input;
    RestaurantError error;
  } cases[] = {
      {R"({"request":"R9"})", RestaurantError(ErrorCode::not_found, "QR request R9 is not on this device")},
      {R"({"request":"R","lines":[{"lineNo":2,"qty":"6"}]})",
       RestaurantError(ErrorCode::validation, "line 2: at most 5 of one dish")},
      // The lines are checked before the table.
      {R"({"request":"N","lines":[{"lineNo":1,"qty":"x"}]})",
       RestaurantError(ErrorCode::validation, "line 1: x is not a quantity")},
      {R"({"request":"N"})", RestaurantError(ErrorCode::validation, "This QR order has no table")},
  };
  // Each case names its own first failing check: R9 is not stored, 6 is above the limit of 5, and
  // N with quantity "x" is refused for the quantity although its table is missing too.
  for (const auto& c : cases) EXPECT_EQ(approve(c.input), std::unexpected(c.error)) << c.input;
  // Empty tables at the end show that no refusal came after a write.
  EXPECT_TRUE(orders().empty());
  EXPECT_TRUE(events("Tovira QR Request").empty());
}

TEST_F(QrApproval, TooManyLineChangesAreRefusedBeforeTheDecisionWaitsItsTurn) {
  const auto with_edits = [](std::size_t count) {
    QrApproveInput input = read_qr_approve_input(json(R"({"request":"R"})")).value();
    input.lines.emplace(count, QrLineEdit{.line_no = 1, .qty = "1"});
    return input;
  };
  const RestaurantError too_many(ErrorCode::validation, "A QR approval changes at most 200 lines");
  // Switched off, so whatever passes the cap meets the first check under the lock.
  till.settings(R"("enabled":false,"accepting":false)");
  // 201 is one above the cap and 200 just fits, so the pair pins the limit exactly: 200 gets past
  // it and fails on the switched off setting instead.
  EXPECT_EQ(till.service->qr_approve(with_edits(201)), std::unexpected(too_many));
  EXPECT_EQ(till.service->qr_approve(with_edits(200)),
            std::unexpected(RestaurantError(ErrorCode::validation, "QR ordering is not available on this outlet")));
  till.stand_ins.hub->role = pos::DeviceRole::terminal;
  // A terminal applies the same cap before it asks its hub, so the oversized list never leaves the
  // till.
  EXPECT_EQ(till.service->qr_approve(with_edits(201)), std::unexpected(too_many));
  EXPECT_TRUE(till.stand_ins.hub->calls.empty());
  EXPECT_TRUE(orders().empty());
}

TEST_F(QrApproval, ATerminalHasItsHubApproveAndKeepsTheOrder) {
  // Approved while the till still decides for itself, which yields a real result to replay as the
  // hub's answer. It also leaves qr-R in this database.
  const auto here = approve(R"({"request":"R"})");
  ASSERT_TRUE(here) << here.error().message;
  const std::string answer = serialize_qr_approve_result(*here);

  till.stand_ins.hub->role = pos::DeviceRole::terminal;
  const QrApproveInput input = read_qr_approve_input(json(R"({"request":"R","covers":3})")).value();
  // No handler is set yet, so the hub cannot be reached. The terminal must report that and not
  // fall back on approving by itself.
  EXPECT_EQ(till.service->qr_approve(input),
            std::unexpected(RestaurantError(ErrorCode::offline,
                                            "QR orders are approved on the outlet hub, which cannot be reached now. "
                                            "Try again when it is back")));
  // Replays the stored answer whatever is asked. It captures by reference, so answer has to
  // outlive the calls below.
  till.stand_ins.hub->handler = [&](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(json(answer));
  };
  const auto approved = till.service->qr_approve(input);
  ASSERT_TRUE(approved) << approved.error().message;
  EXPECT_EQ(approved->order.local_id, "qr-R");
  const auto& sent = till.stand_ins.hub->calls.back();
  EXPECT_EQ(sent.request, "qr_approve");
  // Fields left out of the input travel as null, and the user sent is the one acting on the
  // terminal, not mgr1.
  EXPECT_EQ(sent.arguments,
            json(R"({"input":{"request":"R","lines":null,"targetOrder":null,"covers":3},"user":"cashier-1"})"));
  // The order in the hub's answer has the same local id as the one already stored, so keeping it
  // must not add a second row.
  EXPECT_EQ(orders(), (std::vector<std::string>{"qr-R"}));
}

}  // namespace
}  // namespace restaurant
