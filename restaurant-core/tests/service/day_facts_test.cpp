/*
 * Checks the facts a day close is built on: the header with its dates, label and cash mode, and
 * the live orders sorted by what still has to be done with them. Each test first fills the till's
 * database with a cached outlet profile and a registered device, since both calls refuse to answer
 * without an outlet. Time is fixed at a moment when the date in UTC and the date at the outlet
 * differ, so a mix-up of zones would show. Orders are written straight to the database and read
 * back through the service.
 */
#include "restaurant-core/src/service/day_facts.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "restaurant-core/src/bills/bill_progress.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/hub_registry.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using testing::ServiceOnDisk;

// 01:30 on 2 March at the outlet (the cached profile's zone is Asia/Tokyo).
const pos::Instant kNow = sys_days{2025y / 3 / 1} + 16h + 30min;

const RestaurantError kNoOutlet{ErrorCode::not_configured, "Set up this till with an outlet first"};

// Runs `work` on the till's database; throws when it fails.
template <class Work>
void on_db(ServiceOnDisk& till, Work&& work) {
  // The lambda names its return type so that `return {}` counts as success. A failed task is
  // thrown as an exception, which stops the test at the faulty setup and not at a later check.
  auto done = till.app().db_task([&](pos::Connection& db) -> pos::Result<void> {
    work(db);
    return {};
  });
  if (!done) throw std::runtime_error(done.error().message);
}

// The cached profile with `more` top-level members, the device registered
// and named `device_name`.
void set_up(ServiceOnDisk& till, std::string_view more, std::string_view device_name = "Front Till") {
  // The device has to be registered before it is named, because an UPDATE changes nothing when the
  // row is not there.
  on_db(till, [&](pos::Connection& db) {
    testing::cache_outlet_profile(db, testing::outlet_profile_json("Main Street POS", 3, more));
    testing::register_device(db);
    db.execute("UPDATE device_profile SET device_name = ?1 WHERE id = 1", device_name);
  });
}

// Goes from no outlet to a bare profile and then to a full one on the same till. The bare profile
// shows the defaults: a day that starts at midnight, the mode Cash and no required day open.
TEST(DayHeader, GathersTheDaysFactsFromTheProfileTheSettingsAndTheDevice) {
  ServiceOnDisk till(kNow);
  EXPECT_EQ(till.service().day_header(std::nullopt).error(), kNoOutlet);

  set_up(till, "");
  EXPECT_EQ(till.service().day_header(std::nullopt).value(), (DayHeader{.business_date = "2025-03-02",
                                                                        .business_day_start = "00:00",
                                                                        .device_label = "Front Till",
                                                                        .given_date = std::nullopt,
                                                                        .cash_mode = "Cash",
                                                                        .day_open_required = false}));

  // With the day starting at 06:00, the current time of 01:30 on 2 March still belongs to 1 March.
  // Two payment methods have the type Cash, and the one marked as default wins although it comes
  // later. The blank device name gives way to T1.
  set_up(till,
         R"("restaurant":{"business_day_start":"06:00","day_open_required":true},)"
         R"("payment_methods":[{"mode_of_payment":"Card","type":"Bank"},)"
         R"({"mode_of_payment":"Cash","type":"Cash"},{"mode_of_payment":"Cash JOD","type":"Cash","default":1}])",
         "  ");
  // 06:00 at the outlet on 2 March, when that business day begins.
  EXPECT_EQ(till.service().day_header("2025-03-01T21:00:00.000Z").value(), (DayHeader{.business_date = "2025-03-01",
                                                                                      .business_day_start = "06:00",
                                                                                      .device_label = "T1",
                                                                                      .given_date = "2025-03-02",
                                                                                      .cash_mode = "Cash JOD",
                                                                                      .day_open_required = true}));
  // A time that cannot be read only leaves the given date empty; the rest of the header is still
  // returned.
  const auto unreadable = till.service().day_header("not a time");
  ASSERT_TRUE(unreadable.has_value());
  EXPECT_EQ(unreadable->given_date, std::nullopt);
}

// The quantity is 1, so a line's amount equals its rate and the totals expected below can be added
// up by hand.
Line line(std::string id, const char* rate, std::string status = "new") {
  Line out;
  out.line_id = std::move(id);
  out.item_code = "ITEM";
  out.qty = pos::Decimal::parse("1").value();
  out.rate = pos::Decimal::parse(rate).value();
  out.status = std::move(status);
  return out;
}

// Builds a dine-in order with no table, number, customer or lines, so a test sets just the fields
// that its label or total depends on.
OrderState order(std::string local_id, std::string status) {
  OrderState state;
  state.local_id = std::move(local_id);
  state.status = std::move(status);
  state.source = "pos";
  state.order_type = "dine_in";
  return state;
}

// Stores a bill in progress for an order that is already saved, with the split request as JSON and
// a single part entered. A save that fails throws, so that a test does not go on with half its
// data.
void save_bill(pos::Connection& db, std::string_view order_local_id, std::string_view request, std::string paid_part) {
  const BillProgress progress{pos::parse_json(request).value(), {{std::move(paid_part), ""}}, "5", {}};
  if (!save_order_bill(db, order_local_id, progress, kNow)) throw std::runtime_error("bill not saved");
}

// Joins id and label into one string, so one comparison covers the order of the list, its members
// and the label chosen for each.
std::vector<std::string> labels(const std::vector<OpenOrderSummary>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.local_id + ": " + entry.label);
  return out;
}

// Seven orders cover the states and the sources of a label. An order billed or in draft still
// counts as open, a paid one has its own list, and the closed o6 appears nowhere. With no outlet
// the call is refused, and with an outlet but no orders the lists are empty.
TEST(DayCloseOrders, SortsTheLiveOrdersIntoOpenPaidAndPaidInEqualParts) {
  ServiceOnDisk till(kNow);
  EXPECT_EQ(till.service().day_close_orders(kNow, false).error(), kNoOutlet);
  set_up(till, "");
  EXPECT_EQ(till.service().day_close_orders(kNow, false).value(), DayCloseOrders{});

  on_db(till, [](pos::Connection& db) {
    // The first label has blanks around it and must come out trimmed. The second is blank
    // throughout, so the table's name, T2, is shown instead.
    testing::put_master(db, "restaurant_table", "T1", R"({"name":"T1","table_label":" Patio 1 "})");
    testing::put_master(db, "restaurant_table", "T2", R"({"name":"T2","table_label":"   "})");
    OrderState o1 = order("o1", "open");
    o1.table = "T1";
    // The cancelled line counts neither in the number of lines nor in the total: 2.5 + 1.25 gives
    // 3.750 on 2 lines, and the 4 is left out.
    o1.lines = {line("l1", "2.5"), line("l2", "1.25"), line("l3", "4", "cancelled")};
    OrderState o2 = order("o2", "billed");
    o2.table = "T2";
    OrderState o3 = order("o3", "paid");
    o3.order_type = "takeaway";
    o3.customer_name = "Rana";
    o3.invoiced_total = pos::Decimal::parse("7.5").value();
    OrderState o4 = order("o4", "open");
    o4.order_number = "A-12";
    OrderState o5 = order("o5", "open");
    o5.table = "T1";
    // This order sits at T1 like o1, but its own label is preferred to the label of the table.
    o5.table_order_label = "T1 B";
    OrderState o6 = order("o6", "closed");
    OrderState o7 = order("o7", "draft");
    for (const OrderState* state : {&o1, &o2, &o3, &o4, &o5, &o6, &o7}) {
      if (!save_order_state(db, *state, kNow)) throw std::runtime_error("order not saved");
    }
    // Both orders have a split bill, but only the equal split puts its order on the extra list.
    // The split by count on o5 must not.
    save_bill(db, "o4", R"({"split":{"mode":"equal","parts":3}})", "part-1");
    save_bill(db, "o5", R"({"split":{"mode":"count","count":2}})", "bill-1");
  });

  const DayCloseOrders sorted = till.service().day_close_orders(kNow, false).value();
  // o4 falls back to its order number, and o7, which has nothing else to show, to its local id.
  EXPECT_THAT(labels(sorted.open), ElementsAre("o1: Patio 1", "o2: T2", "o4: A-12", "o5: T1 B", "o7: o7"));
  EXPECT_THAT(labels(sorted.paid), ElementsAre("o3: Rana"));
  EXPECT_THAT(labels(sorted.paid_in_equal_parts), ElementsAre("o4: A-12"));
  EXPECT_EQ(sorted.open.front(), (OpenOrderSummary{.local_id = "o1",
                                                   .label = "Patio 1",
                                                   .table = "T1",
                                                   .order_type = "dine_in",
                                                   .status = "open",
                                                   .lines = 2,
                                                   .total = "3.750",
                                                   .paid = "0.000",
                                                   .held_by = std::nullopt}));
  // The paid amount comes from the invoiced total of 7.5, as this order has no lines to add up.
  EXPECT_EQ(sorted.paid.front().paid, "7.500");
  // An order paid in equal parts is listed twice, with the same summary: once among the open
  // orders, where o4 is third, and once in its own list.
  EXPECT_EQ(sorted.paid_in_equal_parts.front(), sorted.open[2]);
}

// One order belongs to a paired terminal and one to this till. Only the first gets a holder's
// name, and it is the name given at pairing, found although the terminal was last seen six and a
// half hours before.
TEST(DayCloseOrders, OnTheHubNamesTheTillThatHoldsAnOrder) {
  ServiceOnDisk till(kNow);
  set_up(till, "");
  const std::string long_ago = "2025-03-01T10:00:00.000Z";
  const std::string this_till = till.device_id();
  on_db(till, [&](pos::Connection& db) {
    testing::pair_terminal(db, {.terminal_id = "term-2",
                                .device_id = "till-2",
                                .name = "Bar till",
                                .confirmed_type = "restaurant_pos",
                                .last_seen_at = long_ago});
    testing::save_device_order(db, "o-away", "till-2", "open", kNow);
    testing::save_device_order(db, "o-here", this_till, "open", kNow);
  });

  const auto on_hub = till.service().day_close_orders(kNow, true).value();
  ASSERT_EQ(on_hub.open.size(), 2u);
  EXPECT_EQ(on_hub.open[0].held_by, "Bar till");
  EXPECT_EQ(on_hub.open[1].held_by, std::nullopt);
  // Off the hub nobody is asked.
  EXPECT_EQ(till.service().day_close_orders(kNow, false).value().open[0].held_by, std::nullopt);
}

}  // namespace
}  // namespace restaurant
