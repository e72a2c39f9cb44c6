/*
 * Checks how load_bill_context gathers what a bill needs from the till's database: the order, its
 * billable lines, tax rows grouped by account head, precisions and the split request in force.
 * Each test starts with a database that has no outlet profile, calls set_up to cache one, stores
 * orders or bills, then loads through the fixture. The database and the loader's clock share one
 * pinned instant. The last test covers load_bill_holds, which lists the live holds of many orders
 * at once.
 */
#include "restaurant-core/src/service/settle/bill_context.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/src/engine/holds.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;
using testing::pricing_line;
using testing::pricing_order;

// "VAT" is the default template; "Dine In" books VAT and the service charge.
constexpr std::string_view kTaxedProfile =
    R"({"device":{"device_id":"DEV-0007"},"profile":{"name":"Main Street POS","company":"Tovira Foods",)"
    R"("currency":"JOD","currency_precision":3,"tax_templates":[)"
    R"({"name":"Takeaway","taxes":[{"account_head":"VAT - TF","rate":8}]},)"
    R"({"name":"VAT","is_default":1,"taxes":[{"account_head":"VAT - TF","rate":16,"included_in_print_rate":1}]},)"
    R"({"name":"Dine In","taxes":[{"account_head":"VAT - TF","rate":16},{"account_head":"Service - TF","rate":10}]}]},)"
    R"("company":{"name":"Tovira Foods"},)"
    R"("restaurant":{"service_charge":{"mode":"tax_row","taxes_and_charges":" Dine In "}}})";

// Service charge and tips are fixed, so two requests built here differ only in order id and split.
// Tests use it both for what is asked and for what is expected back.
BillRequest request(std::string order, SplitRequest split) {
  return BillRequest{
      .order_local_id = std::move(order), .split = std::move(split), .service_charge = false, .tips = {}};
}

class BillContextTest : public ::testing::Test {
 protected:
  // Not run by the fixture itself, because the first test needs a till without a profile. Pass
  // another profile to replace the taxed one.
  void set_up(std::string_view profile = kTaxedProfile) {
    testing::cache_outlet_profile(db, std::string(profile));
    testing::register_device(db);
  }

  // The paid amount stays '0' even when paid_json names a paid part, so the cases below show that
  // paid_json alone decides whether a part counts as paid.
  void put_bill(std::string_view order, std::string_view request_json, std::string_view paid_json) {
    db.execute(
        "INSERT INTO rest_bill (order_local_id, request_json, paid_json, paid_amount, payments_json, updated_at) "
        "VALUES (?1, ?2, ?3, '0', '[]', 'x')",
        order, request_json, paid_json);
  }

  Result<BillContext> load(std::string_view order, const BillRequest& asked) {
    return load_bill_context(db, order, asked, clock);
  }

  // Declared before the connection whose file lies in it: members are destroyed in reverse, so the
  // database closes before the directory object goes.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "tovira-restaurant.db", testing::kPricingNow);
  testing::FixedClock clock{testing::kPricingNow};
};

TEST_F(BillContextTest, RefusesATillNotSetUpAndAnUnknownOrder) {
  // Order o1 does not exist either, yet the answer is not_configured, so the outlet is checked
  // before the order is looked up.
  EXPECT_EQ(load("o1", request("o1", SplitNone{})),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));
  set_up();
  EXPECT_EQ(load("o9", request("o9", SplitNone{})),
            std::unexpected(RestaurantError(ErrorCode::not_found, "Order o9 not found")));
}

TEST_F(BillContextTest, HoldsTheOrderItsBillLinesTaxHeadsAndPrecisions) {
  set_up();
  testing::put_item(db, "BURGER");
  // L2 is cancelled and must drop out of the bill lines, which leaves L1 and L3 in their order.
  testing::put_order(
      db, pricing_order("o1", "open", "dine_in", std::nullopt,
                        {pricing_line("L1", "BURGER", "5"), pricing_line("L2", "BURGER", "5", {}, "cancelled"),
                         pricing_line("L3", "BURGER", "7")}));
  const auto context = load("o1", request("o1", SplitEqual{.parts = 2}));
  ASSERT_TRUE(context) << context.error().message;

  EXPECT_EQ(context->order.state.local_id, "o1");
  std::vector<std::string> line_ids;
  for (const BillLine& line : context->lines) line_ids.push_back(line.line_id);
  EXPECT_EQ(line_ids, (std::vector<std::string>{"L1", "L3"}));
  // With no stored bill, the request in the context is the one asked for.
  EXPECT_EQ(context->stored_bill, std::nullopt);
  EXPECT_EQ(context->request, request("o1", SplitEqual{.parts = 2}));

  ASSERT_EQ(context->tax_rows_by_head.size(), 2u);
  std::vector<std::string> vat_rates;
  for (const auto& row : context->tax_rows_by_head.at("VAT - TF")) vat_rates.push_back(row.rate.to_normalized_string());
  // Rows of one head are collected over all templates in profile order: 8 from Takeaway, 16 from
  // VAT, 16 from Dine In. Index 1 below is therefore the VAT template's row, the one included in
  // the print rate.
  EXPECT_EQ(vat_rates, (std::vector<std::string>{"8", "16", "16"}));
  EXPECT_TRUE(context->tax_rows_by_head.at("VAT - TF")[1].included_in_print_rate);
  EXPECT_EQ(context->tax_rows_by_head.at("Service - TF").size(), 1u);
  // The profile names the template as " Dine In " with blanks around it, and it is still found.
  // That template also books VAT - TF, which is not taken for a service charge head.
  EXPECT_EQ(context->service_charge_heads, (std::set<std::string>{"Service - TF"}));
  // Chosen by its is_default flag and not by position, as Takeaway comes first in the profile.
  EXPECT_EQ(context->tax_template, "VAT");

  // The outlet's settings and precisions come with the environment.
  EXPECT_TRUE(context->env.settings.is_object());
  EXPECT_EQ(context->env.money_precision, 3u);
}

// The context's reads open no transaction of their own: a caller's
// transaction stays open with its own changes seen, and no load, refused or
// not, leaves a transaction open behind it.
TEST_F(BillContextTest, LeavesTheCallersTransactionAsItFoundIt) {
  set_up();
  testing::put_item(db, "BURGER");
  testing::put_order(db, pricing_order("o1", "open", "dine_in", std::nullopt, {pricing_line("L1", "BURGER", "5")}));
  struct Case {
    const char* name;
    const char* begin;  // the caller's, or none
    const char* order;
    std::size_t lines;  // none for a refusal
  };
  // Zero lines has two meanings here: o9 is refused, while o2 loads as an order without lines.
  const Case cases[] = {
      {"no transaction", nullptr, "o1", 1},
      {"refused, no transaction", nullptr, "o9", 0},
      {"the caller's read", "BEGIN", "o1", 1},
      {"the caller's write, its new order seen", "BEGIN IMMEDIATE", "o2", 0},
      {"refused in the caller's write", "BEGIN IMMEDIATE", "o9", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.begin != nullptr) db.execute_batch(c.begin);
    if (std::string_view(c.order) == "o2") {
      // Written inside the transaction opened above and not committed; the load sees it because it
      // reads through the same connection.
      testing::put_order(db, pricing_order("o2", "open", "dine_in", std::nullopt, {}));
    }
    const auto context = load(c.order, request(c.order, SplitNone{}));
    if (std::string_view(c.order) == "o9") {
      EXPECT_EQ(context.error().code, ErrorCode::not_found);
    } else {
      ASSERT_TRUE(context) << context.error().message;
      EXPECT_EQ(context->lines.size(), c.lines);
    }
    // Holds both ways: a load may neither end the caller's transaction nor leave one open when
    // there was none, and this is checked after refusals too.
    EXPECT_EQ(db.in_transaction(), c.begin != nullptr);
    // Ends the case's transaction, since SQLite refuses a BEGIN inside another, and takes the
    // uncommitted o2 away with it.
    if (c.begin != nullptr) db.execute_batch("ROLLBACK");
  }
}

TEST_F(BillContextTest, WithoutTemplatesThereAreNoHeadsAndNoTemplate) {
  // This profile brings no tax templates and no restaurant settings, so the settings below are
  // JSON null where the taxed profile gives an object.
  set_up(testing::priced_profile_json());
  testing::put_order(db, pricing_order("o1", "open", "dine_in", std::nullopt, {}));
  const auto context = load("o1", request("o1", SplitNone{}));
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_TRUE(context->tax_rows_by_head.empty());
  EXPECT_TRUE(context->service_charge_heads.empty());
  EXPECT_EQ(context->tax_template, std::nullopt);
  EXPECT_TRUE(context->env.settings.is_null());
}

TEST_F(BillContextTest, AStoredRequestHoldsOnlyOnceAPartIsPaid) {
  set_up();
  const BillRequest asked = request("o1", SplitEqual{.parts = 3});
  const std::string stored = R"({"orderLocalId":"o1","split":{"mode":"item","bills":2,"assign":{"L1":1}}})";
  // The parsed form of the stored JSON above; shares is absent there and reads as empty.
  SplitItem stored_split{.bills = 2, .assign = {{"L1", 1}}, .shares = {}};
  struct Case {
    const char* name;
    std::optional<std::string> request_json;  // none: no stored bill
    std::string paid_json;
    BillRequest expected;
  };
  // The request asked for splits equally in three, the stored one by item into two bills. An empty
  // paid_json lets the new request win; once bill-1 is paid the stored split stays in force, so
  // parts already paid keep their meaning. A stored request with the unknown mode "thirds" can't
  // be read, and the one asked for is used.
  const std::vector<Case> cases = {
      {"no stored bill", std::nullopt, "{}", asked},
      {"stored, nothing paid", stored, "{}", asked},
      {"stored, a part paid", stored, R"({"bill-1":"inv-1"})", request("o1", stored_split)},
      {"unreadable, a part paid", R"({"split":{"mode":"thirds"}})", R"({"bill-1":"inv-1"})", asked},
  };
  for (const Case& c : cases) {
    // Both tables are emptied so that the same order id can be stored anew and no bill carries
    // over from the case before.
    db.execute("DELETE FROM rest_order");
    db.execute("DELETE FROM rest_bill");
    testing::put_order(db, pricing_order("o1", "billed", "dine_in", std::nullopt, {}));
    if (c.request_json) put_bill("o1", *c.request_json, c.paid_json);
    const auto context = load("o1", asked);
    ASSERT_TRUE(context) << c.name << ": " << context.error().message;
    EXPECT_EQ(context->request, c.expected) << c.name;
    // The stored bill is handed over whenever its row exists, even if its request was overruled or
    // could not be read.
    EXPECT_EQ(context->stored_bill.has_value(), c.request_json.has_value()) << c.name;
  }
}

TEST_F(BillContextTest, HoldsAreListedForTheFirstTwoHundredOrders) {
  const auto created = pos::format_utc_millis(testing::kPricingNow - 10s);
  const auto hold = [&](std::string order, std::string part, std::optional<std::string> expires) {
    return Hold{.order_local_id = std::move(order),
                .part_id = std::move(part),
                .device_id = "term-1",
                .device_name = "Bar till",
                .cashier = "sara",
                .cashier_name = std::nullopt,
                .created_at = created,
                .expires_at = std::move(expires)};
  };
  const auto later = pos::format_utc_millis(testing::kPricingNow + 60s);
  const auto gone = pos::format_utc_millis(testing::kPricingNow - 1s);
  // Four holds for four outcomes: one that expires in 60s and one without expiry are listed, one
  // that ended a second ago is left out, and the one on o-250 lies beyond the order limit.
  for (const Hold& h : {hold("o-000", "bill-1", later), hold("o-000", "bill-2", std::nullopt),
                        hold("o-001", "all", gone), hold("o-250", "all", std::nullopt)}) {
    ASSERT_TRUE(insert_bill_hold(db, h));
  }
  std::vector<std::string> ids;
  // Gives 251 ids, o-000 to o-250, zero-padded to three digits. The first 200 end at o-199, so
  // o-200 is the first one cut off.
  for (int n = 0; n < 251; ++n) ids.push_back(fmt::format("o-{:03}", n));

  const auto answer = load_bill_holds(db, ids, testing::kPricingNow);
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(answer->members().size(), kMaxBillHoldOrders);
  // An order within the limit that has no live hold still gets a member with an empty list, while
  // an order past the limit has no member at all.
  EXPECT_EQ(answer->find("o-199")->items().size(), 0u);
  EXPECT_EQ(answer->find("o-200"), nullptr);
  // Its hold has no expiry, so it is missing because of the limit and not because of time.
  EXPECT_EQ(answer->find("o-250"), nullptr);
  EXPECT_EQ(answer->find("o-001")->items().size(), 0u);  // expired
  // Both sides are written out by the same writer, so spacing in the expected text does not
  // matter. Doubled braces are fmt's escape for a single one.
  EXPECT_EQ(
      pos::write_json(*answer->find("o-000")),
      pos::write_json(json(fmt::format(
          R"([{{"cashier":"sara","cashierName":null,"createdAt":"{0}","deviceId":"term-1","deviceName":"Bar till",)"
          R"("expiresAt":"{1}","orderLocalId":"o-000","partId":"bill-1"}},)"
          R"({{"cashier":"sara","cashierName":null,"createdAt":"{0}","deviceId":"term-1","deviceName":"Bar till",)"
          R"("expiresAt":null,"orderLocalId":"o-000","partId":"bill-2"}}])",
          created, later))));

  // No ids give an empty object, not an error.
  const auto none = load_bill_holds(db, {}, testing::kPricingNow);
  ASSERT_TRUE(none);
  EXPECT_EQ(pos::write_json(*none), "{}");
}

}  // namespace
}  // namespace restaurant
