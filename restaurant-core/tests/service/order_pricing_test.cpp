/*
 * Exercises menu prices, the pricing of a new order event and the repricing of an existing order,
 * using a service on a real database with scripted neighbours. The neighbours record their calls,
 * so the tests can tell which steps ran: repricing checks its arguments, then the till lock, then
 * the order and its payment, then the approver, and submits last. A refusal at one step must leave
 * the later ones uncalled. `set_up` prepares the outlet and two orders; tests that skip it rely on
 * being refused before any of that is read.
 */
#include "restaurant-core/src/service/order_pricing.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

constexpr std::string_view kPricing =
    R"({"pricing":{"default_price_list":"Standard","order_type_price_lists":{"takeaway":"Takeaway"}}})";
constexpr std::string_view kPaidMessage =
    "Conflict: This order already has a payment. Changing its prices would change what the guests paid; refund and "
    "re-ring instead";

// Id and status are enough here, because the tests compare whole records.
OrderRecord record(std::string local_id, std::string status) {
  OrderRecord out;
  out.local_id = std::move(local_id);
  out.status = std::move(status);
  return out;
}

class OrderPricingService : public ::testing::Test {
 protected:
  // The till's outlet, in `role`, with BURGER at 12.5 (4.5 to take away) and
  // the open order o1 (one BURGER at 12.5) and the paid order o2.
  void set_up(std::string_view role = "standalone") {
    till.on_database([&](pos::Connection& db) {
      testing::cache_outlet_profile(db, testing::priced_profile_json(kPricing));
      testing::register_device(db, "T1-", "T1", role);
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      testing::put_item(db, "BURGER");
      // The amount is in thousandths: 12500 is the 12.5 that `menu_prices` writes as "12.500".
      testing::put_item_price(db, "IP-BURGER", "BURGER", std::nullopt, 12500);
      testing::put_channel_price(db, "CP-B-TA", "Takeaway", "BURGER", "4.5");
      testing::put_order(db,
                         pricing_order("o1", "open", "dine_in", std::nullopt, {pricing_line("L1", "BURGER", "12.5")}));
      auto paid = pricing_order("o2", "billed", "dine_in", std::nullopt, {pricing_line("L1", "BURGER", "12.5")});
      // This flag goes with the refusal to reprice o2.
      paid.invoiced = true;
      testing::put_order(db, paid);
    });
    seams.orders->records["o1"] = record("o1", "open");
    seams.orders->records["o2"] = record("o2", "billed");
    // The status "changed" tells a record that came from the submission apart from the loaded one,
    // which is "open".
    seams.submit->answer = std::vector<OrderRecord>{record("o1", "changed")};
    seams.approvals->add("boss", "4321", "The Boss");
  }

  Result<OrderRecord> set_pricing(std::string_view args) { return order_set_pricing(service, json(args)); }

  // `till` must stay declared first: the two references below are bound to parts of it, and
  // members are initialized in declaration order.
  testing::ServiceOnDisk till{testing::kPricingNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

// The order type must match exactly here, so even a leading space is refused. `order_set_pricing`
// is more lenient and accepts " dine_in ".
TEST_F(OrderPricingService, MenuPricesCheckTheOrderTypeBeforeReadingAnything) {
  // Not set up: anything read would fail with not_configured.
  for (const char* type : {R"(" dine_in")", R"("Dine_in")", R"("qr")", R"("")"}) {
    EXPECT_EQ(menu_prices(service, json(fmt::format(R"({{"orderType":{}}})", type))),
              std::unexpected(RestaurantError(ErrorCode::validation,
                                              "order type must be one of dine_in, takeaway, delivery, quick_sale")))
        << type;
  }
  // A valid type gets past the first check and then meets the missing outlet, which shows that the
  // loop above was refused earlier.
  EXPECT_EQ(menu_prices(service, json(R"({"orderType":"dine_in"})")),
            std::unexpected(RestaurantError(ErrorCode::not_configured, "Set up this till with an outlet first")));

  set_up();
  // A blank or null provider counts as no provider, so these give the same prices as plain
  // dine-in.
  for (const char* args : {R"({"orderType":"dine_in"})", R"({"orderType":"delivery","provider":"  "})",
                           R"({"orderType":"dine_in","provider":null})"}) {
    const auto prices = menu_prices(service, json(args));
    ASSERT_TRUE(prices) << prices.error().message;
    EXPECT_EQ(pos::write_json(*prices), R"({"BURGER":"12.500"})") << args;
  }
  // `kPricing` names no list for quick sale, yet the price is the takeaway one, 4.5, and not the
  // default 12.5.
  EXPECT_EQ(pos::write_json(*menu_prices(service, json(R"({"orderType":"quick_sale"})"))), R"({"BURGER":"4.500"})");
}

// The item comes without a rate and gets 4.500 from the takeaway list; the rest of the payload is
// unchanged.
TEST_F(OrderPricingService, AnOrderEventIsPricedBeforeItIsSubmitted) {
  set_up();
  const auto priced =
      price_order_event(service, "create", json(R"({"order_type":"takeaway","items":[{"item_code":"BURGER"}]})"));
  ASSERT_TRUE(priced) << priced.error().message;
  EXPECT_EQ(pos::write_json(*priced), R"({"order_type":"takeaway","items":[{"item_code":"BURGER","rate":"4.500"}]})");
}

TEST_F(OrderPricingService, AProviderOfAnotherTypeIsRefusedBeforeTheLockIsLookedAt) {
  seams.acting_user->answer = std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked."));
  EXPECT_EQ(
      set_pricing(R"({"localId":"o1","provider":5})"),
      std::unexpected(RestaurantError(ErrorCode::validation, "provider must be a service provider's name or null")));
  // Not even asked who is acting, so the argument error did not depend on the lock.
  EXPECT_EQ(seams.acting_user->calls, 0);
  EXPECT_EQ(set_pricing(R"({"localId":"o1"})"),
            std::unexpected(RestaurantError(ErrorCode::locked, "The till is locked.")));
}

// The trimmed type and null provider equal what o1 already has. The approver named without a PIN
// is not questioned, because there is no change to approve.
TEST_F(OrderPricingService, NoChangeReturnsTheLoadedOrderAndSubmitsNothing) {
  set_up();
  EXPECT_EQ(set_pricing(R"({"localId":"o1","orderType":" dine_in ","provider":null,"approvedBy":"boss"})"),
            record("o1", "open"));
  EXPECT_TRUE(seams.submit->calls.empty());
  EXPECT_TRUE(seams.approvals->calls.empty());
  EXPECT_EQ(set_pricing(R"({"localId":"o9"})"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "Order o9 not found")));
}

TEST_F(OrderPricingService, OffATerminalTheApproverIsProvenByTheirPinBeforeSubmitting) {
  set_up();
  const char* wrong = R"({"localId":"o1","orderType":"takeaway","approvedBy":" boss ","pin":"9999"})";
  EXPECT_EQ(set_pricing(wrong), std::unexpected(RestaurantError(ErrorCode::auth, "Wrong PIN")));
  // A missing PIN is refused before the PIN check is called; the call count further down depends
  // on that.
  EXPECT_EQ(set_pricing(R"({"localId":"o1","orderType":"takeaway","approvedBy":"boss"})"),
            std::unexpected(RestaurantError(ErrorCode::validation, "Choose a manager and enter the PIN")));
  // A PIN sent as a number is refused without being quoted back.
  const auto numeric = set_pricing(R"({"localId":"o1","orderType":"takeaway","approvedBy":"boss","pin":4321})");
  ASSERT_FALSE(numeric);
  EXPECT_EQ(numeric.error().message.find("4321"), std::string::npos) << numeric.error().message;
  EXPECT_TRUE(seams.submit->calls.empty());

  const auto changed = set_pricing(R"({"localId":"o1","orderType":"takeaway","approvedBy":"boss","pin":"4321"})");
  EXPECT_EQ(changed, record("o1", "changed"));
  // The wrong PIN and the right one. The missing and the numeric PIN did not get this far.
  EXPECT_EQ(seams.approvals->calls.size(), 2u);
  EXPECT_EQ(seams.approvals->calls.back(), (testing::ScriptedManagerPins::Call{"boss", "4321"}));
  ASSERT_EQ(seams.submit->calls.size(), 1u);
  const auto& call = seams.submit->calls[0];
  EXPECT_EQ(call.event.operation, "update");
  // One update carries both the new type and the new price of L1, which drops from 12.5 to 4.500.
  // The price operation names the approver, and the PIN is not part of the payload.
  EXPECT_EQ(pos::write_json(call.event.payload),
            R"({"local_id":"o1","ops":[{"op":"header","order_type":"takeaway"},)"
            R"({"approved_by":"boss","line_id":"L1","op":"price","rate":"4.500"}]})");
  // Off a terminal the proof is the name of the person whose PIN was checked here, with no hub
  // token.
  EXPECT_EQ(call.event.proof.pin_checked_for, "boss");
  EXPECT_EQ(call.event.proof.hub_token, std::nullopt);
  EXPECT_EQ(call.acting_user, "cashier-1");

  // Without an approver nothing needs proving.
  EXPECT_EQ(set_pricing(R"({"localId":"o1","orderType":"takeaway"})"), record("o1", "changed"));
  EXPECT_EQ(seams.submit->calls.back().event.proof.pin_checked_for, std::nullopt);
  EXPECT_EQ(seams.approvals->calls.size(), 2u);
}

// The PIN is wrong on purpose: a conflict instead of an auth error shows that the payment is
// looked at first.
TEST_F(OrderPricingService, APaidOrderIsRefusedWithoutCheckingAnyPin) {
  set_up();
  EXPECT_EQ(set_pricing(R"({"localId":"o2","orderType":"takeaway","approvedBy":"boss","pin":"9999"})"),
            std::unexpected(RestaurantError(ErrorCode::conflict, kPaidMessage)));
  EXPECT_TRUE(seams.approvals->calls.empty());
  EXPECT_TRUE(seams.submit->calls.empty());
}

TEST_F(OrderPricingService, OnATerminalTheKeptHubApprovalIsTheProofAndIsSpentByTheChange) {
  set_up("terminal");
  const char* args = R"({"localId":"o1","orderType":"takeaway","approvedBy":"boss","pin":"4321"})";
  // The PIN is the right one, yet a terminal does not check it itself; without an approval kept
  // from the hub it is refused.
  EXPECT_EQ(set_pricing(args),
            std::unexpected(RestaurantError(ErrorCode::permission,
                                            "Enter the manager's PIN again: the outlet hub has to check it")));
  // One that has reached its expiry does not count either.
  service.hub_approvals().keep({"tok-old", "boss", "The Boss"}, testing::kPricingNow - kKeptHubApprovalLifetime);
  EXPECT_EQ(peek_manager_approval(service, "boss"), std::nullopt);
  EXPECT_FALSE(set_pricing(args));
  EXPECT_TRUE(seams.submit->calls.empty());

  service.hub_approvals().keep({"tok-1", "boss", "The Boss"}, testing::kPricingNow);
  // A failed submission must not use up the approval, or the manager would have to enter the PIN
  // again for the retry.
  seams.submit->answer = std::unexpected(RestaurantError(ErrorCode::offline, "hub away"));
  EXPECT_FALSE(set_pricing(args));
  EXPECT_EQ(peek_manager_approval(service, "boss"), (HubApproval{"tok-1", "boss", "The Boss"}));  // kept on failure

  seams.submit->answer = std::vector<OrderRecord>{record("o1", "changed")};
  EXPECT_EQ(set_pricing(args), record("o1", "changed"));
  EXPECT_EQ(seams.submit->calls.back().event.proof.hub_token, "tok-1");
  EXPECT_EQ(seams.submit->calls.back().event.proof.pin_checked_for, std::nullopt);
  EXPECT_TRUE(seams.approvals->calls.empty());
  // The successful change has spent the approval, so it cannot prove a second one.
  EXPECT_EQ(peek_manager_approval(service, "boss"), std::nullopt);
}

// A submission that succeeds but returns no order has nothing to hand back, and must become an
// error rather than an empty record.
TEST_F(OrderPricingService, AnEmptySubmissionResultIsAnInternalError) {
  set_up();
  seams.submit->answer = std::vector<OrderRecord>{};
  EXPECT_EQ(set_pricing(R"({"localId":"o1","orderType":"takeaway"})"),
            std::unexpected(RestaurantError(ErrorCode::internal, "no order")));
}

}  // namespace
}  // namespace restaurant
