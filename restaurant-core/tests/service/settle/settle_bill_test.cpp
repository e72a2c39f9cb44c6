#include "restaurant-core/src/service/settle/settle_bill.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "pos-core/tests/support/table_dump.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/service/settle/bill_via_hub.hpp"
#include "restaurant-core/src/service/settle/settle_hooks.hpp"
#include "restaurant-core/tests/support/selling_till.hpp"

namespace restaurant {
namespace {

using pos::testing::sqlite3_dump;

PaymentLine pay(std::string mode, std::string amount) { return {std::move(mode), std::move(amount), std::nullopt}; }

// Settling on the selling till; order o2 (four teas) goes on table T2.
class SettleTill : public testing::SellingTill {
 protected:
  void create_order_o2() {
    create_order(R"({"local_id":"o2","table":"T2","items":[{"line_id":"m1","item_code":"TEA","qty":"4",)"
                 R"("rate":"12.50"}]})");
  }

  static SettleInput input(SplitRequest split, std::string part_id, std::vector<PaymentLine> payments) {
    SettleInput in;
    in.request = BillRequest{.order_local_id = "o1", .split = std::move(split), .service_charge = false, .tips = {}};
    in.part_id = std::move(part_id);
    in.payments = std::move(payments);
    return in;
  }

  Result<SettleResult> settle(const SettleInput& in) { return settle_bill(*service, in); }

  std::int64_t invoices() { return count("SELECT COUNT(*) FROM sales_invoice"); }
  std::int64_t invoice_events() {
    return count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice'");
  }

  std::string database_file() {
    std::string file;
    disk.on_database([&](pos::Connection& db) {
      file = std::get<0>(db.query<std::string>("SELECT file FROM pragma_database_list WHERE name = 'main'").at(0));
    });
    return file;
  }

  const SettleHook& hook() {
    for (const auto& extender : disk.app().registry().invoice_extenders) {
      if (const auto* found = dynamic_cast<const SettleHook*>(extender.get())) return *found;
    }
    throw std::logic_error("no settle hook");
  }
};

TEST_F(SettleTill, TheWholeBillBecomesOneInvoice) {
  auto in = input(SplitNone{}, "all", {pay("Cash", "30"), pay("Card", "20")});
  in.tendered = "40";
  const auto settled = settle(in);
  ASSERT_TRUE(settled) << settled.error().message;
  EXPECT_FALSE(settled->invoice_local_id.empty());
  EXPECT_EQ(settled->change, "10.00");
  EXPECT_TRUE(settled->settled);
  EXPECT_EQ(settled->order.status, "paid");
  // The order shown is the one the till reads back after the sale.
  EXPECT_EQ(settled->order, service->order_by_local_id("o1").value());
  EXPECT_EQ(settled->receipt, std::nullopt);
  EXPECT_EQ(invoices(), 1);
  EXPECT_EQ(invoice_events(), 1);
}

// The business day's gate holds a settle back whether or not its bill was
// quoted just before (the bill then kept, its profile handed to the gate).
TEST_F(SettleTill, TheBusinessDaysGateRefusesASettleWhetherOrNotItsBillWasJustQuoted) {
  disk.on_database([&](pos::Connection& db) {
    pos::testing::cache_sale_profile(
        db, {.taxes = R"("taxes":[],"restaurant":{"enabled":true,"day_open_required":true})"}, kAt);
    db.execute("UPDATE shift SET opened_at = '2026-03-13T10:00:00.000Z'");
  });
  const SettleInput in = input(SplitNone{}, "all", {pay("Cash", "50")});
  for (const bool quoted : {false, true}) {
    SCOPED_TRACE(quoted ? "quoted just before" : "not quoted");
    if (quoted) {
      ASSERT_TRUE(quote_bill_view(*service, in.request));
    }
    const auto settled = settle(in);
    ASSERT_FALSE(settled);
    EXPECT_EQ(settled.error().message,
              "Close the earlier day in Day Close first, or a manager lets billing continue into it: 2026-03-13");
  }
  EXPECT_EQ(invoices(), 0);
}

// What is read after the recorded sale may fail: the sale stands, answered as
// billed.
TEST_F(SettleTill, AReadAfterTheRecordedSaleThatFailsLeavesTheSaleSettled) {
  disk.on_database([](pos::Connection& db) {
    db.execute(
        "CREATE TEMP TRIGGER order_gone AFTER INSERT ON main.sync_outbox WHEN NEW.aggregate_type = 'Sales Invoice' "
        "BEGIN DELETE FROM rest_order WHERE local_id = 'o1'; END");
  });
  const auto settled = settle(input(SplitNone{}, "all", {pay("Cash", "50")}));
  ASSERT_TRUE(settled) << settled.error().message;
  EXPECT_FALSE(settled->invoice_local_id.empty());
  EXPECT_EQ(settled->order.local_id, "o1");
  EXPECT_EQ(invoices(), 1);
  EXPECT_EQ(invoice_events(), 1);
}

// The invoice's event is inserted waiting on the chain's newest event (none
// while the chain is empty), exactly as the chain's rules link it: relinking
// the whole chain afterwards changes no dependency, a stuck event included,
// and only with a stuck event do the rules relink it.
TEST_F(SettleTill, TheInvoiceEventWaitsWhereTheChainsRulesLinkIt) {
  const auto links = [&] {
    std::vector<std::string> rows;
    disk.on_database([&](pos::Connection& db) {
      for (auto& [row] :
           db.query<std::string>("SELECT aggregate_local_id || '|' || state || '|' || ifnull(depends_on_event_id, '-') "
                                 "FROM sync_outbox ORDER BY sequence_no")) {
        rows.push_back(std::move(row));
      }
    });
    return rows;
  };
  // The newest invoice's dependency, and the chain event just before it.
  const auto invoice_waits_on = [&] {
    std::pair<std::optional<std::string>, std::optional<std::string>> out;
    disk.on_database([&](pos::Connection& db) {
      std::tie(out.first, out.second) =
          db.query_row<std::optional<std::string>, std::optional<std::string>>(
                "SELECT i.depends_on_event_id, (SELECT c.event_id FROM rest_chain c WHERE c.sequence_no < "
                "i.sequence_no "
                "ORDER BY c.sequence_no DESC LIMIT 1) "
                "FROM sync_outbox i WHERE i.aggregate_type = 'Sales Invoice' ORDER BY i.sequence_no DESC LIMIT 1")
              .value();
    });
    return out;
  };
  const auto settle_order = [&](const std::string& local_id) {
    auto in = input(SplitNone{}, "all", {pay("Cash", "50")});
    in.request.order_local_id = local_id;
    const auto settled = settle(in);
    ASSERT_TRUE(settled) << settled.error().message;
  };
  const auto relink_changes_nothing = [&] {
    const std::vector<std::string> before = links();
    disk.on_database([](pos::Connection& db) { db.execute(outbox::relink_after("-1")); });
    EXPECT_EQ(links(), before);
  };

  // The chain's rules relink only an event inserted waiting elsewhere.
  const auto relinks = [&] { return count("SELECT COUNT(*) FROM temp.relinked"); };
  disk.on_database([](pos::Connection& db) {
    db.execute_batch(
        "CREATE TEMP TABLE relinked (sequence_no INTEGER); CREATE TEMP TRIGGER count_relinks AFTER INSERT ON "
        "main.rest_chain_relink BEGIN INSERT INTO relinked VALUES (NEW.sequence_no); END");
  });

  // Behind the order's own events.
  settle_order("o1");
  const auto [dependency, newest] = invoice_waits_on();
  EXPECT_TRUE(dependency.has_value());
  EXPECT_EQ(dependency, newest);
  relink_changes_nothing();

  // An empty chain: waiting on nothing.
  create_order_o2();
  disk.on_database([](pos::Connection& db) { db.execute("UPDATE sync_outbox SET state = 'done'"); });
  settle_order("o2");
  EXPECT_EQ(invoice_waits_on().first, std::nullopt);
  relink_changes_nothing();
  EXPECT_EQ(relinks(), 0);

  // With a refused event of another order in the chain.
  create_order(
      R"({"local_id":"o3","order_type":"takeaway","items":[{"line_id":"n1","item_code":"TEA","qty":"4","rate":"12.50"}]})");
  disk.on_database([](pos::Connection& db) {
    db.execute("UPDATE sync_outbox SET state = 'blocked' WHERE aggregate_local_id = 'o3'");
  });
  create_order(
      R"({"local_id":"o4","order_type":"takeaway","items":[{"line_id":"p1","item_code":"TEA","qty":"4","rate":"12.50"}]})");
  settle_order("o4");
  EXPECT_EQ(invoice_waits_on().first, invoice_waits_on().second);
  relink_changes_nothing();
  EXPECT_GT(relinks(), 0);
  EXPECT_EQ(invoice_events(), 3);

  // Only an invoice that names its order waits on the chain, which is not
  // empty here.
  const auto restaurant = [](std::string_view member) {
    std::map<std::string, pos::JsonValue, std::less<>> extensions;
    if (member == "none") return extensions;
    pos::JsonValue extension = pos::JsonValue::object();
    if (member == "order") extension.set("order_local_id", "o4");
    if (member == "null order") extension.set("order_local_id", pos::JsonValue());
    if (member == "other") extension.set("table", "T2");
    extensions.emplace("tovira_restaurant", member == "not an object" ? pos::JsonValue("o4") : std::move(extension));
    return extensions;
  };
  std::optional<std::string> chain_newest;
  disk.on_database([&](pos::Connection& db) { chain_newest = outbox::newest_chain_event(db).value(); });
  ASSERT_TRUE(chain_newest.has_value());
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {{"order", chain_newest},
                                                                                      {"null order", std::nullopt},
                                                                                      {"other", std::nullopt},
                                                                                      {"not an object", std::nullopt},
                                                                                      {"none", std::nullopt}};
  for (const auto& [member, expected] : cases) {
    const std::string_view kind = member;
    const std::optional<std::string>& waits_on = expected;
    disk.on_database([&](pos::Connection& db) {
      EXPECT_EQ(outbox::invoice_chain_dependency(db, restaurant(kind)).value(), waits_on) << kind;
    });
  }
}

// On a branch master the settled bill's stock goes to the relay log its
// terminals pull, net of the sale; a relay log that refuses the write only
// costs a warning, and the bill stays settled.
TEST_F(SettleTill, OnABranchMasterTheSettledStockIsRelayed) {
  const auto relay_log = [&] {
    std::vector<std::string> rows;
    disk.on_database([&](pos::Connection& db) {
      for (auto& [row] : db.query<std::string>("SELECT name || '|' || json_extract(record_json, '$.actual_qty') "
                                               "FROM hub_relay_log ORDER BY seq")) {
        rows.push_back(std::move(row));
      }
    });
    return rows;
  };
  disk.on_database([](pos::Connection& db) {
    db.execute("UPDATE device_profile SET role = 'hub'");
    db.execute_batch(
        "CREATE TRIGGER refuse BEFORE INSERT ON hub_relay_log BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  });
  {
    const pos::testing::LogCapture capture;
    const auto settled = settle(input(SplitNone{}, "all", {pay("Cash", "50")}));
    ASSERT_TRUE(settled) << settled.error().message;
    EXPECT_TRUE(settled->settled);
    EXPECT_FALSE(settled->invoice_local_id.empty());
    EXPECT_THAT(capture.lines(),
                ::testing::Contains("warning branch stock not updated: database error: disk full").Times(1));
  }
  EXPECT_EQ(relay_log(), std::vector<std::string>{});

  disk.on_database([](pos::Connection& db) { db.execute_batch("DROP TRIGGER refuse"); });
  create_order_o2();
  auto o2 = input(SplitNone{}, "all", {pay("Cash", "50")});
  o2.request.order_local_id = "o2";
  const auto settled = settle(o2);
  ASSERT_TRUE(settled) << settled.error().message;
  // Forty teas in stock, four on o1 and four on o2 sold.
  EXPECT_EQ(relay_log(), std::vector<std::string>{"S-TEA|32"});
}

// A write refused at any stage of the recording leaves nothing of it, the
// settle hook's slot empty and the settlement gate free.
TEST_F(SettleTill, ARefusedRecordingLeavesNothingAndTheNextTrySettlesOnce) {
  struct Case {
    std::string name;
    std::string trigger;  // "{table} [WHEN ...]" refusing the insert
    SettleInput input;
  };
  const auto whole = input(SplitNone{}, "all", {pay("Cash", "50")});
  const std::vector<Case> cases = {
      {"the invoice", "sales_invoice", whole},
      {"the restaurant's side in the hook", "rest_invoice_lines", whole},
      {"the invoice's outbox event", "sync_outbox WHEN NEW.aggregate_type = 'Sales Invoice'", whole},
      {"an equal share", "rest_bill", input(SplitEqual{.parts = 2}, "part-1", {pay("Cash", "25")})},
  };
  for (const Case& c : cases) {
    disk.on_database([&](pos::Connection& db) {
      const auto on = c.trigger.find(' ');
      db.execute_batch(
          fmt::format("CREATE TRIGGER refuse BEFORE INSERT ON {} {} BEGIN SELECT RAISE(ABORT, "
                      "'disk full'); END",
                      c.trigger.substr(0, on), on == std::string::npos ? "" : c.trigger.substr(on)));
    });
    const std::string before = sqlite3_dump(database_file());

    const auto refused = settle(c.input);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_THAT(refused.error().message, ::testing::HasSubstr("disk full")) << c.name;
    EXPECT_EQ(sqlite3_dump(database_file()), before) << c.name;
    EXPECT_EQ(hook().take_pending(), std::nullopt) << c.name;
    EXPECT_TRUE(service->settle_lock().try_acquire().has_value()) << c.name;
    disk.on_database([](pos::Connection& db) { db.execute_batch("DROP TRIGGER refuse"); });
  }

  const auto settled = settle(whole);
  ASSERT_TRUE(settled) << settled.error().message;
  const auto again = settle(whole);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ErrorCode::conflict);
  EXPECT_EQ(again.error().message, "Conflict: order o1 is paid");
  EXPECT_EQ(invoices(), 1);
  EXPECT_EQ(invoice_events(), 1);
}

// A House Account tender puts the sale on the customer's account and keeps
// its print lines with the invoice; over the customer's limit the core asks
// for a manager's approval, and nothing is recorded.
TEST_F(SettleTill, AHouseAccountTenderGoesOnTheCustomersAccount) {
  disk.on_database([](pos::Connection& db) {
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at, credit_limit_minor) VALUES ('cust-1', 'ACME', 'Acme', 'acme', 'synced', 'x', 'x', 1000), "
        "('cust-2', 'NOUR', 'Nour', 'nour', 'synced', 'x', 'x', NULL)");
  });
  auto in = input(SplitNone{}, "all", {pay("Cash", "20")});
  in.credit = CreditTender{.customer_key = "ACME", .amount = "30"};
  const auto over = settle(in);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, ErrorCode::approval_required);
  EXPECT_THAT(over.error().message, ::testing::StartsWith("credit_over_limit"));
  EXPECT_EQ(invoices(), 0);
  EXPECT_EQ(hook().take_pending(), std::nullopt);

  in.credit = CreditTender{.customer_key = "NOUR", .amount = "30"};
  const auto settled = settle(in);
  ASSERT_TRUE(settled) << settled.error().message;
  std::vector<std::tuple<std::string, std::optional<std::string>>> kept;
  disk.on_database([&](pos::Connection& db) {
    kept = db.query<std::string, std::optional<std::string>>(
        "SELECT i.customer, l.credit_json FROM sales_invoice i JOIN rest_invoice_lines l ON l.invoice_local_id = "
        "i.local_id");
  });
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(std::get<0>(kept[0]), "NOUR");
  ASSERT_TRUE(std::get<1>(kept[0]).has_value());
  EXPECT_THAT(*std::get<1>(kept[0]), ::testing::HasSubstr(R"("customer":"Nour","onAccount":"30.00")"));
}

TEST_F(SettleTill, RefusalsComeInStepOrder) {
  SplitItem too_many_shares{.bills = 21, .assign = {{"l1", 0}}, .shares = {}};
  for (std::int64_t bill = 0; bill < 21; ++bill) too_many_shares.shares["l2"].push_back(bill);
  struct Case {
    std::string name;
    SettleInput input;
    ErrorCode code;
    std::string message;
  };
  auto provider = input(SplitNone{}, "all", {});
  provider.complete_for_provider = true;
  auto provider_and_missing_part = provider;
  provider_and_missing_part.part_id = "bill-9";
  const std::vector<Case> cases = {
      {"shares that cannot be made, before the part", input(too_many_shares, "bill-99", {pay("Bogus", "x")}),
       ErrorCode::validation, "A dish cannot be shared as asked"},
      {"a part the bill lacks, before the tenders", input(SplitNone{}, "bill-9", {pay("Bogus", "x")}),
       ErrorCode::not_found, "Bill part bill-9 not found"},
      {"the part before the provider", provider_and_missing_part, ErrorCode::not_found, "Bill part bill-9 not found"},
      {"completing for the provider of an order without one", provider, ErrorCode::validation,
       "This order has no service provider"},
      {"a mode that is no payment mode", input(SplitNone{}, "all", {pay("Voucher", "50")}), ErrorCode::validation,
       "Voucher is not a payment mode of this outlet"},
  };
  for (const Case& c : cases) {
    const auto refused = settle(c.input);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().code, c.code) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
  }
  EXPECT_EQ(invoices(), 0);
  EXPECT_TRUE(service->settle_lock().try_acquire().has_value());
}

// Each share but the last is kept in the bill progress; the last one records
// the invoice of every share's payments.
TEST_F(SettleTill, AThreeWayEqualSplitRecordsOneInvoiceWithTheLastShare) {
  const SplitEqual three{.parts = 3};
  const std::string pulse = {0x1B, 0x40, 0x1B, 0x70, 0x00, 0x19, static_cast<char>(0xFA)};
  for (const std::string part : {"part-1", "part-2"}) {
    pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
    set_up_bill_printer(front.port());
    auto in = input(three, part, {pay("Cash", "16.66")});
    in.print_receipt = true;
    const auto share = settle(in);
    ASSERT_TRUE(share) << part << ": " << share.error().message;
    EXPECT_EQ(share->invoice_local_id, "") << part;
    EXPECT_EQ(share->receipt_no, "") << part;
    EXPECT_FALSE(share->settled) << part;
    EXPECT_EQ(share->receipt, std::nullopt) << part;
    EXPECT_EQ(front.received(), pulse) << part;
  }
  EXPECT_EQ(invoices(), 0);
  const auto again = settle(input(three, "part-1", {pay("Cash", "16.66")}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Conflict: part-1 is already paid");
  // Nor under another spelling of its number.
  const auto respelled = settle(input(three, "part-01", {pay("Cash", "16.66")}));
  ASSERT_FALSE(respelled);
  EXPECT_EQ(respelled.error().message, "Bill part part-01 not found");

  const auto last = settle(input(three, "part-3", {pay("Card", "16.68")}));
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_FALSE(last->invoice_local_id.empty());
  EXPECT_TRUE(last->settled);
  EXPECT_EQ(last->order.status, "paid");
  EXPECT_EQ(invoices(), 1);
  std::vector<std::tuple<std::string, std::int64_t>> payments;
  disk.on_database([&](pos::Connection& db) {
    payments = db.query<std::string, std::int64_t>(
        "SELECT mode_of_payment, amount_minor FROM sales_invoice_payment ORDER BY idx");
  });
  EXPECT_EQ(payments, (std::vector<std::tuple<std::string, std::int64_t>>{{"Cash", 3332}, {"Card", 1668}}));
}

// The invoice that closes an equal split carries the charges its shares were
// priced with, the bill's, whichever share's id closes it.
TEST_F(SettleTill, AnEqualSplitsInvoiceCarriesTheChargesItsSharesWerePricedWith) {
  disk.on_database([](pos::Connection& db) {
    pos::testing::cache_sale_profile(
        db, {.taxes = R"("taxes":[],"restaurant":{"enabled":true,"tips":{"enabled":true,"item":"CUP"}})"}, kAt);
  });
  create_order_o2();
  struct Case {
    std::string order;
    std::map<std::string, std::string> tips;
    std::string share;  // each of the two
    std::tuple<std::int64_t, std::int64_t> total_and_tip;
  };
  const std::vector<Case> cases = {
      {"o1", {{"all", "5"}}, "27.50", {5500, 500}},
      {"o2", {{"part-2", "3"}}, "25.00", {5000, 0}},  // a tip the bill was not priced with
  };
  for (const Case& c : cases) {
    std::string invoice;
    for (const std::string part : {"part-1", "part-2"}) {
      auto in = input(SplitEqual{.parts = 2}, part, {pay("Card", c.share)});
      in.request.order_local_id = c.order;
      in.request.tips = c.tips;
      const auto settled = settle(in);
      ASSERT_TRUE(settled) << c.order << " " << part << ": " << settled.error().message;
      invoice = settled->invoice_local_id;
    }
    std::tuple<std::int64_t, std::int64_t> figures;
    disk.on_database([&](pos::Connection& db) {
      figures = db.query<std::int64_t, std::int64_t>(
                      "SELECT rounded_total_minor, (SELECT COALESCE(SUM(amount_minor), 0) FROM sales_invoice_item "
                      "WHERE invoice_local_id = ?1 AND item_code = 'CUP') FROM sales_invoice WHERE local_id = ?1",
                      invoice)
                    .at(0);
    });
    EXPECT_EQ(figures, c.total_and_tip) << c.order;
  }
}

// Another till paid the part between this one's check and its reservation:
// the reservation goes back and nothing is recorded.
TEST_F(SettleTill, APartPaidElsewhereWhileItWasReservedIsRefusedAndGivenBack) {
  disk.stand_ins.hub->role = pos::DeviceRole::hub;
  disk.on_database([](pos::Connection& db) {
    db.execute_batch(
        "CREATE TRIGGER paid_elsewhere AFTER INSERT ON rest_bill_hold BEGIN INSERT INTO rest_bill (order_local_id, "
        "request_json, paid_json, updated_at) VALUES (NEW.order_local_id, '{}', '{\"all\":\"inv-bar\"}', 'x'); END");
  });
  const auto refused = settle(input(SplitNone{}, "all", {pay("Cash", "50")}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::conflict);
  EXPECT_EQ(refused.error().message, "Conflict: all is already paid");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
  EXPECT_EQ(invoices(), 0);
}

TEST_F(SettleTill, SharedLinesAreSplitOnTheOrderOnce) {
  const SplitItem two{.bills = 2, .assign = {{"l1", 0}}, .shares = {{"l2", {0, 1}}}};
  const auto split_events = [&] {
    return count(
        "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tovira Order' AND operation = 'update' "
        "AND payload_json LIKE '%\"op\":\"split\"%'");
  };
  const auto first = settle(input(two, "bill-1", {pay("Card", "43.75")}));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_FALSE(first->settled);
  EXPECT_EQ(split_events(), 1);

  const auto second = settle(input(two, "bill-2", {pay("Card", "6.25")}));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(second->settled);
  EXPECT_EQ(split_events(), 1);
  EXPECT_EQ(invoices(), 2);
}

// The receipt goes out with the drawer pulse in front for cash.
TEST_F(SettleTill, TheReceiptPrintsOnTheBillPrinter) {
  struct Case {
    std::string name;
    std::vector<PaymentLine> payments;
    std::string job_start;
  };
  const std::vector<Case> cases = {
      {"cash", {pay("Cash", "50")}, {0x1B, 0x70, 0x00, 0x19, static_cast<char>(0xFA), 0x1B, 0x40}},
      {"card", {pay("Card", "50")}, {0x1B, 0x40}},
  };
  create_order_o2();
  for (const Case& c : cases) {
    pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
    set_up_bill_printer(front.port());
    auto in = input(SplitNone{}, "all", c.payments);
    if (c.name == "card") in.request.order_local_id = "o2";
    in.print_receipt = true;
    const auto settled = settle(in);
    ASSERT_TRUE(settled) << c.name << ": " << settled.error().message;
    EXPECT_EQ(settled->receipt, (PrintOutcome{.ok = true, .printer = "Front"})) << c.name;
    EXPECT_EQ(front.received().substr(0, c.job_start.size()), c.job_start) << c.name;
    EXPECT_NE(front.received().find(settled->receipt_no), std::string::npos) << c.name;
  }
}

// Where receipts are never printed, cash still opens the drawer on the bill
// printer.
TEST_F(SettleTill, NoReceiptWhereReceiptsAreNeverPrinted) {
  pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
  set_up_bill_printer(front.port(), R"({"receiptMode":"never"})");
  auto in = input(SplitNone{}, "all", {pay("Cash", "50")});
  in.print_receipt = true;
  const auto settled = settle(in);
  ASSERT_TRUE(settled) << settled.error().message;
  EXPECT_EQ(settled->receipt, std::nullopt);
  // The pulse goes out after the answer: the service ends once it is sent.
  service.reset();
  EXPECT_EQ(front.received(), std::string({0x1B, 0x40, 0x1B, 0x70, 0x00, 0x19, static_cast<char>(0xFA)}));
}

// A bill printer that takes each job only once the test lets it go, then
// answers every job alike.
class HeldPrinter final : public PrinterPort {
 public:
  explicit HeldPrinter(pos::PrintResult<bool> answer) : answer_(std::move(answer)) {}

  pos::PrintResult<bool> print(const PrinterConfig&, std::span<const std::uint8_t> job) override {
    std::unique_lock lock(mutex_);
    // Bounded, so a settlement that waits for its printer fails rather than hangs.
    let_go_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    jobs_.emplace_back(job.begin(), job.end());
    return answer_;
  }
  pos::PrintResult<pos::PaperState> paper_status(const PrinterConfig&) override { return pos::PaperState::unknown; }
  pos::PrintResult<std::vector<std::string>> installed_printers() override { return std::vector<std::string>{}; }

  void let_go() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    let_go_.notify_all();
  }
  std::vector<std::string> jobs() {
    const std::lock_guard lock(mutex_);
    return jobs_;
  }

 private:
  const pos::PrintResult<bool> answer_;
  std::mutex mutex_;
  std::condition_variable let_go_;
  bool open_ = false;
  std::vector<std::string> jobs_;
};

// Cash opens the drawer on the bill printer without the settlement waiting
// for it: the answer comes while the printer still holds the pulse, and a
// printer that refuses it fails nothing; the pulse goes out all the same, its
// failure logged.
TEST_F(SettleTill, TheDrawerPulseNeitherHoldsNorFailsTheSettlement) {
  struct Case {
    std::string name;
    std::string order;
    pos::PrintResult<bool> answer;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"printer takes it", "o1", false, {}},
      {"printer down",
       "o2",
       std::unexpected(pos::print_error(pos::CoreError::validation("connection refused"))),
       {"warning cash drawer on Front not opened: connection refused"}},
  };
  set_up_bill_printer(9100);
  create_order_o2();
  for (const Case& c : cases) {
    const auto printer = std::make_shared<HeldPrinter>(c.answer);
    ServiceSeams seams = disk.stand_ins.seams();
    seams.printers = printer;
    auto till = std::make_unique<RestaurantService>(disk.shared_app(), std::make_shared<RestaurantSharedState>(),
                                                    std::move(seams));
    const pos::testing::LogCapture log;
    auto in = input(SplitNone{}, "all", {pay("Cash", "50")});
    in.request.order_local_id = c.order;
    const auto settled = settle_bill(*till, in);
    ASSERT_TRUE(settled) << c.name << ": " << settled.error().message;
    EXPECT_TRUE(settled->settled) << c.name;
    EXPECT_TRUE(printer->jobs().empty()) << c.name;

    printer->let_go();
    till.reset();
    const std::string pulse = {0x1B, 0x40, 0x1B, 0x70, 0x00, 0x19, static_cast<char>(0xFA)};
    EXPECT_EQ(printer->jobs(), std::vector<std::string>{pulse}) << c.name;
    std::vector<std::string> drawer_lines;
    for (const std::string& line : log.lines()) {
      if (line.find("cash drawer") != std::string::npos) drawer_lines.push_back(line);
    }
    EXPECT_EQ(drawer_lines, c.logged) << c.name;
  }
}

// A cash settlement made while the printer still holds the last one's pulse
// answers all the same; every pulse goes out, in turn, before the service ends.
TEST_F(SettleTill, DrawerPulsesWaitInTurnWithoutHoldingTheNextSettlement) {
  set_up_bill_printer(9100);
  create_order_o2();
  const auto printer = std::make_shared<HeldPrinter>(false);
  ServiceSeams seams = disk.stand_ins.seams();
  seams.printers = printer;
  auto till = std::make_unique<RestaurantService>(disk.shared_app(), std::make_shared<RestaurantSharedState>(),
                                                  std::move(seams));
  for (const char* order : {"o1", "o2"}) {
    auto in = input(SplitNone{}, "all", {pay("Cash", "50")});
    in.request.order_local_id = order;
    const auto settled = settle_bill(*till, in);
    ASSERT_TRUE(settled) << order << ": " << settled.error().message;
  }
  EXPECT_TRUE(printer->jobs().empty());

  printer->let_go();
  till.reset();
  const std::string pulse = {0x1B, 0x40, 0x1B, 0x70, 0x00, 0x19, static_cast<char>(0xFA)};
  EXPECT_EQ(printer->jobs(), (std::vector<std::string>{pulse, pulse}));
}

// Once the sale is recorded, what goes wrong at the printer is the receipt's
// outcome: the settlement succeeds and is not taken twice.
TEST_F(SettleTill, APrinterProblemAfterTheSaleIsTheReceiptsOutcome) {
  std::uint16_t closed_port = 0;
  {
    const pos::testing::Listener gone("127.0.0.1");
    closed_port = gone.port();
  }
  struct Case {
    std::string name;
    std::optional<std::uint16_t> printer_port;
    PrintOutcome receipt;
  };
  const std::vector<Case> cases = {
      {"no bill printer", std::nullopt,
       PrintOutcome::not_printed(std::nullopt, "No bill printer is set up on this device")},
      {"a printer that refuses", closed_port, PrintOutcome{.ok = false, .printer = "Front"}},
  };
  for (const Case& c : cases) {
    if (c.printer_port) set_up_bill_printer(*c.printer_port);
    const std::string order = c.printer_port ? "o2" : "o1";
    if (c.printer_port) create_order_o2();
    const std::int64_t invoices_before = invoices();
    auto in = input(SplitNone{}, "all", {pay("Cash", "50")});
    in.request.order_local_id = order;
    in.print_receipt = true;
    const auto settled = settle(in);
    ASSERT_TRUE(settled) << c.name << ": " << settled.error().message;
    ASSERT_TRUE(settled->receipt.has_value()) << c.name;
    EXPECT_FALSE(settled->receipt->ok) << c.name;
    EXPECT_EQ(settled->receipt->printer, c.receipt.printer) << c.name;
    if (!c.printer_port) {
      EXPECT_EQ(settled->receipt->problem, c.receipt.problem) << c.name;
    }
    EXPECT_EQ(invoices(), invoices_before + 1) << c.name;

    // Settling it again is refused before any tender is read.
    auto again = in;
    again.payments = {pay("Bogus", "x")};
    const auto refused = settle(again);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, fmt::format("Conflict: order {} is paid", order)) << c.name;
    EXPECT_EQ(invoices(), invoices_before + 1) << c.name;
  }
  EXPECT_EQ(invoice_events(), 2);
}

TEST_F(SettleTill, ASecondSettlementWaitsForTheFirst) {
  std::optional<SettlePermit> first = service->settle_lock().acquire();
  auto second = std::async(std::launch::async, [&] { return settle(input(SplitNone{}, "all", {pay("Cash", "50")})); });
  // While the first holds the permit, the second has not reached the order.
  EXPECT_EQ(invoices(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order WHERE status = 'paid'"), 0);
  first.reset();
  const auto settled = second.get();
  ASSERT_TRUE(settled) << settled.error().message;
  EXPECT_EQ(invoices(), 1);
  EXPECT_TRUE(service->settle_lock().try_acquire().has_value());
}

}  // namespace
}  // namespace restaurant
