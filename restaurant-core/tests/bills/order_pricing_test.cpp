/*
 * Exercises the two ways an order gets its rates: price_order_event_lines fills rates into a
 * create or update payload, and reprice_order compares a stored order with the current prices and
 * returns an event, an empty optional or an error. The tests seed an outlet with a small menu,
 * write orders straight into its database and compare the resulting JSON as text, so key order and
 * the three decimals of a rate are pinned as well. With pricing configured, a provider's list wins
 * over the order type's list, and the item table is the fallback.
 */
#include "restaurant-core/src/bills/order_pricing.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"

namespace restaurant {
namespace {

using pos::testing::json;
using testing::PricedOutlet;
using testing::pricing_line;
using testing::pricing_order;

// The seeded menu has no channel price on Standard, so a dine-in BURGER falls back to the item
// table's 5. quick_sale has no entry here, yet the reprice test below expects the Takeaway rate
// for it.
constexpr std::string_view kPricing = R"({"pricing":{"default_price_list":"Standard","order_type_price_lists":)"
                                      R"({"dine_in":"Standard","takeaway":"Takeaway","delivery":"Delivery"}}})";

// BURGER: 5 on the item table, 4.5 takeaway, 6.25 delivery, 7 with Talabat.
void seed_menu(PricedOutlet& outlet) {
  outlet.item("BURGER");
  // The item table price is an integer in thousandths, so 5000 comes out as "5.000", while the
  // channel prices are decimal text.
  outlet.item_price("IP-BURGER", "BURGER", std::nullopt, 5000);
  outlet.channel_price("CP-B-TA", "Takeaway", "BURGER", "4.5");
  outlet.channel_price("CP-B-DEL", "Delivery", "BURGER", "6.25");
  outlet.channel_price("CP-B-TAL", "Talabat List", "BURGER", "7");
  outlet.item("GHOST-PRICE");  // no price anywhere
  // Talabat has no enabled key and still counts as a usable provider; Off, with enabled 0, is
  // refused with the same message as a provider that does not exist.
  outlet.master("service_provider", "Talabat", R"({"name":"Talabat","price_list":"Talabat List"})");
  outlet.master("service_provider", "Off", R"({"name":"Off","price_list":"Off List","enabled":0})");
}

// GoogleTest builds a new fixture for each test, so orders and cashiers added in one test cannot
// reach another. The outlet member is initialised before the constructor body runs, which lets
// seed_menu use it there.
class OrderPricing : public ::testing::Test {
 protected:
  OrderPricing() { seed_menu(outlet); }

  // Returns the priced payload as text. EXPECT_TRUE does not stop the function, and ASSERT_TRUE
  // cannot be used where a value is returned, so the conditional keeps a failed result from being
  // dereferenced.
  std::string priced(std::string_view operation, std::string_view payload) {
    auto result = price_order_event_lines(outlet.db, outlet.env(), operation, json(payload));
    EXPECT_TRUE(result) << result.error().message;
    return result ? pos::write_json(*result) : "";
  }

  // A success carries an optional: a value is the event to apply, empty means there was nothing to
  // change. Tests that use it must check the outer result before the inner optional.
  Result<std::optional<pos::JsonValue>> reprice(const RepriceRequest& request,
                                                std::optional<std::string> acting = "cashier") {
    return reprice_order(outlet.db, outlet.env(std::move(acting)), request);
  }

  PricedOutlet outlet{kPricing};
};

// The item code is trimmed for the lookup but written back with its spaces. A found price replaces
// the rate that was sent (1 becomes 5.000), whereas an item without a price keeps its own 2. Lines
// with a blank or missing code, and an entry that is not an object, pass through untouched.
TEST_F(OrderPricing, ACreateIsPricedForItsOrderTypeAndProvider) {
  EXPECT_EQ(priced("create", R"({"items":[{"item_code":" BURGER ","rate":"1"},{"item_code":"GHOST-PRICE","rate":"2"},)"
                             R"({"item_code":" ","rate":"3"},{"rate":"4"},"BURGER"]})"),
            R"({"items":[{"item_code":" BURGER ","rate":"5.000"},{"item_code":"GHOST-PRICE","rate":"2"},)"
            R"({"item_code":" ","rate":"3"},{"rate":"4"},"BURGER"]})");
  EXPECT_EQ(priced("create", R"({"order_type":" takeaway ","items":[{"item_code":"BURGER"}]})"),
            R"({"order_type":" takeaway ","items":[{"item_code":"BURGER","rate":"4.500"}]})");
  // Both lists hold a BURGER price here: 6.25 for delivery and 7 for Talabat. The 7.000 shows that
  // the provider's list is consulted first.
  EXPECT_EQ(
      priced("create", R"({"order_type":"delivery","source_platform":" Talabat ","items":[{"item_code":"BURGER"}]})"),
      R"({"order_type":"delivery","source_platform":" Talabat ","items":[{"item_code":"BURGER","rate":"7.000"}]})");
}

// Ops are walked in order and each header changes the channel for the adds after it. The stored
// delivery order with Talabat gives 7, then takeaway with a null provider 4.5, then Talabat again
// 7 despite the blank order type, then delivery with a blank provider 6.25. The void op gets no
// rate.
TEST_F(OrderPricing, AnUpdatePricesEachAddWithTheChannelAsItStandsAtThatOp) {
  testing::put_order(outlet.db, pricing_order("o1", "open", "delivery", "Talabat", {}));
  EXPECT_EQ(priced("update", R"({"local_id":" o1 ","ops":[)"
                             R"({"op":"add","line":{"item_code":"BURGER"}},)"
                             R"({"op":"header","order_type":"takeaway","source_platform":null},)"
                             R"({"op":"add","line":{"item_code":"BURGER"}},)"
                             R"({"op":"header","order_type":" ","source_platform":"Talabat"},)"
                             R"({"op":"add","line":{"item_code":"BURGER"}},)"
                             R"({"op":"header","order_type":"delivery","source_platform":"  "},)"
                             R"({"op":"add","line":{"item_code":"BURGER"}},)"
                             R"({"op":"void","line":{"item_code":"BURGER"}}]})"),
            R"({"local_id":" o1 ","ops":[{"op":"add","line":{"item_code":"BURGER","rate":"7.000"}},)"
            R"({"op":"header","order_type":"takeaway","source_platform":null},)"
            R"({"op":"add","line":{"item_code":"BURGER","rate":"4.500"}},)"
            R"({"op":"header","order_type":" ","source_platform":"Talabat"},)"
            R"({"op":"add","line":{"item_code":"BURGER","rate":"7.000"}},)"
            R"({"op":"header","order_type":"delivery","source_platform":"  "},)"
            R"({"op":"add","line":{"item_code":"BURGER","rate":"6.250"}},)"
            R"({"op":"void","line":{"item_code":"BURGER"}}]})");
}

TEST_F(OrderPricing, PayloadsLeftAsTheyCame) {
  const char* add = R"({"local_id":"nope","ops":[{"op":"add","line":{"item_code":"BURGER"}}]})";
  EXPECT_EQ(priced("update", add), pos::write_json(json(add)));  // unknown order
  const char* no_id = R"({"local_id":" ","ops":[{"op":"add","line":{"item_code":"BURGER"}}]})";
  EXPECT_EQ(priced("update", no_id), pos::write_json(json(no_id)));
  const char* items = R"({"items":[{"item_code":"BURGER"}]})";
  // An operation other than create or update is returned as it came, even when its items could be
  // priced.
  EXPECT_EQ(priced("fire", items), pos::write_json(json(items)));

  // Without pricing settings a create is not touched, although the item table does have a BURGER
  // price. Repricing differs: RepriceWithoutPricing below does use that table.
  PricedOutlet plain;
  seed_menu(plain);
  const auto unchanged = price_order_event_lines(plain.db, plain.env(), "create", json(items));
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(pos::write_json(*unchanged), pos::write_json(json(items)));
}

// The checks run in this order: order exists, status, payment, approval, order type, provider.
// Several rows break more than one rule at once, so the expected message proves which check came
// first; moving a check would change the message a cashier sees.
TEST_F(OrderPricing, RepriceRefusesInTheOrderOfItsChecks) {
  // boss holds the role that approves by default and waiter does not. The "nobody" used further
  // down has no cashier row and gets the same refusal as waiter.
  testing::add_cashier(outlet.db, "boss", R"(["Restaurant Manager"])");
  testing::add_cashier(outlet.db, "waiter", R"(["Waiter"])");
  // Takes the state by value, so a row alters its own copy.
  const auto with = [](OrderState state, auto change) {
    change(state);
    return state;
  };
  // One BURGER line at 5, which already matches the dine-in price. One row passes "qr" as the type
  // to show that the order's own type is validated too when the request names none.
  const auto base = [](std::string status, std::string order_type = "dine_in") {
    return pricing_order("o1", std::move(status), std::move(order_type), std::nullopt,
                         {pricing_line("L1", "BURGER", "5")});
  };
  // Fails validation by itself, so a row that carries it and expects another error shows that the
  // earlier check won.
  const auto bogus_type = std::optional<std::string>("bogus");
  const struct {
    const char* name;
    std::optional<OrderState> order;
    // Filled by position: order id, new order type, approver, provider choice. An empty type falls
    // back on the type the order has.
    RepriceRequest request;
    // Marks a part of the bill as paid in rest_bill while the order state itself shows no payment,
    // so the refusal has to come from that table.
    bool paid_bill;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {"missing order",
       std::nullopt,
       {"o1", bogus_type, std::nullopt, {}},
       false,
       ErrorCode::not_found,
       "Order o1 not found"},
      {"paid",
       with(base("paid"), [](OrderState& s) { s.invoiced = true; }),
       {"o1", bogus_type, std::nullopt, {}},
       false,
       ErrorCode::conflict,
       "Conflict: order o1 is paid; its prices cannot change"},
      {"draft",
       base("draft"),
       {"o1", std::nullopt, std::nullopt, {}},
       false,
       ErrorCode::conflict,
       "Conflict: order o1 is draft; its prices cannot change"},
      {"void",
       base("void"),
       {"o1", std::nullopt, std::nullopt, {}},
       false,
       ErrorCode::conflict,
       "Conflict: order o1 is void; its prices cannot change"},
      {"closed",
       base("closed"),
       {"o1", std::nullopt, std::nullopt, {}},
       false,
       ErrorCode::conflict,
       "Conflict: order o1 is closed; its prices cannot change"},
      {"invoiced",
       with(base("billed"), [](OrderState& s) { s.invoiced = true; }),
       {"o1", bogus_type, std::nullopt, {}},
       false,
       ErrorCode::conflict,
       "Conflict: This order already has a payment. Changing its prices would change what the guests paid; refund "
       "and re-ring instead"},
      {"invoiced total",
       with(base("billed"), [](OrderState& s) { s.invoiced_total = *pos::Decimal::parse("0.001"); }),
       {"o1", std::nullopt, std::nullopt, {}},
       false,
       ErrorCode::conflict,
       "Conflict: This order already has a payment. Changing its prices would change what the guests paid; refund "
       "and re-ring instead"},
      {"prepaid",
       with(base("open"), [](OrderState& s) { s.prepaid = true; }),
       {"o1", std::nullopt, std::nullopt, {}},
       false,
       ErrorCode::conflict,
       "Conflict: This order already has a payment. Changing its prices would change what the guests paid; refund "
       "and re-ring instead"},
      {"settled invoice",
       with(base("open"), [](OrderState& s) { s.settled_invoices = {"inv-1"}; }),
       {"o1", std::nullopt, std::nullopt, {}},
       false,
       ErrorCode::conflict,
       "Conflict: This order already has a payment. Changing its prices would change what the guests paid; refund "
       "and re-ring instead"},
      {"paid share",
       with(base("open"),
            [](OrderState& s) {
              // One paid share on a single line is enough to block repricing, even though the
              // order is still open.
              s.lines[0].paid_shares = {{1, "inv-1"}};
            }),
       {"o1", std::nullopt, std::nullopt, {}},
       false,
       ErrorCode::conflict,
       "Conflict: This order already has a payment. Changing its prices would change what the guests paid; refund "
       "and re-ring instead"},
      {"paid bill part",
       base("billed"),
       {"o1", bogus_type, std::nullopt, {}},
       true,
       ErrorCode::conflict,
       "Conflict: This order already has a payment. Changing its prices would change what the guests paid; refund "
       "and re-ring instead"},
      {"billed without approver",
       base("billed"),
       {"o1", bogus_type, std::nullopt, {}},
       false,
       ErrorCode::permission,
       "The bill is printed: a manager's PIN is needed to change the order's prices"},
      {"billed by a waiter",
       base("billed"),
       {"o1", bogus_type, "waiter", {}},
       false,
       ErrorCode::permission,
       "waiter may not approve price changes (needs the Restaurant Manager role)"},
      {"billed by a stranger",
       base("billed"),
       {"o1", bogus_type, "nobody", {}},
       false,
       ErrorCode::permission,
       "nobody may not approve price changes (needs the Restaurant Manager role)"},
      {"bad order type",
       base("billed"),
       {"o1", bogus_type, "boss", {ProviderChoice::Kind::name, "Nobody"}},
       false,
       ErrorCode::validation,
       "order type must be one of dine_in, takeaway, delivery, quick_sale"},
      {"current type not priced",
       base("open", "qr"),
       {"o1", std::nullopt, std::nullopt, {}},
       false,
       ErrorCode::validation,
       "order type must be one of dine_in, takeaway, delivery, quick_sale"},
      {"unknown provider",
       base("open"),
       {"o1", std::nullopt, std::nullopt, {ProviderChoice::Kind::name, "Nobody"}},
       false,
       ErrorCode::validation,
       "unknown service provider Nobody"},
      {"disabled provider",
       base("open"),
       {"o1", std::nullopt, std::nullopt, {ProviderChoice::Kind::name, "Off"}},
       false,
       ErrorCode::validation,
       "unknown service provider Off"},
  };
  for (const auto& c : cases) {
    // The rows share the id o1, so both tables are emptied first. A leftover paid bill would turn
    // the next row's permission error into a payment conflict.
    outlet.db.execute("DELETE FROM rest_order");
    outlet.db.execute("DELETE FROM rest_bill");
    if (c.order) testing::put_order(outlet.db, *c.order);
    if (c.paid_bill) {
      outlet.db.execute(
          "INSERT INTO rest_bill (order_local_id, request_json, paid_json, updated_at) "
          "VALUES ('o1', '{}', '{\"bill-1\":\"inv-1\"}', 'x')");
    }
    const auto result = reprice(c.request);
    // Has to be an ASSERT: the next line reads the error, which exists just when the call failed.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), RestaurantError(c.code, c.message)) << c.name;
  }
}

TEST_F(OrderPricing, RepriceBuildsTheHeaderAndOnePriceOpPerChangedLine) {
  testing::add_cashier(outlet.db, "boss", R"(["Cashier","Restaurant Manager"])");
  outlet.item("DRINK");
  outlet.item_uom("DRINK", "Box", "6");
  outlet.channel_price("CP-D-TA", "Takeaway", "DRINK", "1.2");
  testing::put_order(
      outlet.db,
      pricing_order("o1", "billed", "dine_in", std::nullopt,
                    {pricing_line("L1", "BURGER", "5"), pricing_line("L2", "BURGER", "5", std::nullopt, "cancelled"),
                     pricing_line("L3", "GHOST-PRICE", "3"), pricing_line("L4", "DRINK", "7.20", "Box")}));
  const auto event = reprice({"o1", "quick_sale", "boss", {}});
  ASSERT_TRUE(event) << event.error().message;
  ASSERT_TRUE(*event);
  EXPECT_EQ(pos::write_json(**event), R"({"local_id":"o1","ops":[{"op":"header","order_type":"quick_sale"},)"
                                      R"({"approved_by":"boss","line_id":"L1","op":"price","rate":"4.500"}]})");

  // Back to where it was: only the prices change, and an open order needs no approver.
  outlet.db.execute("DELETE FROM rest_order");
  testing::put_order(outlet.db, pricing_order("o2", "open", "takeaway", "Talabat",
                                              {pricing_line("L1", "BURGER", "7"), pricing_line("L2", "BURGER", "1")}));
  // Removing the provider writes an explicit null to the header, and the lines fall back to the
  // Takeaway rate: 7 and 1 both become 4.500.
  const auto dropped = reprice({"o2", std::nullopt, std::nullopt, {ProviderChoice::Kind::remove, ""}});
  ASSERT_TRUE(dropped) << dropped.error().message;
  EXPECT_EQ(pos::write_json(**dropped),
            R"({"local_id":"o2","ops":[{"op":"header","source_platform":null},)"
            R"({"line_id":"L1","op":"price","rate":"4.500"},{"line_id":"L2","op":"price","rate":"4.500"}]})");

  // The call above returned an event without storing it, so o2 still has Talabat. Naming the type
  // and provider it already has gives no header op, and L1 at 7 is left alone; L2 is corrected
  // from 1 to 7.000.
  const auto same = reprice({"o2", "takeaway", std::nullopt, {ProviderChoice::Kind::name, "Talabat"}});
  ASSERT_TRUE(same) << same.error().message;
  ASSERT_TRUE(*same);
  EXPECT_EQ(pos::write_json(**same), R"({"local_id":"o2","ops":[{"line_id":"L2","op":"price","rate":"7.000"}]})");
}

// Rates are compared by value, not as text: 7.0 equals the list's 7, so L1 yields no op. With the
// header unchanged and L2 unpriced, the result is a success holding an empty optional, not an
// event with an empty ops list.
TEST_F(OrderPricing, NothingToChangeGivesNoEvent) {
  testing::put_order(outlet.db,
                     pricing_order("o1", "open", "delivery", "Talabat",
                                   {pricing_line("L1", "BURGER", "7.0"), pricing_line("L2", "GHOST-PRICE", "1")}));
  const auto event = reprice({"o1", "delivery", std::nullopt, {ProviderChoice::Kind::name, "Talabat"}});
  ASSERT_TRUE(event) << event.error().message;
  EXPECT_EQ(*event, std::nullopt);
}

// With no pricing settings there is no provider check, so the unknown "Whoever" goes into the
// header. Channel prices are ignored as well: delivery costs 5, not 6.25, which leaves L1 as it is
// and raises L2 from 4 to 5.000.
TEST(RepriceWithoutPricing, AnyProviderIsTakenAndTheItemTablePricesTheLines) {
  PricedOutlet outlet;
  seed_menu(outlet);
  testing::put_order(outlet.db, pricing_order("o1", "open", "dine_in", std::nullopt,
                                              {pricing_line("L1", "BURGER", "5"), pricing_line("L2", "BURGER", "4")}));
  const auto event =
      reprice_order(outlet.db, outlet.env(), {"o1", "delivery", std::nullopt, {ProviderChoice::Kind::name, "Whoever"}});
  ASSERT_TRUE(event) << event.error().message;
  EXPECT_EQ(pos::write_json(**event),
            R"({"local_id":"o1","ops":[{"op":"header","order_type":"delivery","source_platform":"Whoever"},)"
            R"({"line_id":"L2","op":"price","rate":"5.000"}]})");
}

// Configured roles replace the default, so a Restaurant Manager is now refused. The names are
// trimmed and the blank one dropped before they are joined with "or" in the message.
TEST(RepriceApprovers, TheConfiguredRolesAreNamedInTheRefusal) {
  PricedOutlet outlet(R"({"void_approver_roles":[" Owner ","","Supervisor"]})");
  seed_menu(outlet);
  testing::add_cashier(outlet.db, "lead", R"(["Restaurant Manager"])");
  testing::add_cashier(outlet.db, "sup", R"(["Supervisor"])");
  testing::put_order(outlet.db,
                     pricing_order("o1", "billed", "dine_in", std::nullopt, {pricing_line("L1", "BURGER", "4")}));
  const auto refused = reprice_order(outlet.db, outlet.env(), {"o1", std::nullopt, "lead", {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "lead may not approve price changes (needs the Owner or Supervisor role)");
  const auto approved = reprice_order(outlet.db, outlet.env(), {"o1", std::nullopt, "sup", {}});
  ASSERT_TRUE(approved) << approved.error().message;
  EXPECT_EQ(pos::write_json(**approved),
            R"({"local_id":"o1","ops":[{"approved_by":"sup","line_id":"L1","op":"price","rate":"5.000"}]})");
}

}  // namespace
}  // namespace restaurant
