/*
 * Runs the settle hook of a till and the relay hook of a hub against databases in temporary
 * directories, then checks the rows, JSON and notices that result. On the till side a
 * PendingSettlement is put into the hook's single slot, and invoice_extension takes it out while
 * the invoice is being recorded, writes the bill rows in the caller's transaction and answers the
 * extension JSON. On the hub side that kind of JSON arrives with a relayed invoice and is applied
 * under a savepoint. Both hooks get core_opened first, which hands them the clock. The later tests
 * check the registration at opening, the small order helpers, and randomly drawn equal splits
 * carried from the first share to the final invoice.
 */
#include "restaurant-core/src/service/settle/settle_hooks.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/bills/bill_progress.hpp"
#include "restaurant-core/src/bills/bill_quote.hpp"
#include "restaurant-core/src/bills/pending_settlement.hpp"
#include "restaurant-core/src/bills/settle_payments.hpp"
#include "restaurant-core/src/bills/settlement_record.hpp"
#include "restaurant-core/src/engine/holds.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/records/bills/charge_gap.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::dec;
using pos::testing::json;

// Nine in the morning UTC, so a time written from this clock reads "2026-03-07T09:00:00.000Z" in
// the expectations below.
const pos::Instant kNow = sys_days{2026y / 3 / 7} + 9h;

// Time stands still until a test assigns `at`. The fixture keeps a shared_ptr to the same object
// it hands to the hook, so such a change reaches the hook without opening it again.
class FixedClock final : public pos::Clock {
 public:
  pos::Instant at = kNow;
  pos::Instant now() const override { return at; }
  std::optional<pos::BootTime> boot_clock() const override { return std::nullopt; }
};

Line line(std::string id, std::string item, std::optional<std::string> station) {
  Line out;
  out.line_id = std::move(id);
  out.item_code = std::move(item);
  out.qty = dec("1");
  out.rate = dec("4");
  out.status = "sent";
  out.station = std::move(station);
  return out;
}

// The four lines cover the station cases: two share "bar", one has no station and one is alone on
// "grill". A list of stations drawn from them is therefore bar and grill, with bar named once.
OrderState order_of(std::string status) {
  OrderState order;
  order.local_id = "O";
  order.status = std::move(status);
  order.lines = {line("L1", "TEA", "bar"), line("L2", "SVC", std::nullopt), line("L3", "CAKE", "bar"),
                 line("L4", "SOUP", "grill")};
  return order;
}

// The hold is dated one minute before kNow, so it is already in place when a test settles the
// bill.
Hold hold(std::string part) {
  return {"O",         std::move(part), "dev-1", "Till 1", std::nullopt, std::nullopt, "2026-03-07T08:59:00.000Z",
          std::nullopt};
}

// The table name is joined into the SQL because SQLite cannot bind an identifier as a parameter;
// callers pass literals. A failing query ends the test through value() instead of passing for a
// count of zero.
std::int64_t count(pos::Connection& db, const std::string& table) {
  return std::get<0>(db.query_row<std::int64_t>("SELECT COUNT(*) FROM " + table).value());
}

std::int64_t notices_count(const AppConfig& config) { return config.shared->charge_problems.load(); }

// Starts each test with order O in status "billed" and two holds on it, "all" and "bill-2". Two
// holds are needed to tell a settlement that clears the order's holds from one that ends just its
// own.
class SettleHookTest : public ::testing::Test {
 protected:
  // Declared before the connection because db is initialised from its path. Members are destroyed
  // in reverse order, so the connection is closed before the directory object goes.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir.path() / "till.db", kNow);
  std::shared_ptr<SettleHook> hook = std::make_shared<SettleHook>();
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();

  void SetUp() override {
    ASSERT_TRUE(hook->core_opened(db, clock));
    ASSERT_TRUE(save_order_state(db, order_of("billed"), kNow));
    ASSERT_TRUE(insert_bill_hold(db, hold("all")));
    ASSERT_TRUE(insert_bill_hold(db, hold("bill-2")));
  }

  // A settlement of the whole bill, which tests alter to get the other cases. Its amount, 12.005,
  // has one digit more than the invoice's rounded total of 12.00, so a mix-up between the exact
  // and the payable figure shows in the results.
  static PendingSettlement pending() {
    PendingSettlement p;
    p.order_local_id = "O";
    p.part_id = "all";
    p.request = json(R"({"order_local_id":"O","split":{"mode":"none"}})");
    p.extension = settlement_extension_base("O", true, {}, "T1", 2, std::nullopt, {"L1", "L2"});
    p.extension.set("channel", "dine_in");  // the settle flow's own member stays as given
    p.amount = dec("12.005");
    p.settles_order = true;
    p.copy_lines = std::vector<CopyLine>{{"L1", "TEA", dec("1"), dec("4")}};
    p.service_row = ServiceRow{"SVC", "10"};
    p.credit = json(R"({"customer":"Ann","onAccount":"5.00"})");
    return p;
  }

  // Rows 2 and 4 name a parent row, 1 and 3. SVC appears twice on purpose: row 3 stands alone
  // while row 4 belongs to row 3, so matching the service row by item code alone would mark both.
  static pos::SalesInvoiceDraft invoice(bool is_return = false) {
    return {.local_id = "INV-1",
            .offline_number = "R-0042",
            .is_return = is_return,
            .rounded_total = dec("12.00"),
            .rows = {{1, "TEA", "no sugar", std::nullopt},
                     {2, "MILK", std::nullopt, 1},
                     {3, "SVC", std::nullopt, std::nullopt},
                     {4, "SVC", std::nullopt, 3}}};
  }

  // Inside an immediate transaction, committed only when the hook succeeds.
  pos::Result<std::optional<pos::JsonValue>> record(const pos::SalesInvoiceDraft& draft) {
    pos::Transaction transaction(db, pos::TransactionKind::immediate);
    auto answer = hook->invoice_extension(db, draft);
    // This tests the Result, not the optional inside it: a hook that succeeds with nothing to add
    // still commits. On an error the transaction object goes out of scope uncommitted, which rolls
    // back what the hook wrote.
    if (answer) transaction.commit();
    return answer;
  }
};

TEST_F(SettleHookTest, RecordsTheSettlementInTheInvoicesTransaction) {
  hook->put_pending(pending());
  const auto answer = record(invoice());
  ASSERT_TRUE(answer && *answer) << (answer ? "" : answer.error().message);
  // Recording has consumed the settlement, so a following invoice cannot pick it up by accident.
  EXPECT_EQ(hook->take_pending(), std::nullopt);

  // The bill member joins the members that the pending extension already had. "amount" keeps the
  // exact 12.005, while "payable" and "receipt_no" come from the draft's rounded total and offline
  // number.
  EXPECT_EQ(pos::write_json(**answer),
            R"({"bill":{"amount":"12.005","copy_lines":[{"amount":"4","item_code":"TEA","line_id":"L1","qty":"1"}],)"
            R"("earlier_amount":"0","equal_parts":[],"part_id":"all","payable":"12.00","receipt_no":"R-0042",)"
            R"("request":{"order_local_id":"O","split":{"mode":"none"}}},"channel":"dine_in","covers":2,)"
            R"("line_ids":["L1","L2"],"order_local_id":"O","settles_order":true,"table":"T1"})");

  // The stored bill maps the part's id to the local id of the invoice that paid it, and sums the
  // exact amount rather than the payable 12.00.
  const StoredBill bill = load_order_bill(db, "O").value().value();
  EXPECT_EQ(bill.paid, (std::map<std::string, std::string>{{"all", "INV-1"}}));
  EXPECT_EQ(bill.paid_amount, "12.005");
  const OrderState order = load_order_row(db, "O").value()->state;
  // settles_order is true here, which moves the order from "billed" to "paid" and stamps it with
  // the hook's clock.
  EXPECT_EQ(order.status, "paid");
  EXPECT_EQ(order.paid_at, "2026-03-07T09:00:00.000Z");
  // Paying the whole order ends the "bill-2" hold too, although the settled part is "all".
  EXPECT_EQ(count(db, "rest_bill_hold"), 0);
  // The notes keep one entry for each invoice row. Only row 3 carries service_percent: its item is
  // the service row's SVC and it has no parent, whereas row 4 has the same item under parent 3.
  EXPECT_EQ((db.query_row<std::string, std::string, std::string, std::optional<std::string>>(
                "SELECT order_local_id, lines_json, created_at, credit_json FROM rest_invoice_lines "
                "WHERE invoice_local_id = 'INV-1'")),
            std::make_tuple(std::string("O"),
                            std::string(R"([{"line_no":1,"notes":"no sugar","parent_line_no":null},)"
                                        R"({"line_no":2,"notes":null,"parent_line_no":1},)"
                                        R"({"line_no":3,"notes":null,"parent_line_no":null,"service_percent":"10"},)"
                                        R"({"line_no":4,"notes":null,"parent_line_no":3}])"),
                            std::string("2026-03-07T09:00:00.000Z"),
                            std::optional<std::string>(R"({"customer":"Ann","onAccount":"5.00"})")));
  // The charge copy starts in state "open" and carries the receipt number beside the invoice's id.
  EXPECT_EQ((db.query_row<std::string, std::optional<std::string>, std::string>(
                "SELECT order_local_id, receipt_no, state FROM rest_charge_check WHERE invoice_local_id = 'INV-1'")),
            std::make_tuple(std::string("O"), std::optional<std::string>("R-0042"), std::string("open")));

  // The same invoice's notes again: new notes and credit, the first write's time.
  clock->at = kNow + 1h;
  // The clock now reads 10:00, so a created_at that was overwritten would show. Dropping the
  // credit proves that the second write clears the stored column instead of leaving Ann's credit
  // there.
  PendingSettlement again = pending();
  again.credit.reset();
  hook->put_pending(again);
  ASSERT_TRUE(record(invoice()));
  EXPECT_EQ((db.query_row<std::string, std::optional<std::string>>(
                "SELECT created_at, credit_json FROM rest_invoice_lines WHERE invoice_local_id = 'INV-1'")),
            std::make_tuple(std::string("2026-03-07T09:00:00.000Z"), std::optional<std::string>()));
  // Part "all" is already paid by this invoice, so its amount is not added again: the sum stays
  // 12.005 and does not become 24.01.
  EXPECT_EQ(load_order_bill(db, "O").value()->paid_amount, "12.005");
}

// With settles_order false the order has other parts left to pay. The invoice is recorded with its
// notes, but what belongs to finishing the order must not happen yet.
TEST_F(SettleHookTest, APartBillWritesNoChargeCopyNoServiceNoteAndEndsOnlyItsHold) {
  PendingSettlement part = pending();
  part.part_id = "bill-2";
  part.settles_order = false;
  part.service_row.reset();
  part.credit.reset();
  hook->put_pending(part);
  const auto answer = record(invoice());
  ASSERT_TRUE(answer && *answer);
  // The copy lines still travel in the extension, even though no charge check row is written on
  // this till for a part bill.
  EXPECT_NE(pos::write_json(**answer).find(R"("copy_lines":)"), std::string::npos);
  EXPECT_EQ(count(db, "rest_charge_check"), 0);
  // Of the two holds from SetUp, one is left after bill-2 is paid.
  EXPECT_EQ(count(db, "rest_bill_hold"), 1);
  const auto notes =
      db.query_row<std::string, std::optional<std::string>>("SELECT lines_json, credit_json FROM rest_invoice_lines");
  ASSERT_TRUE(notes);
  EXPECT_EQ(std::get<0>(*notes).find("service_percent"), std::string::npos);
  EXPECT_EQ(std::get<1>(*notes), std::nullopt);
  // The order stays "billed" until a settlement arrives that settles it.
  EXPECT_EQ(load_order_row(db, "O").value()->state.status, "billed");
}

TEST_F(SettleHookTest, TheHandOverLeavesTheSlotEmptyWhetherTheCoreRecordedOrRefused) {
  // A leftover in the slot stands for an earlier attempt that never reached the hook. Its own part
  // id, bill-9, shows below which of the two settlements was recorded.
  PendingSettlement stale = pending();
  stale.part_id = "bill-9";
  hook->put_pending(stale);
  // record_with_settlement puts its settlement into the slot before it calls the function,
  // replacing bill-9, and the hook then finds part "all".
  const auto recorded = record_with_settlement(*hook, pending(), [&] { return record(invoice()); });
  ASSERT_TRUE(recorded && *recorded) << (recorded ? "" : recorded.error().message);
  EXPECT_EQ((**recorded).find("bill")->find("part_id")->as_string(), "all");
  EXPECT_EQ(hook->take_pending(), std::nullopt);

  // The core refuses before its hooks run.
  const auto refused = record_with_settlement(*hook, pending(), [] {
    return pos::Result<std::optional<pos::JsonValue>>(
        std::unexpected(pos::CoreError::locked("The till is locked. Enter your PIN to continue.")));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(hook->take_pending(), std::nullopt);
  // The one row is from the successful recording above.
  EXPECT_EQ(count(db, "rest_bill"), 1);
}

TEST_F(SettleHookTest, NothingPendingOrAReturnWritesNothing) {
  // Comparing with nullopt asks for a success that holds no extension; an error would not compare
  // equal. An invoice unrelated to a settlement must still be recordable.
  EXPECT_EQ(record(invoice()), std::nullopt);
  hook->put_pending(pending());
  EXPECT_EQ(record(invoice(true)), std::nullopt);
  // The settlement still waits for the bill's own invoice.
  EXPECT_TRUE(hook->take_pending().has_value());
  for (const char* table : {"rest_bill", "rest_invoice_lines", "rest_charge_check"}) EXPECT_EQ(count(db, table), 0);
  EXPECT_EQ(count(db, "rest_bill_hold"), 2);
}

// Covers two failures, one from the database and one from a hook that was not opened. In both the
// settlement leaves the slot, so a retry has to put it in again.
TEST_F(SettleHookTest, AFailingStepOrAMissingClockLeavesNoRowAndAnEmptySlot) {
  // The trigger aborts the insert of the charge copy, one of several writes the hook makes. The
  // empty tables below show that the bill and the notes do not survive without it.
  db.execute_batch(
      "CREATE TRIGGER no_copies BEFORE INSERT ON rest_charge_check BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  hook->put_pending(pending());
  const auto failed = record(invoice());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "database error: disk says no");
  EXPECT_EQ(hook->take_pending(), std::nullopt);
  for (const char* table : {"rest_bill", "rest_invoice_lines", "rest_charge_check"}) EXPECT_EQ(count(db, table), 0);
  // The deletion of holds and the change of status belong to the same transaction, so they are
  // undone as well: both holds are back and the order still reads "billed".
  EXPECT_EQ(count(db, "rest_bill_hold"), 2);
  EXPECT_EQ(load_order_row(db, "O").value()->state.status, "billed");

  // core_opened was not called on this hook, so it has no clock to date its rows with. It answers
  // an error and does not fall back to another time.
  const auto unopened = std::make_shared<SettleHook>();
  unopened->put_pending(pending());
  const auto no_clock = unopened->invoice_extension(db, invoice());
  ASSERT_FALSE(no_clock);
  EXPECT_EQ(no_clock.error().message, "settlement clock missing");
  EXPECT_EQ(unopened->take_pending(), std::nullopt);
}

// Plays the hub that receives an invoice from a till. The notices object is shared with the hook,
// so tests can read the in-memory side of an application next to its database rows.
class SettleRelayHookTest : public ::testing::Test {
 protected:
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir.path() / "hub.db", kNow);
  std::shared_ptr<RestaurantSharedState> notices = std::make_shared<RestaurantSharedState>();
  SettleRelayHook hook{notices};
  pos::testing::LogCapture logs;

  void SetUp() override {
    // The hub has already merged order O into O-2 and voided it, while the till still settles O.
    // The order and its hold must exist before an invoice is relayed.
    OrderState merged = order_of("void");
    merged.merged_into = "O-2";
    ASSERT_TRUE(save_order_state(db, merged, kNow));
    ASSERT_TRUE(insert_bill_hold(db, hold("all")));
    ASSERT_TRUE(hook.core_opened(db, std::make_shared<FixedClock>()));
  }

  // What a till sends along for a whole bill: four lines of 1 at rate 4 make the amount of 16. It
  // has no copy_lines member, which is why the stored copy is expected to be an empty list.
  static pos::JsonValue extension() {
    return json(R"({"order_local_id":"O","settles_order":true,
        "bill":{"part_id":"all","equal_parts":[],"amount":"16","earlier_amount":"0","payable":"16.00",
                "request":{"order_local_id":"O","split":{"mode":"none"}},"receipt_no":"R-7"}})");
  }

  // Under a savepoint of a relay transaction, as the hub runs it.
  pos::Result<void> relay(const pos::RelayedInvoice& invoice) {
    pos::Transaction transaction(db, pos::TransactionKind::immediate);
    pos::Result<void> result;
    {
      // The inner block ends the savepoint before the outer commit. If the hook fails, the
      // savepoint is not released and its writes are undone, yet the surrounding transaction still
      // commits, as it must when one relayed invoice fails among other work.
      pos::Savepoint savepoint(db);
      result = hook.apply_relayed_invoice(db, invoice, extension());
      if (result) savepoint.release();
    }
    transaction.commit();
    return result;
  }
};

// The charge was made on an order that no longer stands by itself, so the copy is stored as a
// "gap" and counted as a problem, while the bill is still marked as paid by INV-9.
TEST_F(SettleRelayHookTest, AMergedVoidOrdersCopyBecomesAGapAndTheHubIsTold) {
  ASSERT_TRUE(relay({"INV-9", "dev-2", false}));
  EXPECT_EQ((db.query_row<std::string, std::string, std::optional<std::string>>(
                "SELECT state, copy_json, receipt_no FROM rest_charge_check WHERE invoice_local_id = 'INV-9'")),
            std::make_tuple(std::string("gap"), std::string("[]"), std::optional<std::string>("R-7")));
  // The gap names the order that took the lines over, which lets a reader follow the charge from O
  // to O-2.
  const auto gap_json = db.query_row<std::string>("SELECT gap_json FROM rest_charge_check");
  const auto gap = read_charge_gap(json(std::get<0>(gap_json.value())));
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->merged_into, "O-2");
  EXPECT_EQ(notices->charge_problems.load(), 1);
  EXPECT_EQ(count(db, "rest_bill_hold"), 0);
  EXPECT_EQ(load_order_bill(db, "O").value()->paid.at("all"), "INV-9");
  // One event tells the tills which order changed. Its topics are the pos role and each station of
  // the order once: bar serves two lines but is listed a single time, and the line without a
  // station adds none.
  EXPECT_EQ((db.query<std::string, std::string, std::string, std::string>(
                "SELECT ext, kind, topics, data FROM hub_push_event")),
            (std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
                {"tovira_restaurant", "orders://changed", R"(["role:pos","station:bar","station:grill"])",
                 R"({"localIds":["O"]})"}}));
  // take() also empties the list, so the check after the second relay sees just what that relay
  // added.
  EXPECT_EQ(notices->changed_orders.take(), std::vector<std::string>{"O"});

  // Relayed again: already applied, nothing follows.
  ASSERT_TRUE(relay({"INV-9", "dev-2", false}));
  EXPECT_EQ(count(db, "hub_push_event"), 1);
  EXPECT_TRUE(notices->changed_orders.take().empty());
}

// The push event is written with the bill, so a refusal there has to take the bill back. Memory is
// not covered by a savepoint: the problem count and changed orders must stay untouched unless the
// database steps succeed.
TEST_F(SettleRelayHookTest, AFailingPushEventUndoesItAll) {
  db.execute_batch(
      "CREATE TRIGGER no_push BEFORE INSERT ON hub_push_event BEGIN SELECT RAISE(ABORT, 'push refused'); END;");
  const auto failed = relay({"INV-9", "dev-2", false});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "database error: push refused");
  for (const char* table : {"rest_bill", "rest_charge_check", "hub_push_event"}) EXPECT_EQ(count(db, table), 0);
  EXPECT_EQ(count(db, "rest_bill_hold"), 1);
  EXPECT_EQ(notices->charge_problems.load(), 0);
  EXPECT_TRUE(notices->changed_orders.take().empty());
}

TEST_F(SettleRelayHookTest, AReturnOrAnInvoiceWithoutItsBillChangesNothing) {
  ASSERT_TRUE(relay({"INV-9", "dev-2", true}));
  // Called directly because relay() sends the full extension, and this case needs one without a
  // bill member.
  ASSERT_TRUE(hook.apply_relayed_invoice(db, {"INV-8", "dev-2", false}, json(R"({"order_local_id":"O"})")));
  for (const char* table : {"rest_bill", "rest_charge_check", "hub_push_event"}) EXPECT_EQ(count(db, table), 0);
  // The single log line comes from the invoice without a bill; the return before it is passed over
  // silently.
  EXPECT_EQ(logs.lines().size(), 1u);
  EXPECT_TRUE(
      logs.lines().at(0).starts_with("info a till's invoice without its bill: the hub's order follows ERPNext"));
}

TEST(SettleHooksAtOpening, RegisteredAndGivenTheClockAndTheChargeProblemCount) {
  pos::testing::TempDir dir;
  const std::filesystem::path data = dir.path() / "data";
  {
    // The block closes this connection before the core opens the same file. The gap row it leaves
    // behind lets the test tell a count loaded from the database from one that starts at zero.
    std::filesystem::create_directories(data);
    pos::Connection db = testing::open_restaurant_database(data / "tovira-restaurant.db", kNow);
    db.execute(
        "INSERT INTO rest_charge_check (invoice_local_id, order_local_id, copy_json, state, created_at) "
        "VALUES ('I1', 'O', '[]', 'gap', '2026-03-07T09:00:00.000Z')");
  }
  AppConfig config;
  config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
  config.services.clock = std::make_shared<FixedClock>();
  const pos::testing::LogCapture quiet;
  const auto core = open_restaurant_core(config, data);
  ASSERT_TRUE(core) << core.error().message;
  EXPECT_EQ(notices_count(config), 1);
  const pos::Registry& registry = core->app->registry();
  ASSERT_EQ(registry.invoice_extenders.size(), 1u);
  // The registry must hold the very object that the config exposes. With two separate hooks, a
  // settlement put into one would never be seen by the one the core calls.
  EXPECT_EQ(registry.invoice_extenders[0], config.settle_hook);
  ASSERT_EQ(registry.invoice_relays.size(), 1u);
  EXPECT_EQ(registry.invoice_relays[0]->name(), "tovira_restaurant");

  // The settle hook reads the core's clock: the paid time is the clock's.
  pos::Connection db = testing::open_restaurant_database(data / "tovira-restaurant.db", kNow);
  PendingSettlement pending;
  pending.order_local_id = "O-9";
  pending.part_id = "all";
  pending.extension = pos::JsonValue::object();
  config.settle_hook->put_pending(pending);
  // Never committed: the query below runs on the same connection and so sees the new row, which is
  // rolled back when the test ends.
  pos::Transaction transaction(db, pos::TransactionKind::immediate);
  const auto answer = config.settle_hook->invoice_extension(
      db, {.local_id = "INV", .offline_number = "R-1", .is_return = false, .rounded_total = {}, .rows = {}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(std::get<0>(db.query_row<std::string>("SELECT created_at FROM rest_invoice_lines").value()),
            "2026-03-07T09:00:00.000Z");
}

// A merged void needs both the status "void" and a merged_into; a void alone or an absent order
// does not count. Cancelling the last line, the only one for grill, does not drop grill from the
// stations.
TEST(OrderHelpers, MergedVoidAndStations) {
  OrderState order = order_of("void");
  EXPECT_FALSE(order_is_merged_void(order));
  order.merged_into = "O-2";
  EXPECT_TRUE(order_is_merged_void(order));
  EXPECT_FALSE(order_is_merged_void(std::nullopt));
  order.lines.back().status = "cancelled";
  EXPECT_EQ(order_line_stations(order), (std::vector<std::string>{"bar", "grill"}));
  EXPECT_TRUE(order_line_stations(std::nullopt).empty());
}

// Equal splits paid share by share as the settle flow pays them: the earlier
// shares recorded without invoice, the last through the hook inside the
// recording's transaction.
class EqualSplitSettlement : public ::testing::Test {
 protected:
  // The names have to match those that tenders() picks from, Cash and Card.
  static inline const std::vector<pos::BootstrapPayment> kMethods = {{"Cash", "Cash", true}, {"Card", "Bank", false}};

  void SetUp() override {
    ASSERT_TRUE(database.run([&](pos::Connection& db) { return hook->core_opened(db, clock); }));
  }

  // The tenders of one share: up to three, perhaps part of it on account.
  std::pair<std::vector<PaymentLine>, std::optional<HouseAccountShare>> tenders(const pos::Decimal& due,
                                                                                std::uint32_t precision) {
    // Counting in minor units keeps the pieces exact: at precision 2 a share of 12.34 is 1234, and
    // the pieces add up to it again without rounding. The share must be at least one unit, since
    // the draws below start at 1.
    std::int64_t left = *pos::to_minor_units(due, precision);
    std::optional<HouseAccountShare> house_account;
    // About one share in four goes partly on account. The draw may take the whole share, which
    // leaves no payment lines at all.
    if (uniform(0, 3) == 0) {
      const std::int64_t put = uniform(1, left);
      house_account = HouseAccountShare{"C1", *pos::Decimal::from_minor_units(put, precision)};
      left -= put;
    }
    std::vector<PaymentLine> lines;
    while (left > 0) {
      // The third line takes whatever is left, which bounds the loop. From 1000 units, draws of
      // 300 and 200 leave 500 for the last line.
      const std::int64_t amount = lines.size() == 2 ? left : uniform(1, left);
      lines.push_back({uniform(0, 1) ? "Cash" : "Card", pos::Decimal::from_minor_units(amount, precision)->to_string(),
                       std::nullopt});
      left -= amount;
    }
    return {lines, house_account};
  }

  // Both ends are included, so uniform(0, 3) has four outcomes. Each call advances the shared
  // generator, and adding or moving a draw changes the later splits.
  std::int64_t uniform(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  }

  pos::testing::TempDir dir;
  pos::Database database{testing::open_restaurant_database(dir.path() / "till.db", kNow)};
  std::shared_ptr<SettleHook> hook = std::make_shared<SettleHook>();
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
  // A fixed seed repeats the same splits on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937_64 random{20261227};
};

TEST_F(EqualSplitSettlement, TheLastShareInvoicesTheWholeBillWithEveryShareAndTheChange) {
  const pos::JsonValue request = json(R"({"split":{"mode":"equal"}})");
  for (int split = 0; split < 60; ++split) {
    const auto precision = static_cast<std::uint32_t>(uniform(0, 3));
    const auto parts = static_cast<std::uint32_t>(uniform(2, 20));
    // The lower bound is the number of parts, so the total has at least one minor unit for each
    // share.
    const pos::Decimal total = *pos::Decimal::from_minor_units(uniform(parts, 5'000'000), precision);
    OrderState order = order_of("billed");
    // The rounds share one database, so each needs an order id of its own to keep its bill apart
    // from the earlier ones.
    order.local_id = fmt::format("O{}", split);
    const std::string context = fmt::format("total {} in {} at {}", total.to_string(), parts, precision);
    ASSERT_TRUE(database.run([&](pos::Connection& db) { return save_order_state(db, order, kNow); }));
    const auto shares = equal_amounts(total, parts, precision);

    pos::Decimal on_account;
    // Stops one short of the end: with 3 parts, part-1 and part-2 are recorded here and part-3
    // goes through the hook below.
    for (std::uint32_t i = 0; i + 1 < parts; ++i) {
      const auto [lines, house_account] = tenders(shares[i], precision);
      const auto checked =
          check_settle_payments(lines, kMethods, std::nullopt, false, shares[i],
                                house_account ? std::optional(house_account->amount) : std::nullopt, precision);
      ASSERT_TRUE(checked) << checked.error().message << " " << context;
      if (house_account) on_account = *on_account.add(house_account->amount);
      ASSERT_TRUE(record_equal_share(database, order.local_id, fmt::format("part-{}", i + 1), request,
                                     checked->payments, house_account, shares[i], kNow));
    }

    // The last share: its tenders, cash handed over beyond them, and the
    // invoice's payments with the earlier shares'.
    const pos::Decimal& due = shares.back();
    const auto [lines, house_account] = tenders(due, precision);
    const auto checked =
        check_settle_payments(lines, kMethods, std::nullopt, false, due,
                              house_account ? std::optional(house_account->amount) : std::nullopt, precision);
    ASSERT_TRUE(checked) << checked.error().message << " " << context;
    if (house_account) on_account = *on_account.add(house_account->amount);
    // Zero is a possible draw and covers the customer who pays exactly.
    const pos::Decimal handed = *pos::Decimal::from_minor_units(uniform(0, 500), precision);
    const pos::Decimal change =
        dec(cash_change(checked->cash_total.add(handed)->to_string(), checked->cash_total, precision).value());
    const auto stored =
        job_result(database.run([&](pos::Connection& db) { return load_order_bill(db, order.local_id); }));
    ASSERT_TRUE(stored && *stored) << context;
    // The invoice covers the whole bill, so it needs the payments stored with the earlier shares
    // ahead of those of the last one.
    auto invoice_payments = earlier_share_payments((*stored)->payments).value();
    invoice_payments.insert(invoice_payments.end(), checked->payments.begin(), checked->payments.end());
    const auto merged = merge_invoice_payments(invoice_payments, change, kMethods).value();

    const BillPart whole{.seat = std::nullopt, .id = "all", .lines = {}};
    // The part id is that of the last share, but the part itself is the whole bill, since this
    // invoice bills everything. One unpaid part before it means that this payment finishes the
    // order.
    const PendingSettlement pending = pending_settlement({.order = order,
                                                          .part_id = fmt::format("part-{}", parts),
                                                          .part = whole,
                                                          .stored = *stored,
                                                          .equal_split = true,
                                                          .request = request,
                                                          .amount = due,
                                                          .unpaid_parts_before = 1})
                                          .value();
    const pos::SalesInvoiceDraft draft{.local_id = fmt::format("INV-{}", split),
                                       .offline_number = fmt::format("R-{}", split),
                                       .is_return = false,
                                       .rounded_total = total,
                                       .rows = {}};
    const auto recorded = record_with_settlement(*hook, pending, [&] {
      return database.run([&](pos::Connection& db) -> pos::Result<std::optional<pos::JsonValue>> {
        pos::Transaction transaction(db, pos::TransactionKind::immediate);
        auto extension = hook->invoice_extension(db, draft);
        if (extension) transaction.commit();
        return extension;
      });
    });
    ASSERT_TRUE(recorded && *recorded) << (recorded ? "" : recorded.error().message) << " " << context;

    // Money on account is not among the invoice payments, so it is counted separately. Payments
    // include the cash that is handed back: for a total of 10.00 with change of 1.50, the sum is
    // 11.50.
    pos::Decimal received = on_account;
    for (const SettlePayment& payment : merged) {
      EXPECT_EQ(payment.amount.round_dp(precision), payment.amount) << context;
      received = *received.add(payment.amount);
    }
    EXPECT_EQ(received, *total.add(change)) << context;
    const pos::JsonValue& bill = *(**recorded).find("bill");
    // The bill names the last share and the earlier ones separately, and together they must give
    // the total: 3.34 beside an earlier 6.66 for 10.00.
    EXPECT_EQ(*dec(bill.find("amount")->as_string()).add(dec(bill.find("earlier_amount")->as_string())), total)
        << context;
    const auto settled =
        job_result(database.run([&](pos::Connection& db) { return load_order_bill(db, order.local_id); }));
    ASSERT_TRUE(settled && *settled) << context;
    EXPECT_EQ(dec((*settled)->paid_amount), total) << context;
    EXPECT_EQ((*settled)->paid.size(), parts) << context;
    // Shares recorded without an invoice now carry the id of this one, and the payments kept for
    // them are gone from the stored bill.
    for (const auto& [part, invoice] : (*settled)->paid) EXPECT_EQ(invoice, draft.local_id) << part << " " << context;
    EXPECT_TRUE((*settled)->payments.empty()) << context;
  }
}

}  // namespace
}  // namespace restaurant
