#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The till's clock starts here. It reappears as the audit row's `created_at` and is the base from
// which the hub consent's expiry is counted.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;
// The service puts this phrase into the permission message ("may not approve voids") and into the
// audit detail, so the expected texts below depend on its exact wording.
constexpr std::string_view kVoids = "approve voids";

// One answer covers a blank user, an empty PIN and a PIN that is too long, so the caller isn't
// told which of them was wrong.
const RestaurantError kChoose{ErrorCode::validation, "Choose a manager and enter the PIN"};
const RestaurantError kLocked{ErrorCode::locked, "The till is locked. Enter your PIN to continue."};

// Dereferences the parse result unchecked, so pass only literals that are valid JSON.
pos::JsonValue json(std::string_view text) { return *pos::parse_json(text); }

class ManagerApprovalTest : public ::testing::Test {
 protected:
  // Added without a role list, maha still passes the default approver check below; tests that need
  // a user without the role pass the roles explicitly.
  ManagerApprovalTest() { seams.approvals->add("maha", "4321", "Maha Haddad"); }

  // The outlet's restaurant settings, "" for none.
  void settings(std::string_view restaurant) {
    till.on_database([&](pos::Connection& db) {
      // An empty argument leaves the `restaurant` key out of the profile altogether, while "{}"
      // writes the key with an empty object. The role tests need both forms.
      testing::cache_outlet_profile(
          db, testing::outlet_profile_json("Main Street POS", 3,
                                           restaurant.empty() ? "" : fmt::format(R"("restaurant":{})", restaurant)));
    });
  }

  // A cashier of the staff list, as the back office sent it.
  void staff(std::string_view user, std::string_view full_name) {
    till.on_database([&](pos::Connection& db) {
      db.execute("INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES (?1, ?2, 1, '[]', 'x')",
                 user, full_name);
    });
  }

  using AuditRow = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;
  std::vector<AuditRow> audit_rows() {
    std::vector<AuditRow> rows;
    till.on_database([&](pos::Connection& db) {
      // Ordered by id so that rows compare in the order they were written.
      rows = db.query<std::string, std::string, std::string, std::string, std::string, std::string>(
          "SELECT event_type, entity_type, entity_id, detail_json, actor, created_at FROM audit_event ORDER BY id");
    });
    return rows;
  }

  // Must stay the first member: the two references below are bound from it, and members are
  // initialised in declaration order. The constructor body then already uses `seams`.
  testing::ServiceOnDisk till{kNow};
  RestaurantService& service = till.service();
  testing::ServiceStandIns& seams = till.stand_ins;
};

TEST_F(ManagerApprovalTest, ApproverRolesAreTheSettingsTrimmedNamesElseTheManagerRole) {
  const std::vector<std::string> manager{"Restaurant Manager"};
  EXPECT_EQ(service.approver_roles(), manager);  // no outlet profile at all

  struct Case {
    const char* restaurant;
    std::vector<std::string> expected;
  };
  // Anything that yields no usable name falls back to the manager role: no section, no key, a
  // string instead of an array, or only blank entries. In the last case " Owner " is trimmed, 7
  // and "" are dropped, and "Shift Lead" keeps its place, giving two roles.
  const Case cases[] = {
      {"", manager},
      {R"({})", manager},
      {R"({"void_approver_roles":"Owner"})", manager},
      {R"({"void_approver_roles":[""," \t"]})", manager},
      {R"({"void_approver_roles":[" Owner ",7,"","Shift Lead"]})", {"Owner", "Shift Lead"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restaurant);
    // Each round writes the profile again on the same running service, so a value remembered from
    // the previous case would fail the next one.
    settings(c.restaurant);
    EXPECT_EQ(service.approver_roles(), c.expected);
  }
}

TEST_F(ManagerApprovalTest, CheckingAManagerLooksAtNameLengthAndRoleButNeverThePin) {
  // The longest PIN accepted, 32 bytes; the table also tries 33 to pin down the boundary.
  const std::string longest(32, '7');
  struct Case {
    const char* name;
    std::string user;
    std::string pin;
    Result<CheckedManager> expected;
  };
  // Success returns the trimmed user together with the roles that approve, ready for the PIN check
  // that follows elsewhere. "0000" succeeds here although maha's PIN is "4321", because this step
  // judges only the PIN's length.
  const Case cases[] = {
      {"empty user", "", "4321", std::unexpected(kChoose)},
      {"blank user", " \t ", "4321", std::unexpected(kChoose)},
      {"empty PIN", "maha", "", std::unexpected(kChoose)},
      {"PIN of 33 bytes", "maha", std::string(33, '7'), std::unexpected(kChoose)},
      {"PIN of 32 bytes, user trimmed", " maha ", longest, CheckedManager{"maha", {"Restaurant Manager"}}},
      {"wrong PIN is not looked at", "maha", "0000", CheckedManager{"maha", {"Restaurant Manager"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service.check_manager_pin(c.user, c.pin, kVoids), c.expected);
  }
  // No case, accepted or refused, may reach the PIN store, or a mere pre-check would count as an
  // attempt.
  EXPECT_THAT(seams.approvals->calls, IsEmpty());
}

TEST_F(ManagerApprovalTest, AUserWithoutAnApproverRoleIsToldWhichRoleIsMissing) {
  staff("cashier-1", "Cashier One");
  staff("nameless", "");
  // The fourth argument replaces the default role. "lower" and "owner" get no staff row, which
  // matters only once the role check fails: then the name can't be found and the answer is
  // "Unknown user".
  seams.approvals->add("cashier-1", "1111", "Cashier One", {"Cashier"});
  seams.approvals->add("lower", "2222", "Lower Case", {"restaurant manager"});
  seams.approvals->add("owner", "3333", "The Owner", {"Owner"});
  const RestaurantError unknown{ErrorCode::auth, "Unknown user"};

  struct Case {
    const char* name;
    const char* restaurant;
    std::string user;
    Result<std::vector<std::string>> expected;
  };
  // The success value is the whole list of approving roles, not the ones the user holds: the owner
  // holds only Owner yet gets Shift Lead and Owner back. The same list, trimmed and in the
  // setting's order, is joined with "or" in the refusal. Maha passes without a staff row, so the
  // role is looked at before the staff list.
  const Case cases[] = {
      {"holds the default role", "", "maha", std::vector<std::string>{"Restaurant Manager"}},
      {"named staff without the role", "", "cashier-1",
       std::unexpected(RestaurantError(ErrorCode::permission,
                                       "Cashier One may not approve voids (needs the Restaurant Manager role)"))},
      // The back office's blank name reads as the user.
      {"staff with a blank name", "", "nameless",
       std::unexpected(RestaurantError(ErrorCode::permission,
                                       "nameless may not approve voids (needs the Restaurant Manager role)"))},
      {"not in the staff list", "", "lower", std::unexpected(unknown)},
      {"staff id matched exactly", "", "Cashier-1", std::unexpected(unknown)},
      {"two roles named in the setting's order", R"({"void_approver_roles":["Shift Lead","Owner "]})", "cashier-1",
       std::unexpected(RestaurantError(ErrorCode::permission,
                                       "Cashier One may not approve voids (needs the Shift Lead or Owner role)"))},
      {"a configured role approves", R"({"void_approver_roles":["Shift Lead","Owner "]})", "owner",
       std::vector<std::string>{"Shift Lead", "Owner"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings(c.restaurant);
    EXPECT_EQ(service.require_approver_role(c.user, kVoids), c.expected);
  }

  // Role names compare byte for byte: a lower-case manager role does not count.
  EXPECT_EQ(service.check_manager_pin("lower", "2222", kVoids), std::unexpected(unknown));
  // Refusals for a missing role happen without a PIN attempt, also for "lower", whose PIN was
  // right.
  EXPECT_THAT(seams.approvals->calls, IsEmpty());
}

TEST_F(ManagerApprovalTest, WithAPinTheSessionChecksItOnlyAfterTheOtherChecks) {
  staff("cashier-1", "Cashier One");
  seams.approvals->add("cashier-1", "1111", "Cashier One", {"Cashier"});
  using Call = testing::ScriptedManagerPins::Call;

  struct Case {
    const char* name;
    std::string user;
    std::string pin;
    Result<ManagerEntry> expected;
    // The user and PIN pairs expected to reach the PIN store; empty where an earlier check must
    // refuse.
    std::vector<Call> pins_checked;
  };
  // The first two cases reach the PIN store, with the user already trimmed. The other two stop
  // earlier: 33 bytes fails on length, and cashier-1 fails on the role although 1111 is the right
  // PIN.
  const Case cases[] = {
      {"right PIN, user trimmed", "  maha ", "4321", ManagerEntry{"maha", "Maha Haddad"}, {{"maha", "4321"}}},
      {"wrong PIN", "maha", "1234", std::unexpected(RestaurantError(ErrorCode::auth, "Wrong PIN")), {{"maha", "1234"}}},
      {"PIN of 33 bytes", "maha", std::string(33, '4'), std::unexpected(kChoose), {}},
      {"no approver role",
       "cashier-1",
       "1111",
       std::unexpected(RestaurantError(ErrorCode::permission,
                                       "Cashier One may not approve voids (needs the Restaurant Manager role)")),
       {}},
  };
  // The wrong PIN was typed here: its typing run refuses it first.
  seams.approvals->typed["maha"] = "1234";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls add up across cases, so they're cleared to compare each case with its own list.
    // `verified_with_roles` is left to add up: after the loop it holds a single entry, from the
    // right PIN, because the wrong one was refused before that step.
    seams.approvals->calls.clear();
    EXPECT_EQ(service.manager_approval(c.user, c.pin, kVoids), c.expected);
    EXPECT_EQ(seams.approvals->calls, c.pins_checked);
  }
  // The approver check was given the roles that approve.
  EXPECT_THAT(seams.approvals->verified_with_roles, ElementsAre(ElementsAre("Restaurant Manager")));

  // The same user and PIN that were approved above are now refused by the lock, before any PIN is
  // checked.
  seams.acting_user->answer = std::unexpected(kLocked);
  seams.approvals->calls.clear();
  EXPECT_EQ(service.manager_approval("maha", "4321", kVoids), std::unexpected(kLocked));
  EXPECT_THAT(seams.approvals->calls, IsEmpty());
  // Approval with a typed PIN, granted or refused, writes no audit row in this run; the row
  // belongs to the approval without a PIN, tested next.
  EXPECT_THAT(audit_rows(), IsEmpty());
}

// With an empty PIN the sign-in itself stands in for the PIN, so the service must be sure that the
// named manager is the one who signed in.
TEST_F(ManagerApprovalTest, AnEmptyPinApprovesOnlyTheManagerSignedInByPinAndIsAudited) {
  staff("maha", "Maha Haddad");
  staff("cashier-1", "Cashier One");
  seams.approvals->add("cashier-1", "1111", "Cashier One", {"Cashier"});
  till.set_up_outlet();
  // An UPDATE changes nothing unless the row exists, so this comes after the outlet is set up. It
  // makes the device's site user equal to the manager asked for, which the "nobody signed in" case
  // depends on.
  till.on_database([](pos::Connection& db) { db.execute("UPDATE device_profile SET erp_user = 'maha' WHERE id = 1"); });

  struct Case {
    const char* name;
    std::optional<std::string> signed_in;  // what the till lock gives
    std::string user;
    RestaurantError expected;
  };
  // Being signed in is needed but not enough. In the last case user and sign-in match, yet the
  // role is still checked and gives the permission error instead of the prompt for a PIN.
  const Case refused[] = {
      {"another cashier signed in", "cashier-1", "maha", kChoose},
      // Sign-in is off: the acting user is the device's site user "maha".
      {"nobody signed in", std::nullopt, "maha", kChoose},
      {"blank manager", "maha", "  ", kChoose},
      {"the cashier is no manager", "cashier-1", "cashier-1",
       RestaurantError(ErrorCode::permission, "Cashier One may not approve voids (needs the Restaurant Manager role)")},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    seams.acting_user->answer = c.signed_in;
    EXPECT_EQ(service.manager_approval(c.user, "", kVoids), std::unexpected(c.expected));
  }
  // Checked before the successful call, so the single row expected later can only come from that
  // call.
  EXPECT_THAT(audit_rows(), IsEmpty());

  seams.acting_user->answer = std::optional<std::string>("maha");
  EXPECT_EQ(service.manager_approval(" maha ", "", kVoids), (ManagerEntry{"maha", "Maha Haddad"}));
  EXPECT_THAT(seams.approvals->calls, IsEmpty());  // no PIN attempt counted
  // Time is the fixture's start, 09:30 UTC, and the manager is both the entity and the actor. The
  // phrase given by the caller is stored as `what`.
  EXPECT_THAT(audit_rows(), ElementsAre(AuditRow{"manager_approved_in_session", "Cashier", "maha",
                                                 R"({"what":"approve voids"})", "maha", "2026-12-27T09:30:00.000Z"}));

  // A lock must surface as its own error rather than as the request to choose a manager, also when
  // no PIN is given.
  seams.acting_user->answer = std::unexpected(kLocked);
  EXPECT_EQ(service.manager_approval("maha", "", kVoids), std::unexpected(kLocked));
}

TEST_F(ManagerApprovalTest, TheSignedInManagerWithoutAStaffEntryIsNamedByTheUser) {
  seams.acting_user->answer = std::optional<std::string>("maha");
  // The PIN store knows the name "Maha Haddad", but this route reads the name from the staff list.
  // With no row there, the user id takes its place.
  EXPECT_EQ(service.manager_approval("maha", "", kVoids), (ManagerEntry{"maha", "maha"}));
}

class HubApprovalTest : public ManagerApprovalTest {
 protected:
  // The hub grants `token` to whoever asks with the right PIN.
  void hub_grants(std::string token, std::string as_user = "maha") {
    // Captures by value because the handler runs after this helper has returned and its parameters
    // are gone. The additional key "shift" checks that unknown fields in the answer are ignored.
    seams.hub->handler = [token, as_user](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
      pos::JsonValue answer = pos::JsonValue::object();
      answer.set("fullName", "Maha Haddad");
      answer.set("token", token);
      answer.set("user", as_user);
      answer.set("shift", "evening");
      return HubReply::answered(std::move(answer));
    };
  }

  // Looks up at the fixed start time, not at the till's current clock; a test that moves time on
  // and cares about expiry must call `peek` itself.
  std::optional<HubApproval> kept(std::string_view user) { return service.hub_approvals().peek(user, kNow); }
};

TEST_F(HubApprovalTest, TheHubsConsentIsKeptByTheUserItNamesForFiveMinutes) {
  hub_grants("tok-1");
  EXPECT_EQ(service.manager_approval_via_hub("maha", "4321"), (HubApproval{"tok-1", "maha", "Maha Haddad"}));
  // Stops the test here if no call was made, as indexing an empty list below would be undefined.
  ASSERT_EQ(seams.hub->calls.size(), 1u);
  EXPECT_EQ(seams.hub->calls[0].request, "approve");
  EXPECT_EQ(pos::write_json(seams.hub->calls[0].arguments), R"({"user":"maha","pin":"4321"})");
  // The till checks the PIN itself as well as sending it to the hub.
  EXPECT_THAT(seams.approvals->calls, ElementsAre(testing::ScriptedManagerPins::Call{"maha", "4321"}));

  // A second consent a minute later replaces the first, with its own expiry.
  till.clock().set(kNow + 60s);
  hub_grants("tok-2");
  ASSERT_TRUE(service.manager_approval_via_hub("maha", "4321"));
  const HubApproval second{"tok-2", "maha", "Maha Haddad"};
  // The consent given at 60 s lives 300 s, so it is there at 359 s and gone at 360 s: the end
  // itself is excluded. Had the first expiry stayed, it would be gone from 300 s on.
  EXPECT_EQ(service.hub_approvals().peek("maha", kNow + 359s), second);
  EXPECT_EQ(service.hub_approvals().peek("maha", kNow + 360s), std::nullopt);

  // Kept under the user the hub answers with, not the one sent.
  hub_grants("tok-3", "maha.h");
  ASSERT_TRUE(service.manager_approval_via_hub("maha", "4321"));
  EXPECT_EQ(kept("maha.h"), (HubApproval{"tok-3", "maha.h", "Maha Haddad"}));
}

TEST_F(HubApprovalTest, TheHubsAnswerIsReadAsAnObjectOrAnArrayOfThree) {
  // The array form has no keys, so position decides: token, user, full name.
  seams.hub->handler = [](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
    return HubReply::answered(json(R"(["tok-1","maha","Maha Haddad"])"));
  };
  EXPECT_EQ(service.manager_approval_via_hub("maha", "4321"), (HubApproval{"tok-1", "maha", "Maha Haddad"}));
}

TEST_F(HubApprovalTest, ARefusalSendsOrKeepsNothingFurther) {
  const RestaurantError hub_refusal{ErrorCode::permission, "maha may not approve this"};
  // Parses the text once and keeps the value inside the handler, so the view passed in needn't
  // outlive this call.
  const auto answering = [](std::string_view text) -> testing::ScriptedOutletHub::Handler {
    return [answer = json(text)](std::string_view, const pos::JsonValue&) -> Result<HubReply> {
      return HubReply::answered(answer);
    };
  };
  struct Case {
    const char* name;
    std::string pin;
    testing::ScriptedOutletHub::Handler handler;  // none: the hub is away
    RestaurantError expected;
    bool hub_asked;
  };
  // Only the wrong PIN is stopped on the till; in the other cases the hub is asked and either
  // fails or answers something unreadable. For the repeated key the later null wins over "M", so
  // the error is about the type, not a missing field.
  const Case cases[] = {
      {"wrong PIN at the gate", "1234", answering(R"({"token":"t","user":"maha","fullName":"M"})"),
       RestaurantError(ErrorCode::auth, "Wrong PIN"), false},
      {"hub away", "4321", nullptr,
       RestaurantError(ErrorCode::offline,
                       "The outlet hub is not reachable: it checks a manager's PIN for this till. Try again when "
                       "the hub is back"),
       true},
      {"hub refuses", "4321",
       [&](std::string_view, const pos::JsonValue&) -> Result<HubReply> { return std::unexpected(hub_refusal); },
       hub_refusal, true},
      {"no full name", "4321", answering(R"({"token":"t","user":"maha"})"),
       RestaurantError(ErrorCode::internal, "serialization error: missing field `fullName`"), true},
      // A repeated key counts with its last value.
      {"a field twice", "4321", answering(R"({"token":"t","user":"maha","fullName":"M","fullName":null})"),
       RestaurantError(ErrorCode::internal, "serialization error: invalid type: null, expected a string"), true},
      {"short array", "4321", answering(R"(["t","maha"])"),
       RestaurantError(ErrorCode::internal,
                       "serialization error: invalid length 2, expected struct HubApproval with 3 elements"),
       true},
  };
  // The wrong PIN was typed here: its typing run refuses it first.
  seams.approvals->typed["maha"] = "1234";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seams.hub->calls.clear();
    seams.hub->handler = c.handler;
    EXPECT_EQ(service.manager_approval_via_hub("maha", c.pin), std::unexpected(c.expected));
    EXPECT_EQ(seams.hub->calls.size(), c.hub_asked ? 1u : 0u);
    // Checked after every case, so a partly read answer such as token and user without a name
    // leaves nothing behind.
    EXPECT_EQ(kept("maha"), std::nullopt);
  }
}

}  // namespace
}  // namespace restaurant
