/*
 * Tests how a split bill becomes printed slips and how its order is marked billed on the way. The
 * plain BillSlips tests give hand-built parts to bill_slips and read the small headings back, and
 * check when bill_goes_to_paper lets a bill print. Two fixtures run against a service: BillOrder
 * calls bill_order_once directly, while PrintBill goes through print_bill with an order split into
 * three. Both count rows in sync_outbox, since billing an order a second time must not queue a
 * second event. The slip test pays one part with settle_bill before it prints, because a paid part
 * must be gone from the slips and from the count in their headings.
 */
#include "restaurant-core/src/service/settle/bill_print.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/src/service/settle/settle_bill.hpp"
#include "restaurant-core/tests/support/selling_till.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// With has_line false the part has no lines, which is how a case states an empty bill: it is left
// off the paper even though it is unpaid. Otherwise the part has the same one burger, as the cases
// look at headings only.
BillPartView part(std::string id, std::optional<std::uint32_t> seat, bool paid, bool has_line = true) {
  BillPartView out;
  out.id = std::move(id);
  out.seat = seat;
  out.paid = paid;
  if (has_line)
    out.lines.push_back(BillLineView{.line_id = "b1",
                                     .item_code = "BURGER",
                                     .item_name = "Burger",
                                     .qty = "1",
                                     .rate = "5",
                                     .amount = "5",
                                     .share = std::nullopt});
  return out;
}

// The small headings under the bill's title: each part's own.
std::vector<std::string> part_headings(const std::vector<pos::PrintLayout>& slips) {
  std::vector<std::string> out;
  for (const pos::PrintLayout& slip : slips) {
    // Starts empty for each slip, so a slip without a small heading adds "" instead of being
    // skipped, and the result has one entry per slip in print order.
    std::string heading;
    for (const pos::LayoutBlock& block : slip.blocks) {
      const auto* h = std::get_if<pos::LayoutHeading>(&block);
      // The large heading is the title and is passed over. If a slip had several small headings
      // the last would be taken, as each match overwrites the one before.
      if (h != nullptr && !h->large) heading = h->text;
    }
    out.push_back(heading);
  }
  return out;
}

TEST(BillSlips, HeadingsCountThePrintedBillsOnly) {
  struct Case {
    std::string name;
    std::vector<BillPartView> parts;
    std::vector<std::string> headings;  // "" for none
  };
  // Bills are numbered by their place among the printed parts and not by their id: with bill-1
  // paid, bill-2 prints as "Bill 1 of 2". A seat part shows its seat number instead, so seat 2
  // stays "Seat 2" after seat 1 has paid.
  const std::vector<Case> cases = {
      {"three bills, the first paid",
       {part("bill-1", std::nullopt, true), part("bill-2", std::nullopt, false), part("bill-3", std::nullopt, false)},
       {"Bill 1 of 2", "Bill 2 of 2"}},
      {"an empty bill is left off",
       {part("bill-1", std::nullopt, false), part("bill-2", std::nullopt, false, false),
        part("bill-3", std::nullopt, false)},
       {"Bill 1 of 2", "Bill 2 of 2"}},
      {"seats keep their numbers",
       {part("seat-1", 1, true), part("seat-2", 2, false), part("seat-3", 3, false)},
       {"Seat 2", "Seat 3"}},
      {"the one bill left has no heading",
       {part("bill-1", std::nullopt, true), part("bill-2", std::nullopt, false)},
       {""}},
      {"everything paid prints nothing", {part("bill-1", std::nullopt, true)}, {}},
  };
  for (const auto& c : cases) {
    // The sizes must match too, so an empty list of headings means no slip at all, which is not
    // the same as one slip whose heading is "".
    EXPECT_THAT(part_headings(bill_slips(c.parts, BillPrintInput{})), ElementsAreArray(c.headings)) << c.name;
  }
}

TEST(BillSlips, NotPrintedWhenTheTillOrTheCashierSaysNo) {
  PrintOptions never;
  never.billMode = PrintMode::never;
  PrintOptions ask;
  ask.billMode = PrintMode::ask;
  // The second argument is the cashier's answer, and nullopt means that none was given. Under ask,
  // no answer still prints and only an explicit false stops it; never wins even over an explicit
  // true.
  EXPECT_TRUE(bill_goes_to_paper(ask, std::nullopt));
  EXPECT_FALSE(bill_goes_to_paper(ask, false));
  EXPECT_FALSE(bill_goes_to_paper(never, true));
}

// A standalone till set up with an outlet in restaurant mode and one order.
class BillOrder : public ::testing::Test {
 protected:
  // Runs before a test creates its order: create_order puts the order on the table added here and
  // acts as the cashier added here.
  BillOrder() {
    disk.on_database([](pos::Connection& db) {
      testing::cache_outlet_profile(
          db, testing::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true})"));
      testing::register_device(db, "T1-", "T1", "standalone");
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      testing::put_master(db, "restaurant_table", "T1", R"({"name":"T1","seats":4})");
      testing::add_cashier(db, "waiter");
    });
  }

  OrderRecord create_order() {
    auto created = disk.service().submit_order_event(
        {"create",
         json(R"({"local_id":"o1","table":"T1","items":[{"line_id":"b1","item_code":"BURGER","qty":"1",)"
              R"("rate":"5"}]})"),
         {}},
        std::string("waiter"));
    // The text after << is evaluated only when the check fails, so error() is not read from a
    // successful result. EXPECT does not leave the helper, so after a failure value() is still
    // reached.
    EXPECT_TRUE(created) << created.error().message;
    return created.value().at(0);
  }

  // Returns the queued changes to orders, oldest first. The create event has another operation and
  // is left out, so the size counts only what happened to the order after it was made.
  std::vector<std::string> update_events() {
    std::vector<std::string> payloads;
    disk.on_database([&](pos::Connection& db) {
      for (auto& [payload] : db.query<std::string>(
               "SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Tovira Order' AND operation = 'update' "
               "ORDER BY sequence_no")) {
        payloads.push_back(payload);
      }
    });
    return payloads;
  }

  testing::ServiceOnDisk disk{sys_days{2026y / 12 / 27} + 19h};
};

TEST_F(BillOrder, BillsTheOrderOnceWithItsEvent) {
  const auto billed = bill_order_once(disk.service(), create_order(), std::string("waiter"));
  ASSERT_TRUE(billed) << billed.error().message;
  EXPECT_EQ(billed->status, "billed");
  ASSERT_EQ(update_events().size(), 1u);

  // The second call gets the record the first one returned, already billed. It must come back
  // equal and queue nothing, so that asking for the bill again does not send the event twice.
  const auto again = bill_order_once(disk.service(), *billed, std::string("waiter"));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *billed);
  EXPECT_EQ(update_events().size(), 1u);
}

// Order p1 on table T2: three teas on lines a, b and c, one for each of
// three guest bills.
class PrintBill : public testing::SellingTill {
 protected:
  PrintBill() {
    create_order(R"({"local_id":"p1","table":"T2","items":[)"
                 R"({"line_id":"a","item_code":"TEA","qty":"1","rate":"12.50"},)"
                 R"({"line_id":"b","item_code":"TEA","qty":"1","rate":"12.50"},)"
                 R"({"line_id":"c","item_code":"TEA","qty":"1","rate":"12.50"}]})");
  }

  // Looks for the bill operation inside the payload, so that an update of another kind is not
  // counted. The pattern has no space after the colon and therefore relies on payloads being
  // written as compact JSON.
  std::int64_t bill_events() {
    return count(
        "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tovira Order' AND operation = 'update' "
        "AND payload_json LIKE '%\"op\":\"bill\"%'");
  }

  // The bills in assign are counted from 0, so lines a, b and c at 12.50 each land on a bill of
  // their own.
  const BillRequest three_bills{.order_local_id = "p1",
                                .split = SplitItem{.bills = 3, .assign = {{"a", 0}, {"b", 1}, {"c", 2}}, .shares = {}},
                                .service_charge = false,
                                .tips = {}};
};

TEST_F(PrintBill, OneSlipForEachBillStillToPay) {
  SettleInput first;
  // Pays bill-1 in full first, 12.50 by card for its one tea. Two of the three parts are then left
  // to print.
  first.request = three_bills;
  first.part_id = "bill-1";
  first.payments = {{"Card", "12.50", std::nullopt}};
  const auto paid = settle_bill(*service, first);
  ASSERT_TRUE(paid) << paid.error().message;

  // The listener has to exist before the printer is set up, since its port is what the printer is
  // given.
  pos::testing::LoopbackPrinter front("127.0.0.1", pos::testing::read_to_end);
  set_up_bill_printer(front.port());
  const auto printed = print_bill(*service, three_bills, std::nullopt);
  ASSERT_TRUE(printed) << printed.error().message;
  EXPECT_EQ(printed->order.status, "billed");
  EXPECT_EQ(printed->print, (PrintOutcome{.ok = true, .printer = "Front"}));
  const std::string& job = front.received();
  EXPECT_NE(job.find("Bill 1 of 2"), std::string::npos);
  EXPECT_NE(job.find("Bill 2 of 2"), std::string::npos);
  // The paid bill must not be counted either, so a heading that still said "of 3" would be wrong
  // even with only two slips printed.
  EXPECT_EQ(job.find("of 3"), std::string::npos);
}

TEST_F(PrintBill, NotPrintedTheOrderIsBilledOnce) {
  // An explicit false keeps the bill off the paper but does not stop the billing: the order still
  // becomes billed and its event is queued.
  const auto billed = print_bill(*service, three_bills, false);
  ASSERT_TRUE(billed) << billed.error().message;
  EXPECT_EQ(billed->order.status, "billed");
  // No outcome at all, as opposed to an outcome with ok false: printing was not tried.
  EXPECT_EQ(billed->print, std::nullopt);
  EXPECT_EQ(bill_events(), 1);
  const auto answer = printed_bill_json(*billed);
  ASSERT_TRUE(answer);
  // The answer keeps the "print" key and sets it to null. The pointer is checked first because a
  // missing key gives a null pointer, which must not be followed.
  const pos::JsonValue* print = answer->find("print");
  ASSERT_NE(print, nullptr);
  EXPECT_TRUE(print->is_null());

  const auto again = print_bill(*service, three_bills, false);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->order.status, "billed");
  EXPECT_EQ(bill_events(), 1);
}

}  // namespace
}  // namespace restaurant
