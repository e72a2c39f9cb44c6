/*
 * Drives a Session through unlocking, locking, idle locking and rechecks after staff changes. A
 * till is in one of three states: signed in, locked (PINs in force, nobody signed in) or open (no
 * PINs in force). Tests compare the session's own answer with the views sent to the listener and
 * with the Cashier rows in audit_event. Staff changes go straight into the database, so the
 * session acts on them only when a recheck or an unlock reads them. Time comes from a clock the
 * tests move by hand.
 */
#include "pos-core/src/session/session.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/session_till.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// event type, entity id, actor, detail
using AuditRow = std::tuple<std::string, std::string, std::string, std::string>;

// Ordering by id gives the rows in the order they were written. The detail is compared as exact
// JSON text, so key order and spacing matter.
std::vector<AuditRow> cashier_audit(const SessionTill& till) {
  return till.look().query<std::string, std::string, std::string, std::string>(
      "SELECT event_type, entity_id, actor, detail_json FROM audit_event WHERE entity_type = 'Cashier' ORDER BY id");
}

// Writes the whole app_settings record, not just the limit, so the other settings get the values
// given here.
void set_auto_lock(const SessionTill& till, std::uint32_t minutes) {
  Connection db = till.look();
  const auto put = put_setting(db, "app_settings",
                               R"({"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,)"
                               R"("syncIntervalSeconds":30,"autoLockMinutes":)" +
                                   std::to_string(minutes) + "}",
                               at(8, 0));
  // A failed ASSERT returns from this helper only; the calling test carries on with the failure
  // recorded.
  ASSERT_TRUE(put) << put.error().text();
}

SessionUser signed_in(std::string user) { return {.user = std::move(user), .pins_in_force = true}; }
// Locked and open both have no user; pins_in_force alone tells them apart.
const SessionUser kLocked{.user = std::nullopt, .pins_in_force = true};
const SessionUser kOpen{.user = std::nullopt, .pins_in_force = false};

// A till whose cashiers "ana" (PIN 1234) and "bo" (PIN 90817) both unlock it.
struct TwoCashiers {
  // The cashiers go in before open(), so the till starts locked. Added afterwards, their PINs
  // would not count until a recheck or an unlock.
  explicit TwoCashiers(SessionTillOptions options = {}) : till(options) {
    till.add_cashier("ana", "Ana Lima", true, kPin1234Hash, R"(["Cashier"])");
    till.add_cashier("bo", "Bo Rask", true, kPin90817Hash, R"(["Cashier","Restaurant Manager"])");
    app = till.open();
  }
  // Reads till.session on each call, so it stays right after a test opens the till again.
  Session& session() const { return *till.session; }
  void unlock(std::string_view user, std::string_view pin) const {
    const auto unlocked = session().unlock(*app, user, pin);
    ASSERT_TRUE(unlocked) << unlocked.error().text();
  }

  SessionTill till;
  std::shared_ptr<PosApp> app;
};

TEST(Session, OpensLockedWhenACashierHasAPinAndRefusesUntilUnlocked) {
  TwoCashiers t;
  EXPECT_EQ(t.session().current_session_user(), kLocked);
  const auto refused = t.session().require_unlocked(*t.app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::locked("The till is locked. Enter your PIN to continue."));

  t.unlock("ana", "1234");
  EXPECT_EQ(t.session().current_session_user(), signed_in("ana"));
  const auto unlocked = t.session().require_unlocked(*t.app);
  ASSERT_TRUE(unlocked);
  // The success value names who is signed in, which on an open till is nobody.
  EXPECT_EQ(*unlocked, std::optional<std::string>("ana"));
  ASSERT_FALSE(t.till.listener->sessions().empty());
  EXPECT_EQ(t.till.listener->sessions().back(),
            (SessionCashier{.staff = StaffEntry{"ana", "Ana Lima", true}, .pins_in_force = true, .locked = false}));

  // The session lives in memory only.
  t.app = t.till.open();
  EXPECT_EQ(t.session().current_session_user(), kLocked);
}

TEST(Session, AnOpenTillAnswersNoUserAndUnlockPutsPinsInForce) {
  SessionTill till;
  // A cashier without a PIN puts no PINs in force, so commands pass with no user.
  till.add_cashier("ana", "Ana Lima", true, std::nullopt);
  auto app = till.open();
  EXPECT_EQ(till.session->current_session_user(), kOpen);
  const auto open = till.session->require_unlocked(*app);
  ASSERT_TRUE(open);
  EXPECT_EQ(*open, std::nullopt);
  // Locking has no effect here: with no PIN to enter, nobody could unlock the till again.
  till.session->lock(*app);
  EXPECT_EQ(till.session->current_session_user(), kOpen);

  // A PIN arrived with staff data not yet re-checked: unlocking still works.
  till.add_cashier("ana", "Ana Lima", true, kPin1234Hash);
  ASSERT_TRUE(till.session->unlock(*app, "ana", "1234"));
  EXPECT_EQ(till.session->current_session_user(), signed_in("ana"));
  // The single row is the unlock; locking the open till left none.
  EXPECT_EQ(cashier_audit(till).size(), 1U);
}

// Both the session and the audit row carry the trimmed name. Unlocking again as the same user
// still writes a row, with that user as the previous one.
TEST(Session, UnlockTrimsTheUserAndRecordsWhoWasSignedInBefore) {
  TwoCashiers t;
  t.unlock("  ana \t", "1234");
  EXPECT_EQ(t.session().current_session_user(), signed_in("ana"));
  t.unlock("bo", "90817");
  t.unlock("bo", "90817");
  EXPECT_EQ(cashier_audit(t.till), (std::vector<AuditRow>{
                                       {"cashier_unlocked", "ana", "ana", R"({"previous":null})"},
                                       {"cashier_unlocked", "bo", "bo", R"({"previous":"ana"})"},
                                       {"cashier_unlocked", "bo", "bo", R"({"previous":"bo"})"},
                                   }));
}

TEST(Session, AWrongPinLeavesTheSessionAsItWas) {
  TwoCashiers t;
  t.unlock("ana", "1234");
  // Counted before the attempt, to show that a refusal publishes nothing.
  const auto published = t.till.listener->sessions().size();

  const auto refused = t.session().unlock(*t.app, "bo", "1111");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::auth("Wrong PIN"));
  EXPECT_EQ(t.session().current_session_user(), signed_in("ana"));
  EXPECT_EQ(t.till.listener->sessions().size(), published);
  const auto rows = cashier_audit(t.till);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(std::get<0>(rows[1]), "cashier_unlock_failed");
  // The failed attempt is filed under the user who was tried, not under ana, who stays signed in.
  EXPECT_EQ(std::get<1>(rows[1]), "bo");
}

TEST(Session, LockSignsOutAndAuditsOnlyWhenSomeoneWasSignedIn) {
  TwoCashiers t;
  t.unlock("ana", "1234");
  t.session().lock(*t.app);
  EXPECT_EQ(t.session().current_session_user(), kLocked);
  // The second lock finds nobody signed in, so it must not add a row.
  t.session().lock(*t.app);
  EXPECT_EQ(cashier_audit(t.till), (std::vector<AuditRow>{
                                       {"cashier_unlocked", "ana", "ana", R"({"previous":null})"},
                                       {"cashier_locked", "ana", "ana", R"({"reason":"manual"})"},
                                   }));
  EXPECT_EQ(t.till.listener->sessions().back(),
            (SessionCashier{.staff = std::nullopt, .pins_in_force = true, .locked = true}));
}

TEST(Session, IdleLockCountsFromTheLastActingCommand) {
  struct Case {
    std::uint32_t minutes;
    bool acting_command_at_4_min;
    bool signed_out_at_5_min;
  };
  // A limit of 0 turns idle locking off. With 5 and no acting command, 4 + 1 = 5 minutes reach the
  // limit, which is inclusive, and ana is signed out. With an acting command at 4 minutes the
  // count restarts, so only 1 minute has passed at the second check.
  for (const Case c : {Case{0, false, false}, Case{5, false, true}, Case{5, true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.minutes << " minutes, acting " << c.acting_command_at_4_min);
    TwoCashiers t;
    set_auto_lock(t.till, c.minutes);
    t.unlock("ana", "1234");

    t.till.clock->advance(4min);
    // The flag says whether the command counts as activity; with false the lock is still checked,
    // but the idle count runs on.
    ASSERT_TRUE(t.session().require_unlocked(*t.app, c.acting_command_at_4_min));
    t.session().lock_if_idle(*t.app);
    EXPECT_EQ(t.session().current_session_user(), signed_in("ana"));

    t.till.clock->advance(1min);
    t.session().lock_if_idle(*t.app);
    EXPECT_EQ(t.session().current_session_user(), c.signed_out_at_5_min ? kLocked : signed_in("ana"));
    const auto rows = cashier_audit(t.till);
    // For cases that stay signed in, the last row is still the unlock, so the comparison has to be
    // false.
    EXPECT_EQ(rows.back() == AuditRow("cashier_locked", "ana", "ana", R"({"reason":"idle","minutes":5})"),
              c.signed_out_at_5_min);
    EXPECT_EQ(t.till.listener->sessions().back().locked, c.signed_out_at_5_min);
  }

  // Without a stored limit the till never locks for idleness.
  TwoCashiers t;
  t.unlock("ana", "1234");
  t.till.clock->advance(24h);
  t.session().lock_if_idle(*t.app);
  EXPECT_EQ(t.session().current_session_user(), signed_in("ana"));
}

TEST(Session, IdleLockAfterTheWallClockWasChanged) {
  struct Case {
    const char* name;
    bool boot_flag;
    std::chrono::milliseconds wall_moved;
    std::chrono::milliseconds passed;  // on both clocks
    bool signed_out;
  };
  // The limit is 5 minutes. Set back an hour, the wall clock counts -60 + 5 = -55 and ana stays;
  // with the boot clock counting too, its 5 minutes lock the till. Set on an hour with no time
  // passed, the wall clock counts 60 against 0 on the boot clock, and 60 decides.
  const Case cases[] = {
      {"set back, wall clock only", false, -1h, 5min, false},
      {"set back, boot clock counts", true, -1h, 5min, true},
      // The larger of the two counts: the wall clock alone has moved on.
      {"set an hour on, boot clock counts", true, 1h, 0min, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoCashiers t(SessionTillOptions{.idle_lock_on_boot_clock = c.boot_flag});
    set_auto_lock(t.till, 5);
    t.unlock("ana", "1234");
    // Moves the wall clock alone, whereas advance() moves both, which is how the two counts come
    // apart.
    t.till.clock->move_wall(c.wall_moved);
    t.till.clock->advance(c.passed);
    t.session().lock_if_idle(*t.app);
    EXPECT_EQ(t.session().current_session_user(), c.signed_out ? kLocked : signed_in("ana"));
  }
}

TEST(Session, RecheckFollowsTheStaffData) {
  // Signed in as ana, then the staff data changes as given.
  struct Case {
    const char* name;
    std::optional<std::string_view> ana_hash;
    bool ana_enabled;
    std::optional<std::string_view> bo_hash;
    SessionUser after;
    std::vector<AuditRow> audit_after_unlock;
  };
  const AuditRow removed{"cashier_locked", "ana", "ana", R"({"reason":"cashier_removed"})"};
  // Ana stays signed in only while she is enabled and has a usable PIN. If she drops out while bo
  // still has one, the till locks and records why. If no usable PIN is left, the till opens
  // instead, without an audit row. A hash that is present but unusable counts as no PIN.
  const std::vector<Case> cases{
      {"still valid", kPin1234Hash, true, kPin90817Hash, signed_in("ana"), {}},
      {"disabled", kPin1234Hash, false, kPin90817Hash, kLocked, {removed}},
      {"PIN removed", std::nullopt, true, kPin90817Hash, kLocked, {removed}},
      {"PIN no longer usable", "pbkdf2_sha256$0$x$y", true, kPin90817Hash, kLocked, {removed}},
      {"last PIN removed", std::nullopt, true, std::nullopt, kOpen, {}},
      {"last cashier disabled", kPin1234Hash, false, std::nullopt, kOpen, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoCashiers t;
    t.unlock("ana", "1234");
    // Adding a user who already exists replaces the stored data, which is how the change reaches
    // the table.
    t.till.add_cashier("ana", "Ana Lima", c.ana_enabled, c.ana_hash);
    t.till.add_cashier("bo", "Bo Rask", true, c.bo_hash);

    ASSERT_TRUE(t.session().recheck_cashier(*t.app));
    EXPECT_EQ(t.session().current_session_user(), c.after);
    auto rows = cashier_audit(t.till);
    // Drops the row from ana's unlock, leaving what the recheck wrote.
    rows.erase(rows.begin());
    EXPECT_EQ(rows, c.audit_after_unlock);
    // Commands are refused in the locked state alone; an open till lets them through without a
    // user.
    EXPECT_EQ(t.session().require_unlocked(*t.app).has_value(), c.after != kLocked);
    EXPECT_EQ(t.till.listener->sessions().back().locked, c.after == kLocked);
  }
}

// A till opened with no cashiers is open, and the first PIN found by a recheck locks it. Nobody
// was signed in, so there is no sign-out to audit.
TEST(Session, RecheckLocksAnOpenTillWhenAPinAppears) {
  SessionTill till;
  auto app = till.open();
  EXPECT_EQ(till.session->current_session_user(), kOpen);
  till.add_cashier("ana", "Ana Lima", true, kPin1234Hash);
  ASSERT_TRUE(till.session->recheck_cashier(*app));
  EXPECT_EQ(till.session->current_session_user(), kLocked);
  EXPECT_FALSE(till.session->require_unlocked(*app));
  EXPECT_TRUE(cashier_audit(till).empty());
}

TEST(Session, AFailedRecheckChangesNothing) {
  TwoCashiers t;
  t.unlock("ana", "1234");
  // Renaming the table makes the staff query fail. The error has to reach the caller: taken as "no
  // cashiers", it would leave the till open without a PIN.
  t.till.look().execute("ALTER TABLE cashier RENAME TO cashier_elsewhere");
  const auto failed = t.session().recheck_cashier(*t.app);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CoreError::database("database error: no such table: cashier"));
  EXPECT_EQ(t.session().current_session_user(), signed_in("ana"));
}

TEST(Session, TheListenerHearsOnlyOfViewsThatChanged) {
  TwoCashiers t;
  t.session().publish_status(*t.app);
  t.session().publish_status(*t.app);
  t.session().lock(*t.app);  // nobody signed in: the view stays
  // Two status calls and a lock that changes nothing add up to one view, because a view equal to
  // the last one sent is dropped.
  EXPECT_EQ(t.till.listener->sessions(),
            (std::vector<SessionCashier>{{.staff = std::nullopt, .pins_in_force = true, .locked = true}}));

  t.unlock("ana", "1234");
  t.session().publish_status(*t.app);
  EXPECT_EQ(t.till.listener->sessions().size(), 2U);
}

TEST(Session, CashierRolesOfEnabledCashiersOnly) {
  TwoCashiers t;
  t.till.add_cashier("cy", "Cy Moor", false, kPin1234Hash, R"(["Restaurant Manager"])");
  // A disabled cashier and an unknown name both give an empty list without an error, so a caller
  // cannot tell them apart. The name is trimmed before the lookup.
  const std::vector<std::tuple<std::string_view, std::vector<std::string>>> cases{
      {"bo", {"Cashier", "Restaurant Manager"}},
      {" bo ", {"Cashier", "Restaurant Manager"}},
      {"cy", {}},
      {"nobody", {}},
  };
  for (const auto& [user, roles] : cases) {
    SCOPED_TRACE(user);
    const auto found = t.session().cashier_roles(*t.app, user);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, roles);
  }
}

TEST(Session, ActingUserIsTheGivenUserElseTheDevicesErpUser) {
  SessionTill till;
  auto app = till.open();
  // A given user wins over the stored one. A stored name made of blanks counts as unset, but any
  // other is returned as it stands, leading space included.
  const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>>
      cases{
          // given user, stored erp_user, answer
          {"ana", "till@example", "ana"},
          {std::nullopt, std::nullopt, std::nullopt},
          {std::nullopt, "   ", std::nullopt},
          {std::nullopt, " till@example", " till@example"},
      };
  for (const auto& [given, erp_user, answer] : cases) {
    // An empty optional is stored as NULL, which covers the profile without a user.
    till.look().execute("UPDATE device_profile SET erp_user = ?1", erp_user);
    const auto acting = till.session->acting_user_name(*app, given);
    ASSERT_TRUE(acting) << acting.error().text();
    EXPECT_EQ(*acting, answer);
  }
}

TEST(Session, AnAuditRowThatCannotBeWrittenOnlyLogs) {
  TwoCashiers t;
  t.unlock("ana", "1234");
  // Installed after the unlock, so that the unlock's own audit row still gets written and only the
  // lock's is refused.
  t.till.look().execute(
      "CREATE TRIGGER no_audit BEFORE INSERT ON audit_event BEGIN SELECT RAISE(ABORT, 'audit full'); END");
  const LogCapture log;
  t.session().lock(*t.app);
  // The lock takes effect and is published even though its audit row failed; a full audit table
  // must not keep a till unlocked.
  EXPECT_EQ(t.session().current_session_user(), kLocked);
  EXPECT_TRUE(t.till.listener->sessions().back().locked);
  bool logged = false;
  for (const auto& line : log.lines())
    logged |= line == "warning could not record cashier_locked: database error: audit full";
  EXPECT_TRUE(logged) << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace pos::testing
