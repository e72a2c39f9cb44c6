#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/engine/order_hold.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/hub_registry.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The fixed time of the service; the ages of devices and reports below are counted back from it.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 20h;

using Granted = Result<std::optional<HoldOverride>>;
// Mixes outer spaces, a tab and no-break spaces. Cleaning trims the ends and turns each inner run
// of blanks into one space, which gives kCleanReason.
constexpr std::string_view kReason = "  waiter \t gone\u00a0\u00a0home ";
constexpr std::string_view kCleanReason = "waiter gone home";

const RestaurantError kNoReason{ErrorCode::validation, "Give the reason for billing this order now"};
// Expected both when the hub is away from the start and when it goes away after approving the PIN.
const RestaurantError kHubAway{
    ErrorCode::offline,
    "The outlet hub is not reachable: it checks a manager's PIN for this till. Try again when the hub is back"};

std::string seen(seconds ago) { return pos::format_utc_millis(kNow - ago); }

class OrderHoldOverrideTest : public ::testing::Test {
 protected:
  // The one manager the scripted PIN check knows; another PIN for "maha" is answered with "Wrong
  // PIN".
  OrderHoldOverrideTest() { till.stand_ins.approvals->add("maha", "1234", "Maha"); }

  // The audit rows: type, entity, id, actor and detail.
  std::vector<std::string> audit_rows() {
    std::vector<std::string> rows;
    till.on_database([&](pos::Connection& db) {
      // Ordered by id, so back() is the newest row. Other audit events, such as those a setup step
      // may write, are filtered out.
      for (const auto& [type, entity, id, actor, detail] :
           db.query<std::string, std::string, std::string, std::string, std::string>(
               "SELECT event_type, entity_type, entity_id, actor, detail_json FROM audit_event "
               "WHERE event_type = 'bill_hold_overridden' ORDER BY id")) {
        rows.push_back(fmt::format("{} {} {} {} {}", type, entity, id, actor, detail));
      }
    });
    return rows;
  }

  // Must stay the first member: the two references below are bound to parts of it.
  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

// The ideographic space U+3000 counts as blank too. The empty call lists show that the reason is
// checked before the lock, the PIN and the hub, whatever the role.
TEST_F(OrderHoldOverrideTest, ABlankReasonIsRefusedBeforeAnyApprovalIsAsked) {
  for (const pos::DeviceRole role : {pos::DeviceRole::standalone, pos::DeviceRole::hub, pos::DeviceRole::terminal}) {
    seams.hub->role = role;
    EXPECT_EQ(service.override_order_hold("order-1", "maha", "1234", " \t\u3000"), std::unexpected(kNoReason));
  }
  EXPECT_THAT(seams.approvals->calls, IsEmpty());
  EXPECT_EQ(seams.acting_user->calls, 0);
  EXPECT_THAT(seams.hub->calls, IsEmpty());
}

// With no other device to hold the order, the answer is a success without an override. The unknown
// name and PIN are not even looked at, and nothing is audited.
TEST_F(OrderHoldOverrideTest, ATillOnItsOwnHoldsNothingWhateverThePin) {
  EXPECT_EQ(service.override_order_hold("order-1", "nobody", "0000", kReason), Granted(std::nullopt));
  EXPECT_THAT(seams.approvals->calls, IsEmpty());
  EXPECT_THAT(audit_rows(), IsEmpty());
}

// On the hub: the orders of three paired devices and of the hub itself.
class OnTheHubTest : public OrderHoldOverrideTest {
 protected:
  OnTheHubTest() {
    till.set_up_outlet("Hub till", "hub");
    seams.hub->role = pos::DeviceRole::hub;
    // Read after the outlet is set up, then used as the owner of "hub-order" and as the device in
    // the audit rows.
    hub_id = till.device_id();
    till.on_database([&](pos::Connection& db) {
      // The two devices differ in when they were last seen. After 2 minutes of silence the phone's
      // order is held; the bar till, seen 10 seconds ago, does not hold an order for that reason.
      testing::pair_terminal(db, {.terminal_id = "t-away",
                                  .device_id = "dev-away",
                                  .name = "Waiter phone",
                                  .confirmed_type = "waiter",
                                  .last_seen_at = seen(2min)});
      testing::pair_terminal(db, {.terminal_id = "t-here",
                                  .device_id = "dev-here",
                                  .name = "Bar till",
                                  .confirmed_type = "restaurant_pos",
                                  .last_seen_at = seen(10s)});
      testing::save_device_order(db, "away-order", "dev-away", "open", kNow);
      testing::save_device_order(db, "unsent-order", "dev-here", "open", kNow);
      testing::save_device_order(db, "current-order", "dev-here", "open", kNow);
      testing::save_device_order(db, "hub-order", hub_id, "open", kNow);
    });
    // The bar till still has changes of one of its orders queued.
    service.shared().device_reports.keep("dev-here", OwnerReport{{"unsent-order"}, kNow - 10s});
  }

  // Returns the refusal text, or none if the order may be billed. The time is a parameter, so
  // expiry can be tested without moving the service's clock. A database error throws in value()
  // and is not mistaken for a free order.
  std::optional<std::string> billing_refusal(std::string_view order, pos::Instant at) {
    std::optional<std::string> refusal;
    till.on_database([&](pos::Connection& db) {
      refusal = check_order_hold_for_billing(db, order, hub_id, at, service.shared()).value();
    });
    return refusal;
  }

  std::string hub_id;
};

TEST_F(OnTheHubTest, AHeldOrderIsGrantedRememberedAuditedAndBilledWithin900Seconds) {
  struct Case {
    const char* order;
    std::optional<std::string> holder;  // none: nothing holds it
    std::string held_by;
  };
  // Two reasons for a hold, a silent device and unsent changes, then three orders that nothing
  // holds: a current one, the hub's own and one the hub does not know.
  const Case cases[] = {
      {"away-order", "dev-away", "Waiter phone"}, {"unsent-order", "dev-here", "Bar till"},
      {"current-order", std::nullopt, ""},        {"hub-order", std::nullopt, ""},
      {"not-on-the-hub", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    // Rows pile up over the cases, so an unheld order is checked against the count before its own
    // call.
    const std::size_t audited = audit_rows().size();
    const pos::testing::LogCapture logs;
    const auto granted = service.override_order_hold(c.order, "maha", "1234", kReason);
    ASSERT_TRUE(granted) << granted.error().message;
    // An order nothing holds is still a success, but it leaves no trace: no remembered override,
    // no audit row and no warning.
    if (!c.holder) {
      EXPECT_EQ(*granted, std::nullopt);
      EXPECT_EQ(service.hold_override_for_this_till(c.order), std::nullopt);
      EXPECT_EQ(audit_rows().size(), audited);
      EXPECT_THAT(logs.lines(), Not(Contains(::testing::HasSubstr("manager overrode a held bill"))));
      continue;
    }
    // The override lists device ids, while the audit row and the log line name the device as
    // people know it: "dev-away" here, "Waiter phone" there.
    const HoldOverride expected{{*c.holder}, "maha", std::string(kCleanReason)};
    EXPECT_EQ(*granted, expected);
    EXPECT_EQ(service.hold_override_for_this_till(c.order), expected);
    EXPECT_EQ(audit_rows().back(),
              fmt::format(R"(bill_hold_overridden Tovira Order {} maha {{"approved_by":"maha","device":"{}",)"
                          R"("held_by":"{}","reason":"waiter gone home"}})",
                          c.order, hub_id, c.held_by));
    EXPECT_THAT(logs.lines(), Contains(fmt::format("warning manager overrode a held bill order={} device={} "
                                                   "held_by=\"{}\" approver=maha",
                                                   c.order, hub_id, c.held_by)));
    // Billing on the hub goes through for 900 seconds, then the hold is back.
    EXPECT_EQ(billing_refusal(c.order, kNow + 899s), std::nullopt);
    // The end of the period is exclusive: second 899 still bills, second 900 is refused again.
    EXPECT_NE(billing_refusal(c.order, kNow + 900s), std::nullopt);
  }
}

// The trigger aborts just the insert of this event type, so the failure hits the override's audit
// row and no other audit write.
TEST_F(OnTheHubTest, AFailedAuditLeavesNothingRemembered) {
  till.on_database([](pos::Connection& db) {
    db.execute_batch(
        "CREATE TRIGGER audit_full BEFORE INSERT ON audit_event "
        "WHEN NEW.event_type = 'bill_hold_overridden' BEGIN SELECT RAISE(ABORT, 'audit full'); END;");
  });
  const pos::testing::LogCapture logs;
  EXPECT_EQ(service.override_order_hold("away-order", "maha", "1234", kReason),
            std::unexpected(RestaurantError(ErrorCode::internal, "database error: audit full")));
  // An override without its audit row must not take effect: it is neither remembered nor accepted
  // by billing, and the warning is not logged.
  EXPECT_EQ(service.hold_override_for_this_till("away-order"), std::nullopt);
  EXPECT_NE(billing_refusal("away-order", kNow), std::nullopt);
  EXPECT_THAT(logs.lines(), Not(Contains(::testing::HasSubstr("manager overrode a held bill"))));
}

TEST_F(OnTheHubTest, ARefusedApprovalGrantsNothing) {
  // The order is held and the reason is good, so the PIN is the one thing that can refuse here.
  EXPECT_EQ(service.override_order_hold("away-order", "maha", "9999", kReason),
            std::unexpected(RestaurantError(ErrorCode::auth, "Wrong PIN")));
  EXPECT_EQ(service.hold_override_for_this_till("away-order"), std::nullopt);
  EXPECT_THAT(audit_rows(), IsEmpty());
}

// On a terminal the hub checks the PIN, grants the override and answers it.
class OnATerminalTest : public OrderHoldOverrideTest {
 protected:
  OnATerminalTest() {
    till.set_up_outlet("Patio till", "terminal");
    seams.hub->role = pos::DeviceRole::terminal;
    // Answers "approve" with a token and records the arguments of other requests. It captures
    // `this`, so a test can change `override_answer` after construction and the next request sees
    // the new value.
    seams.hub->handler = [this](std::string_view request, const pos::JsonValue& arguments) -> Result<HubReply> {
      if (request == "approve") {
        return HubReply::answered(pos::testing::json(R"({"token":"tok-1","user":"maha","fullName":"Maha"})"));
      }
      sent.push_back(pos::write_json(arguments));
      return override_answer;
    };
  }

  // Starts as away, so a test that expects a grant has to script one first.
  Result<HubReply> override_answer = HubReply::away();
  std::vector<std::string> sent;  // the "hold_override" requests
};

TEST_F(OnATerminalTest, TheHubsOverrideIsRememberedForThisTillAndAnnounced) {
  override_answer = HubReply::answered(
      pos::testing::json(R"({"devices":["dev-away"],"approved_by":"maha","reason":"waiter gone home"})"));
  const HoldOverride expected{{"dev-away"}, "maha", std::string(kCleanReason)};
  // The approver's name is sent with blanks around it and reaches the hub trimmed. The second
  // request carries the token "tok-1" in place of the PIN.
  EXPECT_EQ(service.override_order_hold("order-1", " maha ", "1234", kReason), Granted(expected));
  EXPECT_THAT(
      sent, ElementsAre(R"({"local_id":"order-1","approver":"maha","approval":"tok-1","reason":"waiter gone home"})"));
  EXPECT_EQ(service.hold_override_for_this_till("order-1"), expected);
  EXPECT_THAT(seams.events->orders_changed_calls, ElementsAre(ElementsAre("order-1")));
  // The token was spent by the hub: it is not kept for another change.
  EXPECT_EQ(service.hub_approvals().peek("maha", kNow), std::nullopt);
}

TEST_F(OnATerminalTest, WhatTheHubAnswersOtherwise) {
  struct Case {
    const char* name;
    Result<HubReply> answer;
    Result<std::optional<HoldOverride>> result;
  };
  // In each case the PIN was already approved; what differs is the answer to the second request.
  const Case cases[] = {
      {"nothing held the order", HubReply::answered(pos::JsonValue()), std::optional<HoldOverride>()},
      {"not an override", HubReply::answered(pos::testing::json("5")),
       std::unexpected(RestaurantError(ErrorCode::internal,
                                       "serialization error: invalid type: integer `5`, expected struct HoldOverride "
                                       "at line 1 column 1"))},
      {"the hub went away", HubReply::away(), std::unexpected(kHubAway)},
      {"the hub refuses",
       std::unexpected(RestaurantError(
           ErrorCode::permission, "The outlet hub did not check this manager's PIN for this till: enter it again")),
       std::unexpected(RestaurantError(
           ErrorCode::permission, "The outlet hub did not check this manager's PIN for this till: enter it again"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    override_answer = c.answer;
    EXPECT_EQ(service.override_order_hold("order-1", "maha", "1234", kReason), c.result);
    EXPECT_EQ(service.hold_override_for_this_till("order-1"), std::nullopt);
  }
  // Checked once after the loop, so it covers the four cases together: without a grant there is no
  // announcement.
  EXPECT_THAT(seams.events->orders_changed_calls, IsEmpty());
}

TEST_F(OnATerminalTest, WithTheHubDownThePinIsCheckedHereAndNoTokenIsTaken) {
  // Without a handler the scripted hub is unreachable from the first request on.
  seams.hub->handler = nullptr;
  EXPECT_EQ(service.override_order_hold("order-1", "maha", "1234", kReason), std::unexpected(kHubAway));
  // The PIN is checked locally, and correct, yet the override is still refused: only the hub can
  // grant it. No approval token is kept from the local check.
  EXPECT_THAT(seams.approvals->calls, ElementsAre(testing::ScriptedManagerPins::Call{"maha", "1234"}));
  EXPECT_EQ(service.hub_approvals().peek("maha", kNow), std::nullopt);
  EXPECT_THAT(sent, IsEmpty());
}

// The lock is looked at before the PIN check and before the hub, so a correct PIN for the override
// does not get round a locked till.
TEST_F(OnATerminalTest, ALockedTillAsksForNoPin) {
  const RestaurantError locked{ErrorCode::locked, "The till is locked. Enter your PIN to continue."};
  seams.acting_user->answer = std::unexpected(locked);
  EXPECT_EQ(service.override_order_hold("order-1", "maha", "1234", kReason), std::unexpected(locked));
  EXPECT_THAT(seams.approvals->calls, IsEmpty());
  EXPECT_THAT(seams.hub->calls, IsEmpty());
}

}  // namespace
}  // namespace restaurant
