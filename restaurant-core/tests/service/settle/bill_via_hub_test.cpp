#include "restaurant-core/src/service/settle/bill_via_hub.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/bills/bill_progress.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/tests/support/bill_view_value.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using testing::bill_view_json;

using pos::testing::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// VAT of 10 % inside the prices, totals not rounded; a 10 % service charge
// item and tips on.
constexpr std::string_view kProfile =
    R"({"device":{"device_id":"DEV-0007"},"profile":{"name":"Main Street POS","company":"Tovira Foods",)"
    R"("currency":"JOD","currency_precision":2,"disable_rounded_total":1,"tax_templates":[{"name":"VAT","is_default":1,"taxes":[)"
    R"({"charge_type":"On Net Total","account_head":"VAT - TF","description":"VAT","rate":10,)"
    R"("included_in_print_rate":1}]}]},"company":{"name":"Tovira Foods"},)"
    R"("restaurant":{"service_charge":{"percent":"10","item":"SC"},"tips":{"enabled":true,"item":"TIP"}}})";

// The order and the empty tips are fixed; the tests vary only the split and the service charge.
BillRequest request_of(SplitRequest split, bool service_charge = false) {
  return BillRequest{.order_local_id = "o1", .split = std::move(split), .service_charge = service_charge, .tips = {}};
}

// The device name is "Bar Till" whatever the device id, so a view that marks a hold as this till's
// own must have gone by the id.
Hold hold_of(std::string part, std::string device, std::optional<std::string> cashier,
             std::optional<std::string> cashier_name) {
  return Hold{.order_local_id = "o1",
              .part_id = std::move(part),
              .device_id = std::move(device),
              .device_name = "Bar Till",
              .cashier = std::move(cashier),
              .cashier_name = std::move(cashier_name),
              .created_at = "2026-12-26T02:59:00.000Z",
              .expires_at = "2026-12-26T03:04:00.000Z"};
}

// The request and the payments are given as JSON text, which lets a case write the same object
// with its keys in another order. The payments text must be an array, since its items are taken
// from it.
StoredBill bill_of(std::string request, std::map<std::string, std::string> paid, std::string paid_amount,
                   std::string payments = "[]") {
  return StoredBill{.request = json(request),
                    .paid = std::move(paid),
                    .paid_amount = std::move(paid_amount),
                    .payments = json(payments).items()};
}

pos::JsonValue list_of(pos::JsonValue item) {
  pos::JsonValue list = pos::JsonValue::array();
  list.push_back(std::move(item));
  return list;
}

// The split by seat as the till stores it. The hub's text in a later test is the same object with
// its keys in another order, to show that key order does not count as a change.
constexpr std::string_view kSeatRequest = R"({"orderLocalId":"o1","split":{"mode":"seat","shares":{}}})";

class BillViaHubTest : public ::testing::Test {
 protected:
  // An order of two burgers at 12.75 on seat 1 and a tea at 3.00 on seat 2.
  void set_up(pos::DeviceRole role = pos::DeviceRole::standalone) {
    till.set_up_outlet("Front Till");
    // The role decides whether the hub is asked: in these tests a terminal sends requests, while a
    // standalone till and the hub itself send none.
    till.stand_ins.hub->role = role;
    till.on_database([](pos::Connection& db) {
      testing::cache_outlet_profile(db, std::string(kProfile));
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      // SC and TIP are the items the profile names for the service charge and the tips, and they
      // are put in the item table next to the two that are sold.
      for (const char* code : {"BURGER", "TEA", "SC", "TIP"}) testing::put_item(db, code);
      testing::put_order(db, order_as_set_up());
    });
  }

  // The items come to 2 x 12.75 + 3.00 = 28.50, and with the service charge of 10 % to 31.35. The
  // totals expected in the tests start from these figures.
  static OrderState order_as_set_up() {
    Line burger = testing::pricing_line("L1", "BURGER", "12.75");
    burger.qty = pos::Decimal::from_int(2);
    burger.seat = 1;
    Line tea = testing::pricing_line("L2", "TEA", "3.00");
    tea.seat = 2;
    return testing::pricing_order("o1", "open", "dine_in", std::nullopt, {burger, tea});
  }

  // The hub answers "get_orders" with `orders` and "get_bill" with `bill`.
  void hub_answers(pos::JsonValue orders, pos::JsonValue bill) {
    // The handler owns its two answers, so it stays valid after this call has returned. A request
    // other than "get_orders" gets the bill.
    till.stand_ins.hub->handler = [orders = std::move(orders), bill = std::move(bill)](
                                      std::string_view request, const pos::JsonValue&) -> Result<HubReply> {
      return HubReply::answered(request == "get_orders" ? orders : bill);
    };
  }

  // Saves the bill with a time the test chooses, so that updated_at later tells whether a load has
  // written over it.
  void store_bill(const StoredBill& bill, std::string_view at) {
    till.on_database([&](pos::Connection& db) {
      if (!save_order_bill(db, "o1", bill, *pos::parse_utc_millis(at))) throw std::runtime_error("not saved");
    });
  }

  std::string bill_updated_at() {
    std::string at;
    till.on_database([&](pos::Connection& db) {
      at = std::get<0>(*db.query_row<std::string>("SELECT updated_at FROM rest_bill WHERE order_local_id = 'o1'"));
    });
    return at;
  }

  // Lists the holds as of kPricingNow, whatever the till's clock says at that moment.
  std::vector<Hold> stored_holds() {
    std::vector<Hold> holds;
    till.on_database([&](pos::Connection& db) { holds = list_bill_holds(db, "o1", testing::kPricingNow).value(); });
    return holds;
  }

  // Builds the record that a hub would send for the order stored here. A test hands it back
  // unchanged as an equal copy, or changes one field to make the copies differ.
  pos::JsonValue stored_order_record() {
    pos::JsonValue record;
    till.on_database([&](pos::Connection& db) {
      const StoredOrder stored = *load_order_row(db, "o1").value();
      record = order_record_from_state(stored.state, std::nullopt, "x", 2).value().to_value().value();
    });
    return record;
  }

  testing::ServiceOnDisk till{testing::kPricingNow};
};

TEST_F(BillViaHubTest, ATillOnItsOwnPricesTheBillEndToEnd) {
  set_up();
  // The last argument false means that no cashier is checked for the request;
  // RefusesAnUnknownOrderAndALockedTillForTheCashier covers the other value.
  const auto loaded = load_bill_via_hub(till.service(), request_of(SplitNone{}, true), false);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // A till on its own has no second copy of the order to compare with, so it counts as in step
  // without sending a request.
  EXPECT_TRUE(till.stand_ins.hub->calls.empty());
  EXPECT_TRUE(loaded->in_step);

  const pos::JsonValue view = bill_view_json(loaded->view);
  const pos::JsonValue& quote = view.find("parts")->items().at(0).member_or_null("quote");
  std::vector<std::string> keys;
  for (const pos::JsonValue& line : quote.find("lines")->items()) keys.push_back(line.find("key")->as_string());
  // 25.50 + 3.00 of items: the service charge is 2.85, VAT is inside.
  EXPECT_THAT(keys, ElementsAre("L1#0", "L2#1", "service_charge"));
  EXPECT_EQ(quote.member_or_null("itemsTotal"), json(R"("28.50")"));
  EXPECT_EQ(quote.member_or_null("serviceCharge"),
            json(R"({"amount":"2.85","percent":"10","mode":"line_item","taxable":false})"));
  const pos::JsonValue& tax = quote.find("totals")->find("taxes")->items().at(0);
  EXPECT_EQ(tax.member_or_null("accountHead"), json(R"("VAT - TF")"));
  EXPECT_EQ(tax.member_or_null("inclusive"), json("true"));
  EXPECT_EQ(tax.member_or_null("serviceCharge"), json("false"));
  // 28.50 + 2.85 = 31.35. The VAT is already inside the prices and adds nothing on top.
  EXPECT_EQ(quote.member_or_null("payable"), json(R"("31.35")"));
  EXPECT_EQ(view.member_or_null("total"), json(R"("31.35")"));
  EXPECT_EQ(view.member_or_null("due"), json(R"("31.35")"));
  EXPECT_EQ(view.member_or_null("holds"), json("[]"));
  // The field is left out of the view, not written as null.
  EXPECT_EQ(view.find("creditSoFar"), nullptr);

  // A bill that is not split is a single part with the id "all", and its due amount is that of the
  // whole bill.
  ASSERT_EQ(loaded->quote.parts.size(), 1u);
  EXPECT_EQ(loaded->quote.parts[0].part.id, "all");
  EXPECT_EQ(loaded->quote.parts[0].due, "31.35");
  EXPECT_EQ(loaded->context.order.state.local_id, "o1");
}

// Refuses every read of the table named by `table` (a std::string) while it
// is the connection's authorizer.
int refuse_reads_of(void* table, int action, const char* name, const char*, const char*, const char*) {
  // SQLite calls an authorizer while it prepares a statement, and for SQLITE_READ the first name
  // is the table. The answer SQLITE_DENY makes the prepare fail, so a load that turns to the table
  // gets an error instead of data. The name is checked for null because it can be null for other
  // actions.
  const bool refused = action == SQLITE_READ && name != nullptr && *static_cast<const std::string*>(table) == name;
  return refused ? SQLITE_DENY : SQLITE_OK;
}

// A quote's view is the bill's, whether priced afresh or kept from the bill
// before it, and taking one leaves the kept bill as it was for the next load:
// a later load shows the same view and context, as of its own time.
TEST_F(BillViaHubTest, AQuoteShowsTheViewTheBillHasAndLeavesTheKeptBillAsItWas) {
  using namespace std::chrono_literals;
  set_up();
  // Each request differs from the one before it, so the bill kept from the last round does not
  // answer the first quote of the next.
  const BillRequest requests[] = {request_of(SplitNone{}, true), request_of(SplitEqual{.parts = 3}),
                                  request_of(SplitSeat{})};
  // The authorizer gets this string by pointer, so it has to live for as long as the authorizer is
  // set.
  std::string order_table = "rest_order";
  for (const BillRequest& request : requests) {
    SCOPED_TRACE(pos::write_json(bill_request_json(request)));
    // Set back because the previous round ended with the clock a minute ahead.
    till.clock().set(testing::kPricingNow);
    const auto quoted = quote_bill_view(till.service(), request);  // priced afresh
    ASSERT_TRUE(quoted) << quoted.error().message;
    // The order may no longer be read: only a kept bill answers.
    till.on_database([&](pos::Connection& db) { sqlite3_set_authorizer(db.handle(), refuse_reads_of, &order_table); });
    const auto loaded = load_bill_via_hub(till.service(), request, false);
    const auto again = quote_bill_view(till.service(), request);
    // Lifted before the ASSERTs. They leave the test at once, and the authorizer would then point
    // at a string that is gone.
    till.on_database([](pos::Connection& db) { sqlite3_set_authorizer(db.handle(), nullptr, nullptr); });
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(bill_view_json(*quoted), bill_view_json(loaded->view));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(bill_view_json(*again), bill_view_json(loaded->view));
    // A minute later on the same day the kept bill still holds, so the view must not change. The
    // context must show the new time and not the time of pricing.
    till.clock().set(testing::kPricingNow + 1min);
    const auto later = load_bill_via_hub(till.service(), request, false);
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_EQ(bill_view_json(later->view), bill_view_json(loaded->view));
    EXPECT_EQ(later->context.env.now, testing::kPricingNow + 1min);
    // The context is filled again along with the view, so its lines and its request must be there
    // on a repeated load too.
    EXPECT_EQ(later->context.lines.size(), loaded->context.lines.size());
    EXPECT_EQ(later->context.request, request);
  }
}

// A bill asked for again is priced as the tables are now: after a write on
// the till's connection or another's it shows the change, and every load
// carries the clock's time.
TEST_F(BillViaHubTest, ABillAskedForAgainIsPricedAsTheTablesAreNow) {
  using namespace std::chrono_literals;
  set_up();
  Line burgers = testing::pricing_line("L1", "BURGER", "12.75");
  burgers.qty = pos::Decimal::from_int(2);
  burgers.seat = 1;
  Line tea = testing::pricing_line("L2", "TEA", "3.00");
  tea.seat = 2;
  const OrderState as_set_up = testing::pricing_order("o1", "open", "dine_in", std::nullopt, {burgers, tea});
  // Without the tea the bill is 25.50 plus 2.55 of service charge, which makes 28.05 instead of
  // 31.35.
  const OrderState burgers_only = testing::pricing_order("o1", "open", "dine_in", std::nullopt, {burgers});
  std::string file;
  till.on_database([&](pos::Connection& db) { file = db.file_name(); });
  const auto rewrite_here = [&] {
    till.on_database([&](pos::Connection& db) { testing::put_order(db, burgers_only); });
  };
  const auto rewrite_elsewhere = [&] {
    // A connection of its own to the same file: the till's connection runs no statement for this
    // write and can learn of it only from the database.
    pos::Connection other = pos::Connection::open(file, SQLITE_OPEN_READWRITE);
    testing::put_order(other, burgers_only);
  };
  const struct {
    const char* change;
    std::function<void()> make;
  } cases[] = {{"the till rewrites the order", rewrite_here},
               {"another connection rewrites the order", rewrite_elsewhere}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Puts the tea back, since the case before ended with burgers only.
    till.on_database([&](pos::Connection& db) { testing::put_order(db, as_set_up); });
    till.clock().set(testing::kPricingNow);
    const auto first = load_bill_via_hub(till.service(), request_of(SplitNone{}, true), false);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(bill_view_json(first->view).member_or_null("total"), json(R"("31.35")"));

    const pos::Instant later = testing::kPricingNow + 1min;
    // Nothing is written up to the second load, only the time moves. The same view must come back,
    // with the new time in its context.
    till.clock().set(later);
    const auto again = load_bill_via_hub(till.service(), request_of(SplitNone{}, true), false);
    ASSERT_TRUE(again);
    EXPECT_EQ(bill_view_json(again->view), bill_view_json(first->view));
    EXPECT_EQ(again->context.env.now, later);

    c.make();
    const auto changed = load_bill_via_hub(till.service(), request_of(SplitNone{}, true), false);
    ASSERT_TRUE(changed);
    EXPECT_EQ(bill_view_json(changed->view).member_or_null("total"), json(R"("28.05")"));
  }
}

// A quote reads the order as its row holds it now, also when another process
// rewrites the row, which this process learns of only from the row: back and
// forth between two states, each quote after a rewrite shows the rewrite.
TEST_F(BillViaHubTest, AQuoteShowsTheOrderAsItsRowHoldsItAfterAnotherProcessesWrite) {
  set_up();
  Line burgers = testing::pricing_line("L1", "BURGER", "12.75");
  burgers.qty = pos::Decimal::from_int(2);
  burgers.seat = 1;
  const std::string burgers_only = testing::pricing_order("o1", "open", "dine_in", std::nullopt, {burgers}).to_json();
  std::string file;
  std::string as_set_up;
  till.on_database([&](pos::Connection& db) {
    file = db.file_name();
    // Kept as the stored text, so that writing it back restores the row exactly.
    as_set_up = std::get<0>(*db.query_row<std::string>("SELECT state_json FROM rest_order WHERE local_id = 'o1'"));
  });
  // Returns the message when the load fails, so that the failure shows in the comparison with the
  // expected total.
  const auto total = [&] {
    const auto quoted = load_bill_via_hub(till.service(), request_of(SplitNone{}, true), false);
    if (!quoted) return quoted.error().message;
    return bill_view_json(quoted->view).member_or_null("total").as_string();
  };
  EXPECT_EQ(total(), "31.35");
  // The rewrites return to texts that were there before, so a bill kept for an earlier state must
  // not answer for the present one.
  const struct {
    const std::string& text;
    const char* total;
  } rewrites[] = {{burgers_only, "28.05"}, {as_set_up, "31.35"}, {burgers_only, "28.05"}};
  for (const auto& rewrite : rewrites) {
    SCOPED_TRACE(rewrite.total);
    pos::Connection other = pos::Connection::open(file, SQLITE_OPEN_READWRITE);
    // The statement sets state_json alone, so no other column of the row hints at the change.
    other.execute("UPDATE rest_order SET state_json = ?1 WHERE local_id = 'o1'", rewrite.text);
    EXPECT_EQ(total(), rewrite.total);
    // Asked a second time with nothing changed, so that the answer is also right when the load
    // before it has kept its bill.
    EXPECT_EQ(total(), rewrite.total);
  }
}

// A bill that may not hold on the next request is priced again then, though
// nothing written in between is left: the first load reads `first` (a total)
// and the line's unit as sold whole or not, or fails with `fails_with`; once
// `after` has run the bill reads as set up.
TEST_F(BillViaHubTest, ABillThatMayNotHoldIsPricedAgain) {
  set_up();
  std::string refused;
  const auto refuse = [&](std::string table) {
    // The name is stored outside the lambda because the authorizer goes on reading it until lift
    // removes it.
    refused = std::move(table);
    till.on_database([&](pos::Connection& db) { sqlite3_set_authorizer(db.handle(), refuse_reads_of, &refused); });
  };
  const auto lift = [&] {
    till.on_database([](pos::Connection& db) { sqlite3_set_authorizer(db.handle(), nullptr, nullptr); });
  };
  // The rule takes 10 % off the whole bill and is valid up to 26 December, the site's day at
  // kPricingNow. A tenth off 31.35 is 28.215, and the bill comes to 28.21.
  const auto a_tenth_off_until_today = [&] {
    till.on_database([](pos::Connection& db) {
      db.execute(
          "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, "
          "discount_percentage, valid_upto, updated_at) VALUES ('Today', 'Transaction', 'Price', "
          "'Discount Percentage', '10', '2026-12-26', 'x')");
    });
  };
  // Thirteen hours on, the site's day is the 27th. The rule is still in the table but no longer
  // valid, so the total goes back to 31.35.
  const auto past_midnight = [&] { till.clock().set(testing::kPricingNow + std::chrono::hours(13)); };
  till.on_database([](pos::Connection& db) {
    // Marks the unit Nos as sold in whole numbers, so a line in that unit reads as whole only when
    // this table could be read.
    db.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 1, 'x')");
  });
  // The discount has to be the last case: nothing removes its rule, and the clock is set back for
  // each case, so it would lower the totals of cases after it. A null fails_with means that the
  // first load succeeds.
  const struct {
    const char* why;
    std::function<void()> before;
    std::function<void()> after;
    std::string first;
    bool first_whole;
    const char* fails_with = nullptr;
  } cases[] = {
      {"the prices could not be read", [&] { refuse("pricing_rule"); }, lift, "", true,
       "database error: access to pricing_rule.name is prohibited"},
      {"the units could not be read", [&] { refuse("uom"); }, lift, "31.35", false},
      {"the site's day changed", a_tenth_off_until_today, past_midnight, "28.21", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Writes the order again for each case, so that the bill kept by the case before is not the
    // one that answers.
    till.on_database([](pos::Connection& db) { testing::put_order(db, order_as_set_up()); });
    till.clock().set(testing::kPricingNow);
    c.before();
    const auto first = load_bill_via_hub(till.service(), request_of(SplitNone{}, true), false);
    if (c.fails_with != nullptr) {
      // If the price rules cannot be read the load fails, rather than giving a bill priced without
      // them.
      ASSERT_FALSE(first);
      EXPECT_EQ(first.error().message, c.fails_with);
    } else {
      ASSERT_TRUE(first) << first.error().message;
      EXPECT_EQ(bill_view_json(first->view).member_or_null("total"), json(fmt::format(R"("{}")", c.first)));
      EXPECT_EQ(first->context.lines.at(0).uom, "Nos");
      // If only the units cannot be read the bill is still priced, and its line reads as not sold
      // whole. Such a bill must not be kept as if it were complete.
      EXPECT_EQ(first->context.lines.at(0).whole_numbers, c.first_whole);
    }
    c.after();
    // Since the first load only the authorizer or the clock has changed, so no write tells the
    // till that its bill is out of date. A bill kept from the first load would show here as a
    // wrong total or as a line not sold whole.
    const auto then = load_bill_via_hub(till.service(), request_of(SplitNone{}, true), false);
    ASSERT_TRUE(then) << then.error().message;
    EXPECT_EQ(bill_view_json(then->view).member_or_null("total"), json(R"("31.35")"));
    EXPECT_TRUE(then->context.lines.at(0).whole_numbers);
  }
}

// Counts the BEGINs run while it is the connection's statement trace.
int count_begins(unsigned, void* begins, void*, void* sql) {
  // In a statement trace the last argument is the SQL text. Comparing only its start also counts
  // longer forms such as BEGIN IMMEDIATE.
  if (std::string_view(static_cast<const char*>(sql)).starts_with("BEGIN")) ++*static_cast<int*>(begins);
  return 0;
}

// A kept bill found stale on a new site day is priced again in the read the
// check began: the check's mark and the bill's tables are one state, read
// under as many BEGINs as a bill priced with none kept.
TEST_F(BillViaHubTest, ABillKeptFromTheDayBeforeIsPricedAgainInTheCheckedRead) {
  set_up();
  // Counts the transactions begun on the till's connection during one load. The trace holds the
  // address of a local variable, so it is switched off again before the lambda returns.
  const auto begins_of_a_load = [&] {
    int begins = 0;
    till.on_database(
        [&](pos::Connection& db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, count_begins, &begins); });
    const auto loaded = load_bill_via_hub(till.service(), request_of(SplitNone{}, true), false);
    till.on_database([](pos::Connection& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
    EXPECT_TRUE(loaded) << loaded.error().message;
    return begins;
  };
  // Nothing is kept yet, so this is the cost of pricing a bill from the start.
  const int fresh = begins_of_a_load();
  // Gives the comparison below its meaning: if the trace had seen no BEGIN at all, 0 would equal
  // 0.
  EXPECT_GE(fresh, 1);
  till.clock().set(testing::kPricingNow + std::chrono::hours(13));
  // The bill kept by the first load belongs to the day before. Pricing it again after a separate
  // check would need one BEGIN more, and the check and the prices could then come from two
  // different states of the tables.
  EXPECT_EQ(begins_of_a_load(), fresh);
}

TEST_F(BillViaHubTest, RefusesAnUnknownOrderAndALockedTillForTheCashier) {
  set_up();
  BillRequest unknown = request_of(SplitNone{});
  unknown.order_local_id = "o9";
  EXPECT_EQ(load_bill_via_hub(till.service(), unknown, false),
            std::unexpected(RestaurantError(ErrorCode::not_found, "Order o9 not found")));

  const RestaurantError locked(ErrorCode::locked, "The till is locked. Enter your PIN to continue.");
  till.stand_ins.acting_user->answer = std::unexpected(locked);
  // Without the cashier check the bill loads even on a locked till, and the acting user is not
  // asked for at all.
  EXPECT_TRUE(load_bill_via_hub(till.service(), request_of(SplitNone{}), false));
  EXPECT_EQ(till.stand_ins.acting_user->calls, 0);
  // With the check, the lock error comes back as it is and no bill is loaded.
  EXPECT_EQ(load_bill_via_hub(till.service(), request_of(SplitNone{}), true), std::unexpected(locked));
  EXPECT_THAT(till.stand_ins.acting_user->steps, Contains("unlock, activity recorded"));
}

TEST_F(BillViaHubTest, TwoHouseAccountCustomersFailTheBill) {
  set_up();
  // The request below is not split and names no customer. The refusal comes from the payments
  // stored with the bill, which are on account for two customers, c1 and c2.
  store_bill(bill_of(std::string(kSeatRequest), {}, "0",
                     R"([{"on_account":"5","customer_local_id":"c1"},{"on_account":"5","customer_local_id":"c2"}])"),
             "2026-12-26T02:00:00.000Z");
  EXPECT_EQ(load_bill_via_hub(till.service(), request_of(SplitNone{}), false),
            std::unexpected(RestaurantError(
                ErrorCode::validation, "An equal split is one bill: it goes on one customer's House Account only")));
}

TEST_F(BillViaHubTest, ATerminalKeepsTheHubsHoldsAndShowsThem) {
  set_up(pos::DeviceRole::terminal);
  const std::string me = till.device_id();
  till.on_database([](pos::Connection& db) {
    // An old copy for a part that the hub now lists under another device. It must be replaced and
    // not stay beside the hub's hold for the same seat.
    ASSERT_TRUE(insert_bill_hold(db, hold_of("seat-2", "dev-old", std::nullopt, std::nullopt)));
  });
  store_bill(bill_of(std::string(kSeatRequest), {}, "0"), "2026-12-26T02:00:00.000Z");

  // The first hold has this till's id, so the view must mark it as its own. The second has no
  // cashier name, so the view shows the cashier's id, "omar", in its place.
  const std::vector<Hold> hub_holds = {hold_of("seat-1", me, "rana", "Rana Haddad"),
                                       hold_of("seat-2", "dev-2", "omar", std::nullopt)};
  pos::JsonValue listed = pos::JsonValue::array();
  for (const Hold& hold : hub_holds) listed.push_back(hold_to_value(hold));
  pos::JsonValue bill = pos::JsonValue::object();
  bill.set("holds", listed);
  bill.set("progress", nullptr);
  hub_answers(json("[]"), bill);

  const auto loaded = load_bill_via_hub(till.service(), request_of(SplitSeat{}), false);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The stored holds equal the hub's list exactly, so the one from "dev-old" is gone.
  EXPECT_EQ(stored_holds(), hub_holds);
  EXPECT_EQ(bill_view_json(loaded->view).member_or_null("holds"),
            json(R"([{"partId":"seat-1","deviceName":"Bar Till","cashierName":"Rana Haddad","mine":true,)"
                 R"("until":"2026-12-26T03:04:00.000Z"},{"partId":"seat-2","deviceName":"Bar Till",)"
                 R"("cashierName":"omar","mine":false,"until":"2026-12-26T03:04:00.000Z"}])"));
  // The bill is asked for with the order; a hub whose answer does not carry
  // the order is asked for it on its own.
  ASSERT_EQ(till.stand_ins.hub->calls.size(), 2u);
  EXPECT_EQ(till.stand_ins.hub->calls[0].request, "get_bill");
  EXPECT_EQ(till.stand_ins.hub->calls[0].arguments, json(R"({"local_id":"o1","with_order":true})"));
  EXPECT_EQ(till.stand_ins.hub->calls[1].request, "get_orders");
  EXPECT_EQ(till.stand_ins.hub->calls[1].arguments, json(R"({"local_ids":["o1"]})"));

  // No holds and no record at the hub: the holds here go, the bill here stays.
  hub_answers(json("[]"), json(R"({"holds":[],"progress":null})"));
  const auto again = load_bill_via_hub(till.service(), request_of(SplitSeat{}), false);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(stored_holds().empty());
  EXPECT_TRUE(again->view.holds.empty());
  // Still the time the test stored it with, so a null progress neither removed the bill nor wrote
  // it again.
  EXPECT_EQ(bill_updated_at(), "2026-12-26T02:00:00.000Z");
}

// A quote's text is the text of its view, whether the request adds nothing
// to the bill as priced (asked for afresh or again) or the hub's holds.
TEST_F(BillViaHubTest, AQuotesTextIsTheTextOfItsView) {
  set_up(pos::DeviceRole::terminal);
  store_bill(bill_of(std::string(kSeatRequest), {}, "0"), "2026-12-26T02:00:00.000Z");
  pos::JsonValue held = pos::JsonValue::object();
  held.set("holds", list_of(hold_to_value(hold_of("seat-1", till.device_id(), "rana", "Rana Haddad"))));
  held.set("progress", nullptr);
  const struct {
    const char* why;
    pos::JsonValue bill;
    std::size_t holds;
  } cases[] = {{"no holds", json(R"({"holds":[],"progress":null})"), 0}, {"a hold of the hub", held, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    hub_answers(json("[]"), c.bill);
    // The second time round the bill has already been priced and kept, so the text is checked for
    // a repeated request as well as for the first.
    for (int ask = 0; ask < 2; ++ask) {
      const auto text = quote_bill_text(till.service(), request_of(SplitSeat{}));
      const auto view = quote_bill_view(till.service(), request_of(SplitSeat{}));
      ASSERT_TRUE(text) << text.error().message;
      ASSERT_TRUE(view) << view.error().message;
      EXPECT_EQ(*text, bill_view_text(*view));
      // Makes sure that the case really has the holds it is named for; otherwise text and view
      // could agree while both lack them.
      EXPECT_EQ(view->holds.size(), c.holds);
    }
  }
}

TEST_F(BillViaHubTest, AnUnreadableHubRecordIsLoggedAndTheBillGoesOn) {
  set_up(pos::DeviceRole::terminal);
  store_bill(bill_of(std::string(kSeatRequest), {}, "0"), "2026-12-26T02:00:00.000Z");
  // The progress has no payments field, and a record with a gap is not used in part. The load logs
  // it and goes on with the bill stored here.
  hub_answers(json("[]"), json(R"({"holds":[],"progress":{"request":null,"paid":{},"paid_amount":"0"}})"));
  const pos::testing::LogCapture logs;
  const auto loaded = load_bill_via_hub(till.service(), request_of(SplitSeat{}), false);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_THAT(logs.lines(), Contains(HasSubstr("warning hub bill unreadable: missing field `payments`")));
  EXPECT_EQ(bill_updated_at(), "2026-12-26T02:00:00.000Z");

  // A hub that cannot be reached leaves everything as it is.
  till.stand_ins.hub->handler = nullptr;
  EXPECT_TRUE(load_bill_via_hub(till.service(), request_of(SplitSeat{}), false));
}

TEST_F(BillViaHubTest, TheHubsRecordIsKeptUnlessItDropsAPaidPart) {
  set_up();
  const std::string before = "2026-12-26T02:00:00.000Z";
  const std::string hub_request = R"({"split":{"shares":{},"mode":"seat"},"orderLocalId":"o1"})";
  const std::string payment = R"([{"mode_of_payment":"Cash","amount":"3","reference":null}])";
  struct Case {
    std::string name;
    std::optional<StoredBill> stored;
    StoredBill hub;
    bool written;
  };
  // The hub's record is written unless it equals the stored one or lacks a part that is paid here.
  // With seat-1 paid here, a hub record that has only seat-2 would lose that payment and is left
  // out, while one with both seats is taken. Paid amounts are compared as text, so "3.00" against
  // "3" counts as a change, but the order of keys in the request does not.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, bill_of(hub_request, {{"seat-2", "inv-2"}}, "3", payment), true},
      {"the same record, keys in another order",
       bill_of(std::string(kSeatRequest), {{"seat-2", "inv-2"}}, "3", payment),
       bill_of(hub_request, {{"seat-2", "inv-2"}}, "3", payment), false},
      {"seat 1 paid here, only seat 2 at the hub", bill_of(std::string(kSeatRequest), {{"seat-1", "inv-1"}}, "25.5"),
       bill_of(hub_request, {{"seat-2", "inv-2"}}, "3", payment), false},
      {"the hub has paid more", bill_of(std::string(kSeatRequest), {{"seat-1", "inv-1"}}, "25.5"),
       bill_of(hub_request, {{"seat-1", "inv-1"}, {"seat-2", "inv-2"}}, "28.5", payment), true},
      {"another paid amount text", bill_of(std::string(kSeatRequest), {{"seat-2", "inv-2"}}, "3.00", payment),
       bill_of(hub_request, {{"seat-2", "inv-2"}}, "3", payment), true},
  };
  for (const Case& c : cases) {
    // Empties the table first, so that the case with nothing stored does not find the bill of
    // another case.
    till.on_database([](pos::Connection& db) { db.execute("DELETE FROM rest_bill"); });
    if (c.stored) store_bill(*c.stored, before);
    Result<bool> wrote = false;
    std::optional<StoredBill> after;
    till.on_database([&](pos::Connection& db) {
      wrote = keep_hub_bill_progress(db, "o1", c.hub, testing::kPricingNow);
      after = load_order_bill(db, "o1").value();
    });
    ASSERT_TRUE(wrote) << c.name << ": " << wrote.error().message;
    EXPECT_EQ(*wrote, c.written) << c.name;
    ASSERT_TRUE(after) << c.name;
    EXPECT_EQ(after->paid, c.written ? c.hub.paid : c.stored->paid) << c.name;
    // The time is the proof for the case of equal records: their content would look the same
    // whether or not they had been written.
    EXPECT_EQ(bill_updated_at(), c.written ? pos::format_utc_millis(testing::kPricingNow) : before) << c.name;
  }
}

TEST_F(BillViaHubTest, InStepWhileThisTillsCreateIsQueuedOrTheCopiesAgree) {
  set_up(pos::DeviceRole::terminal);
  const pos::JsonValue same_as_here = stored_order_record();
  pos::JsonValue changed = same_as_here;
  changed.set("notes", "extra napkins");
  struct Case {
    std::string name;
    std::optional<std::string> create_state;  // none: no create queued
    pos::JsonValue hub_orders;
    bool in_step;
  };
  // While the create is pending, leased or to be retried, a hub that does not know the order is
  // merely behind, and the till counts as in step. Once the create is done, or when none is
  // queued, the missing order is a real difference between the two.
  const std::vector<Case> cases = {
      {"create pending, the hub does not know the order", "pending", json("[]"), true},
      {"create leased", "leased", json("[]"), true},
      {"create retried", "retry", json("[]"), true},
      {"create delivered, the hub does not know the order", "done", json("[]"), false},
      {"nothing queued, the hub does not know the order", std::nullopt, json("[]"), false},
      {"the hub's copy agrees", std::nullopt, list_of(same_as_here), true},
  };
  for (const Case& c : cases) {
    till.on_database([&](pos::Connection& db) {
      // Leaves at most the one row added below, so that only the state of this case counts.
      db.execute("DELETE FROM sync_outbox");
      if (!c.create_state) return;
      db.execute(
          "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
          "payload_hash, sequence_no, label, state, created_at, updated_at) "
          "VALUES ('ev-1', 'Tovira Order', 'o1', 'create', '{}', 'h', 1, 'ev-1', ?1, 'x', 'x')",
          *c.create_state);
    });
    hub_answers(c.hub_orders, json(R"({"holds":[],"progress":null})"));
    const auto loaded = load_bill_via_hub(till.service(), request_of(SplitNone{}), false);
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().message;
    EXPECT_EQ(loaded->in_step, c.in_step) << c.name;
  }
  // The hub's changed copy is kept here first, so the two agree after it.
  hub_answers(list_of(changed), json(R"({"holds":[],"progress":null})"));
  const auto kept = load_bill_via_hub(till.service(), request_of(SplitNone{}), false);
  ASSERT_TRUE(kept);
  // The local order had no notes, so this text can only have come from the hub's copy.
  EXPECT_EQ(kept->context.order.state.notes, "extra napkins");
}

// A hub whose bill answer carries its record of the order is asked once:
// the record is kept here and the copies compared as with "get_orders".
TEST_F(BillViaHubTest, TheOrderComesWithTheBillInOneRequest) {
  set_up(pos::DeviceRole::terminal);
  const pos::JsonValue same_as_here = stored_order_record();
  pos::JsonValue changed = same_as_here;
  changed.set("notes", "extra napkins");
  pos::JsonValue other = same_as_here;
  // Apart from its id this record equals the order stored here. If the id were not checked the
  // copies would seem to agree, and in_step would be true.
  other.set("local_id", "o2");
  struct Case {
    std::string name;
    pos::JsonValue order;
    bool in_step;
    std::string notes;
  };
  // The changed copy has to come last: it is kept as the till's own order, and the cases before it
  // expect an order without notes.
  const std::vector<Case> cases = {
      {"the hub's copy agrees", same_as_here, true, ""},
      {"the hub does not know the order", pos::JsonValue(), false, ""},
      {"an answer naming another order counts as none", other, false, ""},
      {"the hub's changed copy is kept first", changed, true, "extra napkins"},
  };
  for (const Case& c : cases) {
    pos::JsonValue bill = json(R"({"holds":[],"progress":null})");
    bill.set("order", c.order);
    // Cleared for each case, so that the count at the end is that of a single load.
    till.stand_ins.hub->calls.clear();
    // The handler refers to the bill of this round, so it is valid only until the round ends. The
    // next round, or the null handler after the loop, replaces it before the hub is asked again.
    till.stand_ins.hub->handler = [&](std::string_view request, const pos::JsonValue&) -> Result<HubReply> {
      // A request for anything else gets an error, and the count of calls below shows that none
      // was made.
      if (request != "get_bill") return std::unexpected(RestaurantError(ErrorCode::internal, "not asked"));
      return HubReply::answered(bill);
    };
    const auto loaded = load_bill_via_hub(till.service(), request_of(SplitNone{}), false);
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().message;
    EXPECT_EQ(loaded->in_step, c.in_step) << c.name;
    EXPECT_EQ(loaded->context.order.state.notes.value_or(""), c.notes) << c.name;
    EXPECT_EQ(till.stand_ins.hub->calls.size(), 1u) << c.name;
  }
  // With the hub away the order is not asked for on its own either.
  till.stand_ins.hub->calls.clear();
  till.stand_ins.hub->handler = nullptr;
  const auto away = load_bill_via_hub(till.service(), request_of(SplitNone{}), false);
  ASSERT_TRUE(away) << away.error().message;
  // Without an answer the two copies cannot be compared, and the till must not take them to be
  // equal. The bill itself is still loaded from what is stored here.
  EXPECT_FALSE(away->in_step);
  EXPECT_EQ(till.stand_ins.hub->calls.size(), 1u);
}

TEST_F(BillViaHubTest, TheHubShowsItsOwnHolds) {
  set_up(pos::DeviceRole::hub);
  const std::string me = till.device_id();
  till.on_database(
      [&](pos::Connection& db) { ASSERT_TRUE(insert_bill_hold(db, hold_of("seat-1", me, "rana", std::nullopt))); });
  // The hub's own table is the source of the holds, so the view shows them without a request being
  // sent.
  const auto loaded = load_bill_via_hub(till.service(), request_of(SplitSeat{}), false);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_TRUE(till.stand_ins.hub->calls.empty());
  ASSERT_EQ(loaded->view.holds.size(), 1u);
  EXPECT_TRUE(loaded->view.holds[0].mine);
  // The hold was saved without a cashier name, so the cashier's id stands in for it.
  EXPECT_EQ(loaded->view.holds[0].cashier_name, "rana");
  EXPECT_THAT(loaded->view.paid_parts, ElementsAre());
  std::vector<std::string> ids;
  for (const QuotedPart& part : loaded->quote.parts) ids.push_back(part.part.id);
  // A split by seat gives one part for each seat that has items, here the burgers on seat 1 and
  // the tea on seat 2.
  EXPECT_THAT(ids, ElementsAre("seat-1", "seat-2"));
}

}  // namespace
}  // namespace restaurant
