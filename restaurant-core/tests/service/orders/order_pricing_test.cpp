/*
 * Checks menu prices, the pricing of order events and changes to an order's pricing on a till
 * database with scripted PINs and hub. One small price table serves the tests: BURGER costs 12.5
 * by default and 4.5 on the takeaway list, so the price in an answer tells which list was used.
 * Several tests fix which refusal comes first when more than one would apply. Off a terminal a
 * change is read back from the outbox; on one it goes to the hub, whose answer becomes the
 * returned order. Tests that need prices or orders must call set_up first.
 */
#include "restaurant-core/src/service/orders/order_pricing.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;
using testing::pricing_line;
using testing::pricing_order;

// Only takeaway has a price list of its own here; other order types fall back to "Standard" unless
// the service maps them otherwise.
constexpr std::string_view kPricing =
    R"({"enabled":true,"pricing":{"default_price_list":"Standard","order_type_price_lists":{"takeaway":"Takeaway"}}})";
constexpr std::string_view kPaidMessage =
    "Conflict: This order already has a payment. Changing its prices would change what the guests paid; refund and "
    "re-ring instead";

class OrderPricingService : public ::testing::Test {
 protected:
  // The till's outlet, in `role`, with BURGER at 12.5 (4.5 to take away) and
  // the open order o1 (one BURGER at 12.5) and the paid order o2.
  void set_up(std::string_view role = "standalone") {
    till.on_database([&](pos::Connection& db) {
      testing::cache_outlet_profile(db, testing::priced_profile_json(kPricing));
      // This is the role stored in the database. A test on a terminal must also set the role of
      // the scripted hub link.
      testing::register_device(db, "T1-", "T1", role);
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      testing::put_item(db, "BURGER");
      // This price is given in thousandths, so 12500 is the "12.500" seen in the answers. The
      // channel price below is given as decimal text.
      testing::put_item_price(db, "IP-BURGER", "BURGER", std::nullopt, 12500);
      testing::put_channel_price(db, "CP-B-TA", "Takeaway", "BURGER", "4.5");
      testing::put_order(db,
                         pricing_order("o1", "open", "dine_in", std::nullopt, {pricing_line("L1", "BURGER", "12.5")}));
      auto paid = pricing_order("o2", "billed", "dine_in", std::nullopt, {pricing_line("L1", "BURGER", "12.5")});
      // The invoiced flag marks o2 as paid for the tests; its line is the same as that of o1.
      paid.invoiced = true;
      testing::put_order(db, paid);
      testing::add_cashier(db, "boss", R"(["Restaurant Manager"])");
    });
    // The cashier row gives "boss" the manager role and this gives the PIN. The two are separate,
    // and an approval by PIN uses both records of the same name.
    seams.approvals->add("boss", "4321", "The Boss");
  }

  Result<OrderRecord> set_pricing(std::string_view args) { return order_set_pricing(service, json(args)); }

  // The order events submitted so far: operation and payload text, in order.
  std::vector<std::string> submitted() {
    // Reads the outbox in sequence order, so the position in the result is the order of
    // submission. An empty result means that no order event was queued.
    std::vector<std::string> events;
    till.on_database([&](pos::Connection& db) {
      for (const auto& [operation, payload] : db.query<std::string, std::string>(
               "SELECT operation, payload_json FROM sync_outbox WHERE aggregate_type = 'Tovira Order' "
               "ORDER BY sequence_no")) {
        events.push_back(operation + " " + payload);
      }
    });
    return events;
  }

  // The hub answers an order change with o1 taken away.
  void hub_takes_changes(bool with_order = true) {
    // Needs set_up to have run, since o1 is read from the till and dereferenced. The changed copy
    // is captured by value because the handler outlives this function.
    OrderRecord changed = *service.order_by_local_id("o1");
    changed.order_type = "takeaway";
    seams.hub->extension_handler = [changed, with_order](std::string_view, std::string_view,
                                                         const pos::JsonValue&) -> pos::Result<pos::JsonValue> {
      pos::JsonValue orders = pos::JsonValue::array();
      // Without the order the hub's answer is well formed but lists nothing, which is the case the
      // last test needs.
      if (with_order) orders.push_back(*changed.to_value());
      pos::JsonValue answer = pos::JsonValue::object();
      answer.set("orders", std::move(orders));
      answer.set("newKots", pos::JsonValue::array());
      return answer;
    };
  }

  // Declared before the two references below, which are bound to it.
  testing::ServiceOnDisk till{testing::kPricingNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

// The type must match exactly: a leading space, a capital letter, an unknown name and an empty
// text are refused alike. Blanks are not trimmed here, unlike in a change of an order's pricing.
TEST_F(OrderPricingService, MenuPricesCheckTheOrderTypeBeforeReadingAnything) {
  // Not set up: anything read would fail with not_configured.
  for (const char* type : {R"(" dine_in")", R"("Dine_in")", R"("qr")", R"("")"}) {
    EXPECT_EQ(menu_prices(service, json(fmt::format(R"({{"orderType":{}}})", type))),
              std::unexpected(RestaurantError(ErrorCode::validation,
                                              "order type must be one of dine_in, takeaway, delivery, quick_sale")))
        << type;
  }
  // A valid type gets past the check and fails on the missing setup, which proves that the
  // refusals above came earlier.
  EXPECT_EQ(menu_prices(service, json(R"({"orderType":"dine_in"})")),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));

  set_up();
  // A blank or null provider counts as no provider, so the three requests give the same default
  // price.
  for (const char* args : {R"({"orderType":"dine_in"})", R"({"orderType":"delivery","provider":"  "})",
                           R"({"orderType":"dine_in","provider":null})"}) {
    const auto prices = menu_prices(service, json(args));
    ASSERT_TRUE(prices) << prices.error().message;
    EXPECT_EQ(pos::write_json(*prices), R"({"BURGER":"12.500"})") << args;
  }
  // quick_sale has no entry in kPricing, yet it is priced from the takeaway list.
  EXPECT_EQ(pos::write_json(*menu_prices(service, json(R"({"orderType":"quick_sale"})"))), R"({"BURGER":"4.500"})");
}

TEST_F(OrderPricingService, AnOrderEventIsPricedBeforeItIsSubmitted) {
  set_up();
  // The line arrives without a rate. It is filled in from the order type in the same event, and
  // the rest of the payload keeps its content and key order.
  const auto priced =
      price_order_event(service, "create", json(R"({"order_type":"takeaway","items":[{"item_code":"BURGER"}]})"));
  ASSERT_TRUE(priced) << priced.error().message;
  EXPECT_EQ(pos::write_json(*priced), R"({"order_type":"takeaway","items":[{"item_code":"BURGER","rate":"4.500"}]})");
}

TEST_F(OrderPricingService, EachAddedItemIsPricedForTheOrderTypeAtThatPoint) {
  // Setup is required even when there are no items to price.
  EXPECT_EQ(price_order_event(service, "create", json(R"({"items":[]})")),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));
  set_up();
  struct Case {
    const char* operation;
    const char* payload;
    const char* priced;  // null: unchanged
  };
  // A blank order type is priced as the default, 12.500. In the update, the first BURGER is added
  // while o1 is still dine_in and gets 12.500; the header then switches to takeaway, so the second
  // gets 4.500. An unknown order and an operation that adds no items pass through unchanged.
  const Case cases[] = {
      {"create", R"({"order_type":" ","items":[{"item_code":"BURGER"}]})",
       R"({"order_type":" ","items":[{"item_code":"BURGER","rate":"12.500"}]})"},
      {"update",
       R"({"local_id":"o1","ops":[{"op":"add","line":{"item_code":"BURGER"}},{"op":"header","order_type":"takeaway"},)"
       R"({"op":"add","line":{"item_code":"BURGER"}}]})",
       R"({"local_id":"o1","ops":[{"op":"add","line":{"item_code":"BURGER","rate":"12.500"}},)"
       R"({"op":"header","order_type":"takeaway"},{"op":"add","line":{"item_code":"BURGER","rate":"4.500"}}]})"},
      {"update", R"({"local_id":"o404","ops":[{"op":"add","line":{"item_code":"BURGER"}}]})", nullptr},
      {"close", R"({"local_id":"o1","items":[{"item_code":"BURGER"}]})", nullptr},
  };
  for (const Case& c : cases) {
    const auto priced = price_order_event(service, c.operation, json(c.payload));
    ASSERT_TRUE(priced) << c.payload << ": " << priced.error().message;
    // An unchanged event must come back as the same text, so `payload` itself is the expected
    // value.
    EXPECT_EQ(pos::write_json(*priced), c.priced ? c.priced : c.payload) << c.payload;
  }
}

// set_up is not called, so the second request also shows that the lock is reported before the
// missing setup.
TEST_F(OrderPricingService, AProviderOfAnotherTypeIsRefusedBeforeTheLockIsLookedAt) {
  seams.acting_user->answer = std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked."));
  EXPECT_EQ(
      set_pricing(R"({"localId":"o1","provider":5})"),
      std::unexpected(RestaurantError(ErrorCode::validation, "provider must be a service provider's name or null")));
  EXPECT_EQ(seams.acting_user->calls, 0);
  EXPECT_EQ(set_pricing(R"({"localId":"o1"})"),
            std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked.")));
}

TEST_F(OrderPricingService, NoChangeReturnsTheLoadedOrderAndSubmitsNothing) {
  set_up();
  // The type equals the stored one once trimmed, and null matches the missing provider. With
  // nothing to change, the approver named without a PIN is not asked for proof.
  const auto unchanged = set_pricing(R"({"localId":"o1","orderType":" dine_in ","provider":null,"approvedBy":"boss"})");
  ASSERT_TRUE(unchanged) << unchanged.error().message;
  EXPECT_EQ(unchanged->status, "open");
  EXPECT_EQ(unchanged->order_type, "dine_in");
  EXPECT_TRUE(submitted().empty());
  EXPECT_TRUE(seams.approvals->calls.empty());
  EXPECT_EQ(set_pricing(R"({"localId":"o9"})"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "Order o9 not found")));
}

TEST_F(OrderPricingService, OffATerminalTheApproverIsProvenByTheirPinBeforeSubmitting) {
  set_up();
  // The blanks around the approver's name are trimmed before the check, so the PIN is what fails
  // here.
  const char* wrong = R"({"localId":"o1","orderType":"takeaway","approvedBy":" boss ","pin":"9999"})";
  EXPECT_EQ(set_pricing(wrong), std::unexpected(RestaurantError(ErrorCode::auth, "Wrong PIN")));
  // Without a PIN only an approval this till kept for the manager counts.
  EXPECT_EQ(set_pricing(R"({"localId":"o1","orderType":"takeaway","approvedBy":"boss"})"),
            std::unexpected(RestaurantError(ErrorCode::permission,
                                            "boss was not approved on this till: the manager enters the PIN")));
  // A PIN sent as a number is refused without being quoted back.
  const auto numeric = set_pricing(R"({"localId":"o1","orderType":"takeaway","approvedBy":"boss","pin":4321})");
  // Must stop the test if the call succeeds, because error() may be read only when there is no
  // value.
  ASSERT_FALSE(numeric);
  EXPECT_EQ(numeric.error().message.find("4321"), std::string::npos) << numeric.error().message;
  EXPECT_TRUE(submitted().empty());

  const auto changed = set_pricing(R"({"localId":"o1","orderType":"takeaway","approvedBy":"boss","pin":"4321"})");
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(changed->order_type, "takeaway");
  // Two calls, the wrong PIN and the right one. The requests without a PIN and with a numeric one
  // were refused before the PIN check.
  EXPECT_EQ(seams.approvals->calls.size(), 2u);
  EXPECT_EQ(seams.approvals->calls.back(), (testing::ScriptedManagerPins::Call{"boss", "4321"}));
  // The approver the PIN proved stays on the price op.
  EXPECT_THAT(submitted(), ::testing::ElementsAre(R"(update {"local_id":"o1","ops":[{"op":"header","order_type":)"
                                                  R"("takeaway"},{"approved_by":"boss","line_id":"L1","op":"price",)"
                                                  R"("rate":"4.500"}]})"));

  // Without an approver nothing needs proving.
  const auto back = set_pricing(R"({"localId":"o1","orderType":"quick_sale"})");
  ASSERT_TRUE(back) << back.error().message;
  // Going from takeaway to quick_sale is a change of type, so a second event is queued, while the
  // count of PIN checks stays at two.
  EXPECT_EQ(submitted().size(), 2u);
  EXPECT_EQ(seams.approvals->calls.size(), 2u);
}

TEST_F(OrderPricingService, APaidOrderIsRefusedWithoutCheckingAnyPin) {
  set_up();
  // The PIN is wrong on purpose: a conflict and not "Wrong PIN" shows that the payment is looked
  // at first.
  EXPECT_EQ(set_pricing(R"({"localId":"o2","orderType":"takeaway","approvedBy":"boss","pin":"9999"})"),
            std::unexpected(RestaurantError(ErrorCode::conflict, kPaidMessage)));
  EXPECT_TRUE(seams.approvals->calls.empty());
  EXPECT_TRUE(submitted().empty());
}

TEST_F(OrderPricingService, OnATerminalTheKeptHubApprovalIsTheProofAndIsSpentByTheChange) {
  set_up("terminal");
  seams.hub->role = pos::DeviceRole::terminal;
  // The PIN is the correct one, but a terminal does not accept it by itself; an approval from the
  // hub must have been kept beforehand.
  const char* args = R"({"localId":"o1","orderType":"takeaway","approvedBy":"boss","pin":"4321"})";
  EXPECT_EQ(set_pricing(args),
            std::unexpected(RestaurantError(ErrorCode::permission,
                                            "Enter the manager's PIN again: the outlet hub has to check it")));
  // One that has reached its expiry does not count either.
  service.hub_approvals().keep({"tok-old", "boss", "The Boss"}, testing::kPricingNow - kKeptHubApprovalLifetime);
  // Kept exactly one lifetime ago, so the end of the lifetime is already outside it.
  EXPECT_EQ(service.hub_approvals().peek("boss", testing::kPricingNow), std::nullopt);
  EXPECT_FALSE(set_pricing(args));
  // Both attempts failed for want of an approval, before a request to the hub was made.
  EXPECT_TRUE(seams.hub->calls.empty());

  // The hub away, this unconfirmed terminal makes no change of its own.
  service.hub_approvals().keep({"tok-1", "boss", "The Boss"}, testing::kPricingNow);
  EXPECT_FALSE(set_pricing(args));
  // A failed change must not use up the approval, or the manager would have to enter the PIN again
  // for the retry.
  EXPECT_EQ(service.hub_approvals().peek("boss", testing::kPricingNow),
            (HubApproval{"tok-1", "boss", "The Boss"}));  // kept on failure

  hub_takes_changes();
  // The same arguments as before; what has changed is the kept approval and a hub that answers.
  const auto changed = set_pricing(args);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(changed->order_type, "takeaway");
  // The hub spends its approval with the change the approver's name came in.
  ASSERT_FALSE(seams.hub->calls.empty());
  EXPECT_EQ(seams.hub->calls.back().request, "order_event");
  // find returns a null pointer for a missing key, so the event is checked before its payload is
  // read.
  const pos::JsonValue* event = seams.hub->calls.back().arguments.find("event");
  ASSERT_NE(event, nullptr);
  EXPECT_THAT(pos::canonical_json(*event->find("payload")), ::testing::HasSubstr(R"("approved_by":"boss")"));
  // The local PIN check was not used at any point in this test, although a PIN was sent with each
  // attempt.
  EXPECT_TRUE(seams.approvals->calls.empty());
  // After success the token is gone, so a further change needs a new approval.
  EXPECT_EQ(service.hub_approvals().peek("boss", testing::kPricingNow), std::nullopt);
}

// No approver is named, so no approval is needed and the request reaches the hub. A hub answer
// without an order leaves nothing to return and must become an error, not a read from an empty
// list.
TEST_F(OrderPricingService, AnEmptySubmissionResultIsAnInternalError) {
  set_up("terminal");
  seams.hub->role = pos::DeviceRole::terminal;
  hub_takes_changes(false);
  EXPECT_EQ(set_pricing(R"({"localId":"o1","orderType":"takeaway"})"),
            std::unexpected(RestaurantError(ErrorCode::internal, "no order")));
}

}  // namespace
}  // namespace restaurant
