/*
 * Exercises the life of a manager's approval on a till: a grant puts it in the app's store, a
 * later command redeems it, and recording its use writes an audit row or puts it back. The cached
 * profile decides which actions need approval and which roles may give it, so tests change that
 * text to change the rules. Most tests go through a fixture that holds an open till with a clock
 * moved by hand. Outcomes are checked on three sides: the returned result or error, what is left
 * in the store, and the audit rows read through a separate database connection.
 */
#include "pos-core/src/session/approvals.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/session_till.hpp"
#include "pos-core/tests/support/shift_fixture.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;
using A = ApprovalAction;
using Approvals = std::vector<Approval>;

// The actions left out matter as much as those listed: no_sale and settings need no approval under
// this policy, so a test that wants an action free of approval uses no_sale.
constexpr std::string_view kApprovals =
    R"("approvals":{"approver_roles":["Store Manager"],"required":["price_change","return","credit_sale"]})";

// event type, actor, detail
using StoreControlRow = std::tuple<std::string, std::string, std::string>;

// A till whose manager "mona" (PIN 1234) may approve and whose cashier "ana"
// (PIN 90817) may not, under a cached profile with the given members.
class ApprovalTill {
 public:
  // A failed ASSERT in cache_profile ends that helper and not this constructor, so the till is
  // opened even when the profile could not be saved. The failure is still reported.
  explicit ApprovalTill(std::string_view profile_members = kApprovals) {
    till.add_cashier("mona", "Mona Haddad", true, kPin1234Hash, R"(["Cashier","Store Manager"])");
    till.add_cashier("ana", "Ana Lima", true, kPin90817Hash, R"(["Cashier"])");
    cache_profile(profile_members);
    app = till.open();
  }

  // Can be called again on an open till to swap the profile, and the next policy check is expected
  // to follow the new text. Both saved forms are parsed from one string, so they cannot disagree.
  // It returns void because ASSERT_TRUE needs that.
  void cache_profile(std::string_view members) const {
    const std::string text = profile_text(members);
    Connection db = till.look();
    const auto saved = save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 40));
    ASSERT_TRUE(saved) << saved.error().text();
  }
  // Cashiers here have PINs, so grant_approval refuses with a locked error until someone has
  // signed in this way. Redeeming an approval needs no sign-in.
  void unlock(std::string_view user, std::string_view pin) const {
    const auto unlocked = till.session->unlock(*app, user, pin);
    ASSERT_TRUE(unlocked) << unlocked.error().text();
  }

  // An approval granted now, as a grant would store it.
  Approval granted(A action, std::optional<std::string> subject, std::string approver = "mona") const {
    // One clock reading serves both the approval's text and the store, so the two times cannot
    // drift apart. The grant goes straight into the store, with no PIN, role check or audit row,
    // which is how a test can hold an approval by a cashier who may not approve.
    const Instant now = till.clock->now();
    Approval approval{action, std::move(subject), std::move(approver), format_utc_millis(now)};
    app->granted_approvals().grant(approval, now);
    return approval;
  }
  // Looks without taking: an approval seen here can still be redeemed afterwards.
  bool still_granted(const Approval& approval) const {
    return !outstanding_approvals(*app, std::span(&approval, 1)).empty();
  }

  // The extra accepted actions come last here so that they can default to none, while
  // require_approval takes them before the given approval.
  Result<Approvals> require(A action, std::optional<std::string> subject, std::optional<Approval> given,
                            std::span<const A> also = {}) const {
    return require_approval(*app, action, subject, also, given);
  }
  // With no approver named, the signed-in cashier is the one who approves. With a PIN, the
  // approver has to be named.
  Result<Approval> grant(A action, std::optional<std::string_view> subject, std::optional<std::string_view> approver,
                         std::optional<std::string_view> pin) const {
    return grant_approval(*app, *till.session, action, subject, approver, pin);
  }

  // Rows come in insertion order, so back() is the newest one. Each call opens its own connection
  // and so sees what has been committed.
  std::vector<StoreControlRow> store_control() const {
    return till.look().query<std::string, std::string, std::string>(
        "SELECT event_type, actor, detail_json FROM audit_event WHERE entity_type = 'Store Control' ORDER BY id");
  }
  // The query has to give a row, since the result is dereferenced at once. An aggregate such as
  // COUNT(*) does so even on an empty table.
  std::int64_t count(std::string_view sql) const { return std::get<0>(*till.look().query_row<std::int64_t>(sql)); }

  SessionTill till;
  // Declared after the till, so it is destroyed first and this hold on the app ends before the
  // till goes away.
  std::shared_ptr<PosApp> app;
};

// Role names are compared exactly, and an account that is disabled or unknown is refused whatever
// roles it holds.
TEST(CheckApproverRole, AnEnabledCashierHoldingARoleExactly) {
  ApprovalTill t;
  // Holds the right role but is disabled, so the refusal can come from nothing but the enabled
  // flag. The message then uses the user id, not "Gone Manager".
  t.till.add_cashier("gone", "Gone Manager", false, kPin1234Hash, R"(["Store Manager"])");
  // A display name of blanks counts as no name, so the refusal falls back to the user id "plain".
  t.till.add_cashier("plain", "  ", true, std::nullopt, R"(["Cashier"])");
  const std::vector<std::string> roles{"Owner", "Store Manager"};
  // An empty third value means the check passes. "store manager" differs from mona's role in
  // letter case alone, and an empty list of roles lets nobody approve.
  const std::tuple<std::string, std::vector<std::string>, std::optional<std::string>> cases[] = {
      {"mona", roles, std::nullopt},
      {"mona", {"store manager"}, "Mona Haddad may not approve this"},
      {"mona", {}, "Mona Haddad may not approve this"},
      {"ana", roles, "Ana Lima may not approve this"},
      {"plain", roles, "plain may not approve this"},
      {"gone", roles, "gone may not approve this"},
      {"nobody", roles, "nobody may not approve this"},
  };
  for (const auto& [user, allowed, refusal] : cases) {
    SCOPED_TRACE(user);
    const auto checked = check_approver_role(*t.app, user, allowed);
    if (!refusal) {
      EXPECT_TRUE(checked) << checked.error().text();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), CoreError::auth(*refusal));
    }
  }
}

TEST(RequireApproval, RedeemsAFreshMatchingGrantOnce) {
  ApprovalTill t;
  const Approval approval = t.granted(A::price_change, "ITEM-1");
  // 100 ms short of 600 s. The next test refuses an approval exactly 600 s old, so the two
  // together fix the edge: 599.9 s passes, 600 s does not.
  t.till.clock->advance(599'900ms);
  const auto redeemed = t.require(A::price_change, "ITEM-1", approval);
  ASSERT_TRUE(redeemed) << redeemed.error().text();
  EXPECT_EQ(*redeemed, Approvals{approval});
  // The first call took the grant out of the store, so the same approval presented again is
  // refused as if none had been given. The error names the action and subject, joined by "@".
  EXPECT_EQ(t.require(A::price_change, "ITEM-1", approval).error(), CoreError::permission("price_change@ITEM-1"));
}

TEST(RequireApproval, RefusesWhatNoGrantCovers) {
  ApprovalTill t;
  // Read once, so that "600 s old" is exactly 600 s by the till's clock, which stands still during
  // the test.
  const auto now = t.till.clock->now();
  struct Case {
    const char* name;
    Approval given;
    A action;
    std::optional<std::string> subject;
    std::string refusal;
  };
  // Each case spoils one thing, either the date, the subject or the action, and is otherwise good.
  // Where the command has no subject, the refusal is the bare action, "return", without an "@".
  const std::vector<Case> cases{
      {"600 s old",
       {A::price_change, "OLD", "mona", format_utc_millis(now - 600s)},
       A::price_change,
       "OLD",
       "price_change@OLD"},
      {"dated ahead",
       {A::price_change, "AHEAD", "mona", format_utc_millis(now + 1s)},
       A::price_change,
       "AHEAD",
       "price_change@AHEAD"},
      {"subject absent",
       {A::price_change, std::nullopt, "mona", format_utc_millis(now)},
       A::price_change,
       "X",
       "price_change@X"},
      {"subject given", {A::return_, "INV-1", "mona", format_utc_millis(now)}, A::return_, std::nullopt, "return"},
      {"another action",
       {A::credit_sale, "C-1", "mona", format_utc_millis(now)},
       A::price_change,
       "C-1",
       "price_change@C-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The approval is put in the store as it stands, so the refusal comes from comparing it with
    // the command and not from its being absent there.
    t.app->granted_approvals().grant(c.given, now);
    const auto refused = t.require(c.action, c.subject, c.given);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CoreError::permission(c.refusal));
  }
  // Refused before the store was asked: the current ones are still there.
  EXPECT_TRUE(t.still_granted(cases[2].given));
  // The indices follow the order of the list: 2 is "subject absent" and 4 is "another action". A
  // case added before them would shift both.
  EXPECT_TRUE(t.still_granted(cases[4].given));
  // Presenting no approval at all gives the same kind of error as presenting a wrong one.
  EXPECT_EQ(t.require(A::price_change, "none", std::nullopt).error(), CoreError::permission("price_change@none"));
}

TEST(RequireApproval, AlsoAcceptedActionsCount) {
  ApprovalTill t;
  const Approval credit = t.granted(A::credit_sale, "C-1");
  const std::array also{A::credit_sale};
  // The same subject is not enough: a credit_sale approval does not cover a return by itself. This
  // refusal must leave the grant in place, because the next call redeems it.
  EXPECT_EQ(t.require(A::return_, "C-1", credit).error(), CoreError::permission("return@C-1"));
  const auto redeemed = t.require(A::return_, "C-1", credit, also);
  ASSERT_TRUE(redeemed) << redeemed.error().text();
  EXPECT_EQ(*redeemed, Approvals{credit});
}

// Success with an empty list means that nothing was needed, while success with one entry means
// that a grant was used up. Callers can tell the two apart by the size.
TEST(RequireApproval, AnActionNotRequiredNeedsNothingAndLeavesTheGrant) {
  ApprovalTill t;
  const Approval drawer = t.granted(A::no_sale, std::nullopt);
  // Run without and with an approval, since one handed over needlessly must not be spent.
  for (const auto& given : {std::optional<Approval>(), std::optional<Approval>(drawer)}) {
    const auto checked = t.require(A::no_sale, std::nullopt, given);
    ASSERT_TRUE(checked) << checked.error().text();
    EXPECT_EQ(*checked, Approvals{});
  }
  EXPECT_TRUE(t.still_granted(drawer));
}

TEST(RequireApproval, TheHouseAccountDefaultWithoutAnApprovalsSection) {
  // Credit is enabled but there is no approvals section, the one combination here in which
  // credit_over_limit needs approval without being listed.
  ApprovalTill t(R"("credit":{"enabled":true})");
  t.till.add_cashier("owner", "Owner", true, std::nullopt, R"(["Tovira POS Manager"])");
  const Approval by_mona = t.granted(A::credit_over_limit, "C-1");
  const Approval by_owner = t.granted(A::credit_over_limit, "C-1", "owner");

  // Mona's roles do not include the built-in one: her approval is used up.
  EXPECT_EQ(t.require(A::credit_over_limit, "C-1", by_mona).error(), CoreError::permission("credit_over_limit@C-1"));
  // Unlike a wrong subject or date, an approver without the role costs the grant: the approval is
  // taken from the store before the role is judged.
  EXPECT_FALSE(t.still_granted(by_mona));
  const auto redeemed = t.require(A::credit_over_limit, "C-1", by_owner);
  ASSERT_TRUE(redeemed) << redeemed.error().text();
  EXPECT_EQ(*redeemed, Approvals{by_owner});
  // The default covers going over the credit limit and does not extend to price changes.
  EXPECT_EQ(t.require(A::price_change, "I", std::nullopt).value(), Approvals{});

  // With an approvals section, even an empty one, nothing is required.
  t.cache_profile(R"("credit":{"enabled":true},"approvals":{})");
  EXPECT_EQ(t.require(A::credit_over_limit, "C-1", std::nullopt).value(), Approvals{});
  // An empty section reads as a policy equal to a default-constructed one, which requires nothing
  // and names no roles.
  EXPECT_EQ(load_approval_policy(*t.app).value(), ApprovalPolicy{});
}

TEST(RequireApproval, AnUnreadableProfileConsumesNothing) {
  ApprovalTill t;
  const Approval approval = t.granted(A::price_change, "ITEM-1");
  // A lone brace is not valid JSON, so the policy cannot be read although the row is still there.
  t.till.look().execute("UPDATE profile_cache SET bootstrap_json = '{' WHERE id = 1");
  // Both calls run, in this order, before the loop body starts. The check after the loop therefore
  // shows that neither of them spent the grant.
  for (const auto& failed :
       {t.require(A::price_change, "ITEM-1", approval), redeem_approvals(*t.app, std::span(&approval, 1))}) {
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
    EXPECT_TRUE(failed.error().message.starts_with("cached POS Profile is unreadable: ")) << failed.error().text();
  }
  EXPECT_TRUE(t.still_granted(approval));
}

TEST(RedeemApprovals, KeepsThoseWhoseApproverStillMayApprove) {
  ApprovalTill t;
  const Approval by_mona = t.granted(A::price_change, "I-1");
  // The fixture's direct grant allows this, although ana holds no approving role.
  const Approval by_ana = t.granted(A::price_change, "I-2", "ana");
  // Never put in the store. Its approver and time are good, so what is missing is the grant
  // itself.
  const Approval unknown{A::price_change, "I-3", "mona", by_mona.at};
  // The good approval comes last, so the two that are dropped before it must not stop the rest
  // from being looked at.
  const auto redeemed = redeem_approvals(*t.app, Approvals{by_ana, unknown, by_mona});
  ASSERT_TRUE(redeemed) << redeemed.error().text();
  EXPECT_EQ(*redeemed, Approvals{by_mona});
  // Dropped from the result, yet spent all the same.
  EXPECT_FALSE(t.still_granted(by_ana));
}

TEST(RedeemApprovals, ARoleCheckThatCannotBeMadeKeepsTheGrants) {
  ApprovalTill t;
  const Approval first = t.granted(A::price_change, "I-1");
  const Approval second = t.granted(A::return_, "I-2");
  // Without the table the approver's roles cannot be looked up, which is a database failure and
  // not a refusal. Spending the grants here would make the manager approve again for a fault of
  // the till.
  t.till.look().execute("ALTER TABLE cashier RENAME TO cashier_away");
  const auto redeemed = redeem_approvals(*t.app, Approvals{first, second});
  ASSERT_FALSE(redeemed);
  EXPECT_EQ(redeemed.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(t.still_granted(first));
  EXPECT_TRUE(t.still_granted(second));
}

TEST(RedeemApprovals, OfTwoThreadsPresentingOneApprovalExactlyOneWins) {
  ApprovalTill t;
  const Approval approval = t.granted(A::price_change, "ITEM-1");
  // Each thread waits until both have arrived, so that the two redemptions run as close together
  // as possible.
  std::latch start(2);
  std::atomic<int> won = 0;
  std::atomic<int> refused = 0;
  {
    // The threads are joined when the vector goes out of scope, so both counters are final once
    // the block ends.
    std::vector<std::jthread> commands;
    for (int i = 0; i < 2; ++i) {
      commands.emplace_back([&] {
        start.arrive_and_wait();
        const auto checked = t.require(A::price_change, "ITEM-1", approval);
        // The size is checked because an empty success would mean that no approval was required,
        // which is not a win. Any other outcome adds to neither counter and fails the test.
        if (checked && checked->size() == 1) ++won;
        if (!checked && checked.error() == CoreError::permission("price_change@ITEM-1")) ++refused;
      });
    }
  }
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, 1);
}

TEST(RecordApprovalsUsed, WritesTheUsedAndGivesTheOthersBack) {
  ApprovalTill t;
  // Gives the device a user of its own, so that the expected rows also show that this user is not
  // named as the actor while PIN sign-in is in force.
  t.till.look().execute("UPDATE device_profile SET erp_user = 'till@example'");
  const Approval first = t.granted(A::price_change, "I-1");
  // Without a subject, to show that the audit detail then holds a JSON null.
  const Approval second = t.granted(A::price_change, std::nullopt);
  const Approvals both = redeem_approvals(*t.app, Approvals{first, second}).value();
  ASSERT_EQ(both, (Approvals{first, second}));

  // Locked: each approver stands for their own approval.
  ASSERT_TRUE(record_approvals_used(*t.app, *t.till.session, both, std::span(&first, 1)));
  // Redeemed together with the first but not listed as used, so it goes back to the store and can
  // be presented again.
  EXPECT_TRUE(t.still_granted(second));
  EXPECT_FALSE(t.still_granted(first));

  t.unlock("ana", "90817");
  // Takes the returned approval out once more, as a command would before recording it.
  const Approvals again = take_granted_approvals(*t.app, Approvals{second});
  ASSERT_EQ(again, Approvals{second});
  // Without a list of used ones, all the approvals passed in count as used.
  ASSERT_TRUE(record_approvals_used(*t.app, *t.till.session, again, std::nullopt));
  EXPECT_FALSE(t.still_granted(second));

  const std::string at = first.at;
  // The actor depends on who is signed in: mona for the first row, written while the till was
  // locked, and ana for the second. The approver is mona in both. The clock has not moved, so one
  // time fits both rows.
  EXPECT_EQ(
      t.store_control(),
      (std::vector<StoreControlRow>{
          {"approval_used", "mona",
           R"({"action":"price_change","subject":"I-1","approver":"mona","given_at":")" + at + R"(","shift":null})"},
          {"approval_used", "ana",
           R"({"action":"price_change","subject":null,"approver":"mona","given_at":")" + at + R"(","shift":null})"},
      }));
}

TEST(RecordApprovalsUsed, WithoutPinSignInTheDevicesUserActsAndAFailedRowIsReported) {
  SessionTill till;  // no cashier has a PIN: PIN sign-in is not in force
  auto app = till.open();
  till.look().execute("UPDATE device_profile SET erp_user = 'till@example'");
  const Instant now = till.clock->now();
  // Built by hand and not put in the store: recording a use writes its row whether or not the
  // grant was ever there.
  const Approval approval{A::settings, std::nullopt, "mona", format_utc_millis(now)};
  ASSERT_TRUE(record_approvals_used(*app, *till.session, Approvals{approval}, std::nullopt));
  EXPECT_EQ(std::get<0>(*till.look().query_row<std::string>(
                "SELECT actor FROM audit_event WHERE entity_type = 'Store Control'")),
            "till@example");

  // Of two approvals whose second row is refused, the first row stays and the
  // failure is reported.
  till.look().execute("DELETE FROM audit_event");
  // SQLite runs this before each insert and aborts those whose detail carries subject I-2. The
  // first approval's row goes in and the second fails, and the text given to RAISE becomes the
  // error message.
  till.look().execute(
      "CREATE TRIGGER no_audit BEFORE INSERT ON audit_event WHEN NEW.detail_json LIKE '%\"subject\":\"I-2\"%' "
      "BEGIN SELECT RAISE(ABORT, 'audit full'); END");
  const Approvals two{{A::settings, "I-1", "mona", format_utc_millis(now)},
                      {A::settings, "I-2", "mona", format_utc_millis(now)}};
  const auto failed = record_approvals_used(*app, *till.session, two, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CoreError::database("database error: audit full"));
  EXPECT_EQ(till.look().query<std::string>("SELECT json_extract(detail_json, '$.subject') FROM audit_event "
                                           "WHERE event_type = 'approval_used'"),
            std::vector<std::tuple<std::string>>{{"I-1"}});
}

TEST(GrantApproval, TheSubjectIsTrimmedAndAtMost500Characters) {
  ApprovalTill t;
  t.unlock("mona", "1234");
  std::string longest;
  // The letter takes two bytes in UTF-8, so the longest subject is 1000 bytes but 500 characters.
  // A limit counted in bytes would refuse it.
  for (int i = 0; i < 500; ++i) longest += "é";
  // With its two outer blanks the text is 502 characters, so it passes only if it is trimmed
  // before it is measured.
  const auto granted = t.grant(A::price_change, " " + longest + " ", std::nullopt, std::nullopt);
  ASSERT_TRUE(granted) << granted.error().text();
  EXPECT_EQ(granted->subject, longest);

  const auto too_long = t.grant(A::price_change, longest + "x", std::nullopt, std::nullopt);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), CoreError::validation("The approval's subject is too long"));
  // The single row belongs to the first grant: a subject that is too long is turned down before
  // anything is audited.
  EXPECT_EQ(t.store_control().size(), 1U);

  // A subject of blanks becomes no subject, and an empty PIN counts as none, so mona still
  // approves as the signed-in cashier. An approval can be granted even for an action the policy
  // does not require.
  const auto blank = t.grant(A::no_sale, "   ", std::nullopt, "");
  ASSERT_TRUE(blank) << blank.error().text();
  EXPECT_EQ(blank->subject, std::nullopt);
}

TEST(GrantApproval, ASignedInApproverGrantsWithoutAPin) {
  ApprovalTill t;
  t.unlock("mona", "1234");
  // The blanks around the name are trimmed before it is compared with the signed-in user.
  const auto granted = t.grant(A::price_change, "ITEM-1", " mona ", std::nullopt);
  ASSERT_TRUE(granted) << granted.error().text();
  const std::string at = format_utc_millis(t.till.clock->now());
  EXPECT_EQ(*granted, (Approval{A::price_change, "ITEM-1", "mona", at}));

  // Naming somebody else calls for that person's PIN. The refusal is audited under the name that
  // was asked for, with mona as the one at the till.
  const auto refused = t.grant(A::price_change, "ITEM-1", "sami", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::validation("Choose a manager and enter the PIN"));

  EXPECT_EQ(t.store_control(),
            (std::vector<StoreControlRow>{
                {"approval_granted", "mona",
                 R"({"action":"price_change","subject":"ITEM-1","approver":"mona","self":true,"at_till":"mona",)"
                 R"("shift":null})"},
                {"approval_refused", "sami",
                 R"({"action":"price_change","subject":"ITEM-1","user":"sami","error":"validation",)"
                 R"("at_till":"mona","shift":null})"},
            }));
  // Ties both halves together: what grant_approval returns is exactly what the store will redeem.
  EXPECT_EQ(t.require(A::price_change, "ITEM-1", *granted).value(), Approvals{*granted});
}

TEST(GrantApproval, TheDevicesOwnUserNeverGrantsWithoutAPin) {
  SessionTill till;
  // Enabled and holding the approving role, so the refusal below cannot be put down to the role.
  // Nobody has a PIN here, so the till is not locked and the device's user is the one acting.
  till.add_cashier("till@example", "Front Till", true, std::nullopt, R"(["Store Manager"])");
  auto app = till.open();
  till.look().execute("UPDATE device_profile SET erp_user = 'till@example'");
  const auto refused = grant_approval(*app, *till.session, A::settings, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::validation("Choose a manager and enter the PIN"));
  const auto rows = till.look().query<std::string, std::string>(
      "SELECT actor, detail_json FROM audit_event WHERE entity_type = 'Store Control'");
  EXPECT_EQ(rows,
            (std::vector<std::tuple<std::string, std::string>>{
                {"till@example", R"({"action":"settings","subject":null,"user":"till@example","error":"validation",)"
                                 R"("at_till":"till@example","shift":null})"}}));
}

TEST(GrantApproval, WithAPinTheRoleIsCheckedBeforeThePin) {
  ApprovalTill t;
  t.unlock("ana", "90817");
  Connection db = t.till.look();
  // With a shift open, the audit details carry its id where other tests have null.
  seed_shift(db, {.local_id = "shift-9"});
  // Wrong PINs counted for users and for the device.
  const std::string_view pin_rows =
      "SELECT (SELECT COUNT(*) FROM pin_attempt) + (SELECT COALESCE(SUM(failures), 0) FROM pin_device_guard)";

  struct Case {
    std::optional<std::string_view> approver;
    std::string_view pin;
    CoreError refusal;
    std::string_view user;
  };
  // The first two PINs are wrong as well, yet the error speaks of the role, so the role was judged
  // first. The third gives a good PIN but no approver, and is then audited under the signed-in
  // user, ana.
  const Case cases[] = {
      {"ana", "0000", CoreError::auth("Ana Lima may not approve this"), "ana"},
      {"nobody", "0000", CoreError::auth("nobody may not approve this"), "nobody"},
      {std::nullopt, "1234", CoreError::validation("Choose a manager and enter the PIN"), "ana"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    const auto refused = t.grant(A::return_, "INV-1", c.approver, c.pin);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.refusal);
    // No wrong PIN may be counted here, or someone without the role could use up the attempts.
    EXPECT_EQ(t.count(pin_rows), 0);
    const auto [event, actor, detail] = t.store_control().back();
    EXPECT_EQ(event, "approval_refused");
    EXPECT_EQ(actor, c.user);
    EXPECT_EQ(detail, R"({"action":"return","subject":"INV-1","user":")" + std::string(c.user) + R"(","error":")" +
                          std::string(kind_name(c.refusal.kind)) + R"(","at_till":"ana","shift":"shift-9"})");
  }

  // The manager's wrong PIN is counted.
  EXPECT_EQ(t.grant(A::return_, "INV-1", "mona", "9999").error(), CoreError::auth("Wrong PIN"));
  // One row for mona in pin_attempt plus one failure for the device make 2.
  EXPECT_EQ(t.count(pin_rows), 2);
  EXPECT_EQ(std::get<2>(t.store_control().back()),
            R"({"action":"return","subject":"INV-1","user":"mona","error":"auth","at_till":"ana","shift":"shift-9"})");

  // One wrong PIN does not block the manager: the right one is accepted straight after.
  const auto granted = t.grant(A::return_, "INV-1", "mona", "1234");
  ASSERT_TRUE(granted) << granted.error().text();
  EXPECT_EQ(granted->approver, "mona");
  EXPECT_EQ(t.store_control().back(),
            (StoreControlRow{"approval_granted", "mona",
                             R"({"action":"return","subject":"INV-1","approver":"mona","self":false,"at_till":"ana",)"
                             R"("shift":"shift-9"})"}));
}

TEST(GrantApproval, FailsWithoutAuditWhenLockedAndGrantsNothingWhenTheAuditFails) {
  ApprovalTill t;
  // The PIN and the role are both good, so the lock alone refuses this, and it leaves no audit
  // row.
  EXPECT_EQ(t.grant(A::no_sale, std::nullopt, "mona", "1234").error(),
            CoreError::locked("The till is locked. Enter your PIN to continue."));
  EXPECT_EQ(t.store_control().size(), 0U);

  t.unlock("mona", "1234");
  t.till.look().execute("UPDATE profile_cache SET bootstrap_json = '{' WHERE id = 1");
  // A policy that cannot be read stops the grant, but unlike the locked case the attempt is
  // audited, with "database" as its error.
  EXPECT_EQ(t.grant(A::no_sale, std::nullopt, std::nullopt, std::nullopt).error().kind, CoreErrorKind::database);
  EXPECT_TRUE(std::get<2>(t.store_control().back()).find(R"("error":"database")") != std::string::npos);
  // Puts a readable profile back, so that the next failure can come from the audit alone.
  t.cache_profile(kApprovals);

  t.till.look().execute(
      "CREATE TRIGGER no_store_control BEFORE INSERT ON audit_event WHEN NEW.entity_type = 'Store Control' "
      "BEGIN SELECT RAISE(ABORT, 'audit full'); END");
  const auto failed = t.grant(A::no_sale, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CoreError::database("database error: audit full"));
  // The clock has not moved, so this is the very approval that would be in the store had it been
  // granted before its audit row was written.
  EXPECT_FALSE(t.still_granted({A::no_sale, std::nullopt, "mona", format_utc_millis(t.till.clock->now())}));
}

}  // namespace
}  // namespace pos::testing
