/*
 * Checks PINs through a till's session and then looks in its database at what each check left
 * behind: the answer, the counters, the audit rows and the stored hash. A wrong PIN typed at the
 * till counts against the user and against the device, while one from a paired caller counts
 * against that caller alone. Lockouts are moved along by the fake clock, so the order of clock
 * steps and PINs within a test matters. Later tests cover approvals, which also need a role, and
 * the sealing of a stored hash again after a right PIN.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/session/pin_typing.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/app/served_till.hpp"  // plain_config, which the till fixture uses
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/session_till.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;

// Shows up unchanged as the entity id of the caller's audit rows and as the key of its row in
// pin_remote_attempt.
constexpr CallerId kTerminal = "terminal:T-2";

// One audit row of the session's entities: type, entity, id, actor, detail.
using AuditRow = std::tuple<std::string, std::string, std::string, std::optional<std::string>, std::string>;

// Ordered by id, so rows come in the order they were written; the tests rely on that when they
// compare by position.
std::vector<AuditRow> pin_audit(const SessionTill& till) {
  return till.look().query<std::string, std::string, std::string, std::optional<std::string>, std::string>(
      "SELECT event_type, entity_type, entity_id, actor, detail_json FROM audit_event "
      "WHERE entity_type IN ('Cashier', 'Device', 'Branch Caller') ORDER BY id");
}

// A table name cannot be bound as a parameter, so it is put into the text; callers pass literals
// only. A count gives a row even for an empty table, which makes the dereference sound.
std::int64_t count_rows(const SessionTill& till, std::string_view table) {
  auto row = till.look().query_row<std::int64_t>(fmt::format("SELECT count(*) FROM {}", table));
  return std::get<0>(*row);
}

// A missing guard row and a count of zero both read as 0, so callers need not care whether the row
// exists yet.
std::int64_t device_failures(const SessionTill& till) {
  const auto row = till.look().query_row<std::int64_t>("SELECT failures FROM pin_device_guard WHERE id = 1");
  return row ? std::get<0>(*row) : 0;
}

// The user must exist, since the row is dereferenced unasked. An empty result means the cashier
// has no PIN hash.
std::optional<std::string> stored_hash(const SessionTill& till, std::string_view user) {
  return std::get<0>(
      *till.look().query_row<std::optional<std::string>>("SELECT pin_hash FROM cashier WHERE user = ?1", user));
}

// The ASSERT keeps error() from being called on a success, but it leaves only this helper: the
// calling test goes on after a failure.
void expect_error(const Result<Cashier>& got, CoreErrorKind kind, std::string_view message) {
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, kind) << got.error().message;
  EXPECT_EQ(got.error().message, message);
}

// Every test starts with two active cashiers: ana, whose PIN is 1234 and who is given no role, and
// boss, whose PIN is 90817 and who is a Restaurant Manager. Both are in the database before the
// till opens.
class PinVerifyTest : public ::testing::Test {
 protected:
  // Derived fixtures pass their options through here because the till is built from them and
  // cannot be given others later.
  explicit PinVerifyTest(SessionTillOptions options = {}) : till(options) {
    till.add_cashier("ana", "Ana Cruz", true, kPin1234Hash);
    till.add_cashier("boss", "Bo Boss", true, kPin90817Hash, R"(["Restaurant Manager"])");
    till.open();
  }

  // No caller means the PIN was typed at this till: failures go to pin_attempt and
  // pin_device_guard and are audited as cashier_unlock_failed.
  Result<Cashier> local(std::string_view user, std::string_view pin) {
    return till.session->verify_pin_for_caller(*till.app, user, pin, kUnlockFailedEvent, std::nullopt);
  }
  // With a caller, failures go to pin_remote_attempt instead and are audited as
  // cashier_pin_check_failed.
  Result<Cashier> remote(std::string_view user, std::string_view pin) {
    return till.session->verify_pin_for_caller(*till.app, user, pin, kPinCheckFailedEvent, kTerminal);
  }

  SessionTill till;
};

TEST_F(PinVerifyTest, RefusalsBeforeThePinIsCheckedCountNothing) {
  till.add_cashier("gone", "Gone Away", false, kPin1234Hash);
  till.add_cashier("nopin", "No Pin", true, std::nullopt);
  till.add_cashier("badpin", "Bad Pin", true, "pbkdf2_sha256$0$c2FsdA==$c2FsdA==");
  std::string wide_user;
  // The limit is 140 characters, not bytes: this name passes it and fails only at the lookup, as
  // "Unknown cashier", while 141 plain letters are "Invalid cashier".
  for (int i = 0; i < 140; ++i) wide_user += "\xC3\xA9";  // 140 characters, 280 bytes
  // The first seven cases fail on the form of the input, before any lookup: empty, too long, a
  // control character (one of them two bytes long in UTF-8) or a byte that is not UTF-8. The
  // literal with \x01 is split because the "a" after it would otherwise be read as part of the
  // escape. An inactive cashier answers just like an unknown one, and a hash that cannot be used
  // answers like a missing PIN.
  const struct {
    std::string user;
    std::string pin;
    CoreErrorKind kind;
    std::string_view message;
  } cases[] = {
      {"", "1234", CoreErrorKind::validation, "Choose a cashier"},
      {std::string(141, 'a'), "1234", CoreErrorKind::validation, "Invalid cashier"},
      {"an\x01"
       "a",
       "1234", CoreErrorKind::validation, "Invalid cashier"},
      {"ana\xC2\x85", "1234", CoreErrorKind::validation, "Invalid cashier"},
      {"ana\xFF", "1234", CoreErrorKind::validation, "Invalid cashier"},
      {"ana", "", CoreErrorKind::validation, "Enter your PIN"},
      {"ana", std::string(33, '1'), CoreErrorKind::validation, "PIN is too long"},
      {wide_user, "1234", CoreErrorKind::auth, "Unknown cashier"},
      {"nobody", "1234", CoreErrorKind::auth, "Unknown cashier"},
      {"gone", "1234", CoreErrorKind::auth, "Unknown cashier"},
      {"nopin", "1234", CoreErrorKind::auth, "No PIN is set for this cashier; set one in tovira erp"},
      {"badpin", "1234", CoreErrorKind::auth, "No PIN is set for this cashier; set one in tovira erp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.pin);
    expect_error(local(c.user, c.pin), c.kind, c.message);
    expect_error(remote(c.user, c.pin), c.kind, c.message);
  }
  EXPECT_EQ(count_rows(till, "pin_attempt"), 0);
  EXPECT_EQ(count_rows(till, "pin_remote_attempt"), 0);
  EXPECT_EQ(count_rows(till, "pin_device_guard"), 0);
  EXPECT_TRUE(pin_audit(till).empty());

  // A 32-byte PIN is checked: wrong, and counted.
  expect_error(local("ana", std::string(32, '1')), CoreErrorKind::auth, "Wrong PIN");
  EXPECT_EQ(count_rows(till, "pin_attempt"), 1);
}

// The wrong PIN that reaches the limit of five is itself answered with the lockout, so only four
// answers say "Wrong PIN".
TEST_F(PinVerifyTest, FiveWrongPinsLockTheUserEvenForTheRightPinAndAcrossARestart) {
  for (int i = 0; i < 4; ++i) expect_error(local("ana", "9999"), CoreErrorKind::auth, "Wrong PIN");
  expect_error(local("ana", "9999"), CoreErrorKind::validation, "Too many attempts, try again in 60 s");

  const std::vector<AuditRow> audit = pin_audit(till);
  // Five failures and one lockout. The fifth failure already says locked_out, and the lockout row
  // follows it and names the event that led to it.
  ASSERT_EQ(audit.size(), 6u);
  EXPECT_EQ(audit[0], AuditRow("cashier_unlock_failed", "Cashier", "ana", "ana", R"({"locked_out":false})"));
  EXPECT_EQ(audit[4], AuditRow("cashier_unlock_failed", "Cashier", "ana", "ana", R"({"locked_out":true})"));
  EXPECT_EQ(audit[5], AuditRow("cashier_pin_locked_out", "Cashier", "ana", "ana",
                               R"({"after":"cashier_unlock_failed","lockouts":1,"seconds":60})"));

  // Locked: the right PIN is refused and counts nothing.
  till.clock->advance(20'500ms);
  // 20.5 s of the 60 have gone, which leaves 39.5 s; the wait is rounded up, so the message never
  // tells the user to come back too early.
  expect_error(local("ana", "1234"), CoreErrorKind::validation, "Too many attempts, try again in 40 s");
  EXPECT_EQ(pin_audit(till).size(), 6u);

  // A restart neither ends the lockout nor lets the new boot clock shorten it.
  till.clock->restart();
  till.open();
  expect_error(local("ana", "1234"), CoreErrorKind::validation, "Too many attempts, try again in 40 s");
  // Covers the 39.5 s still left after the restart. The lockout that follows is 120 s because the
  // count of lockouts outlives both the wait and the restart.
  till.clock->advance(40s);

  // The next lockout in a row is twice as long.
  for (int i = 0; i < 4; ++i) expect_error(local("ana", "9999"), CoreErrorKind::auth, "Wrong PIN");
  expect_error(local("ana", "9999"), CoreErrorKind::validation, "Too many attempts, try again in 120 s");
  till.clock->advance(120s);

  // The right PIN after the lockout deletes the user's row: the next lockout
  // is the first again.
  ASSERT_TRUE(local("ana", "1234").has_value());
  EXPECT_EQ(count_rows(till, "pin_attempt"), 0);
  for (int i = 0; i < 4; ++i) expect_error(local("ana", "9999"), CoreErrorKind::auth, "Wrong PIN");
  expect_error(local("ana", "9999"), CoreErrorKind::validation, "Too many attempts, try again in 60 s");
}

// Five users with four wrong PINs each make twenty, while each user stays one short of a lockout
// of their own. Only the device's total can therefore cause the refusal at the twentieth. The
// tries are 10 s apart, so the count also has to hold over more than three minutes.
TEST_F(PinVerifyTest, TwentyWrongPinsAcrossUsersLockTheDevice) {
  const std::vector<std::string> users = {"u1", "u2", "u3", "u4", "u5"};
  for (const std::string& user : users) till.add_cashier(user, user, true, kPin1234Hash);
  int wrong = 0;
  for (const std::string& user : users) {
    for (int i = 0; i < 4; ++i) {
      till.clock->advance(10s);
      const Result<Cashier> got = local(user, "0000");
      if (++wrong < 20)
        expect_error(got, CoreErrorKind::auth, "Wrong PIN");
      else
        expect_error(got, CoreErrorKind::validation, "Too many attempts, try again in 60 s");
    }
  }
  // u5's own count is at four: the failure row still tells of the lockout.
  const std::vector<AuditRow> audit = pin_audit(till);
  ASSERT_GE(audit.size(), 2u);
  EXPECT_EQ(audit[audit.size() - 2],
            AuditRow("cashier_unlock_failed", "Cashier", "u5", "u5", R"({"locked_out":true})"));
  // The entity is the device's single guard row, id 1. The user in the detail is merely the one
  // whose PIN came last, not the one who is locked.
  EXPECT_EQ(audit.back(), AuditRow("device_pin_locked_out", "Device", "1", "u5",
                                   R"({"after":"cashier_unlock_failed","lockouts":1,"seconds":60,"user":"u5"})"));
  // Every PIN on the device waits, even another cashier's right one.
  expect_error(local("ana", "1234"), CoreErrorKind::validation, "Too many attempts, try again in 60 s");
  till.clock->advance(60s);
  EXPECT_TRUE(local("ana", "1234").has_value());
}

// Paired callers have a limit of their own, also five wrong PINs. Because it is kept apart from
// the till's counters, a caller that guesses at the manager's PIN cannot shut the manager out at
// the till.
TEST_F(PinVerifyTest, APairedCallerLocksItselfOutButNotTheManager) {
  for (int i = 0; i < 4; ++i) expect_error(remote("boss", "1111"), CoreErrorKind::auth, "Wrong PIN");
  expect_error(remote("boss", "1111"), CoreErrorKind::validation,
               "Too many wrong PINs from this device, try again in 60 s");
  const std::vector<AuditRow> audit = pin_audit(till);
  ASSERT_EQ(audit.size(), 6u);
  EXPECT_EQ(audit[4], AuditRow("cashier_pin_check_failed", "Cashier", "boss", "boss",
                               R"({"caller":"terminal:T-2","locked_out":true})"));
  // This row has no actor: what is locked is the caller, and the user tried last is only named in
  // the detail.
  EXPECT_EQ(audit[5], AuditRow("remote_pin_locked_out", "Branch Caller", "terminal:T-2", std::nullopt,
                               R"({"lockouts":1,"seconds":60,"user":"boss"})"));
  EXPECT_EQ(count_rows(till, "pin_attempt"), 0);
  EXPECT_EQ(count_rows(till, "pin_device_guard"), 0);

  // The manager still signs in here, while the caller stays refused.
  EXPECT_TRUE(local("boss", "90817").has_value());
  expect_error(remote("boss", "90817"), CoreErrorKind::validation,
               "Too many wrong PINs from this device, try again in 60 s");

  // A right PIN once the lockout is over starts the failures again but keeps
  // the lockouts, so the caller's next lockout is longer.
  till.clock->advance(60s);
  // The first lockout has just run out, so the right PIN is checked again. It is needed here to
  // show what a success does to the caller's row.
  EXPECT_TRUE(remote("boss", "90817").has_value());
  const auto row = till.look().query_row<std::int64_t, std::int64_t>(
      "SELECT failures, lockouts FROM pin_remote_attempt WHERE caller = ?1", kTerminal);
  EXPECT_EQ(row, std::make_tuple(std::int64_t{0}, std::int64_t{1}));
  for (int i = 0; i < 4; ++i) expect_error(remote("boss", "1111"), CoreErrorKind::auth, "Wrong PIN");
  expect_error(remote("boss", "1111"), CoreErrorKind::validation,
               "Too many wrong PINs from this device, try again in 120 s");

  // With the user locked here too, the caller's lock is the one told.
  for (int i = 0; i < 5; ++i) std::ignore = local("ana", "9999");
  expect_error(local("ana", "1234"), CoreErrorKind::validation, "Too many attempts, try again in 60 s");
  expect_error(remote("ana", "1234"), CoreErrorKind::validation,
               "Too many wrong PINs from this device, try again in 120 s");
}

// The hash is well formed but sealed under a key the till does not hold, so a right PIN cannot be
// told from a wrong one. Both get the same answer, and neither is counted or audited, since nobody
// is known to have typed a wrong PIN.
TEST_F(PinVerifyTest, AHashUnderAnotherKeyCannotBeCheckedAndAsksForTheCashiersAgain) {
  const PinKey other(std::vector<unsigned char>(32, 0x5A));
  till.add_cashier("sealed", "Sealed", true, *pin_seal_digest(kPin1234Hash, other));
  // Two cursors, so the check below can show that only the cashiers' one is dropped and that the
  // items keep their place in the sync.
  till.look().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('cashier', 'c-9'), ('item', 'i-3')");

  for (std::string_view pin : {"1234", "9999"}) {
    expect_error(local("sealed", pin), CoreErrorKind::auth,
                 "This till cannot check PINs until it syncs with the server; connect it to the internet");
  }
  EXPECT_EQ(till.look().query<std::string>("SELECT doctype FROM sync_cursor"),
            std::vector<std::tuple<std::string>>{{"item"}});
  EXPECT_EQ(count_rows(till, "pin_attempt"), 0);
  EXPECT_TRUE(pin_audit(till).empty());
}

// The trigger makes the audit insert fail. The counters are written in the same transaction, so
// they are rolled back with it, and the answer is the database error instead of "Wrong PIN". This
// holds for the till's own counters and for a caller's.
TEST_F(PinVerifyTest, AFailedWrongPinTransactionLeavesNoCounterAndNoAuditRow) {
  till.look().execute_batch(
      "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_event BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  expect_error(local("ana", "9999"), CoreErrorKind::database, "database error: audit refused");
  expect_error(remote("ana", "9999"), CoreErrorKind::database, "database error: audit refused");
  EXPECT_EQ(count_rows(till, "pin_attempt"), 0);
  EXPECT_EQ(count_rows(till, "pin_device_guard"), 0);
  EXPECT_EQ(count_rows(till, "pin_remote_attempt"), 0);
}

TEST_F(PinVerifyTest, TheApproverMustHoldAnAcceptedRole) {
  const std::vector<std::string> managers = {"Restaurant Manager", "Owner"};
  const std::vector<std::string> owners = {"Owner"};

  // The user name is trimmed, as the spaces show, and holding one of the accepted roles is enough:
  // boss is no Owner.
  const Result<StaffEntry> approved = till.session->verify_approver_pin(*till.app, " boss ", "90817", managers);
  ASSERT_TRUE(approved.has_value()) << approved.error().message;
  EXPECT_EQ(*approved, (StaffEntry{"boss", "Bo Boss", true}));

  const Result<StaffEntry> refused = till.session->verify_approver_pin(*till.app, "boss", "90817", owners);
  ASSERT_FALSE(refused.has_value());
  // The PIN was right, so this is not counted as a wrong PIN; the message gives the full name, not
  // the user id.
  EXPECT_EQ(refused.error(), CoreError::auth("Bo Boss may not approve this"));

  const Result<StaffEntry> wrong = till.session->verify_approver_pin(*till.app, "boss", "1111", managers);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), CoreError::auth("Wrong PIN"));

  // The roles in the detail are those that were accepted for the request, not those the cashier
  // holds. Each of the three calls leaves exactly one row.
  EXPECT_EQ(pin_audit(till),
            (std::vector<AuditRow>{
                {"cashier_pin_verified", "Cashier", "boss", "boss", R"({"roles":["Restaurant Manager","Owner"]})"},
                {"cashier_pin_role_missing", "Cashier", "boss", "boss", R"({"roles":["Owner"]})"},
                {"cashier_pin_check_failed", "Cashier", "boss", "boss", R"({"locked_out":false})"},
            }));
}

TEST_F(PinVerifyTest, AnApprovalConfirmsTheTypedPinAndGivesTheRunsChargeBack) {
  // Four of the five digits: they do not match yet, so the answer is false, and the device is
  // charged one failure as soon as the typing begins.
  ASSERT_EQ(till.session->pin_check(*till.app, "boss", "9081"), false);
  ASSERT_EQ(device_failures(till), 1);
  const std::vector<std::string> managers = {"Restaurant Manager"};
  // The full PIN begins with the typed "9081", so that step was the way to a right PIN and not a
  // wrong guess. The run's row goes, and its charge is taken back from the user and from the
  // device, whose count falls from 1 to 0.
  ASSERT_TRUE(till.session->verify_approver_pin(*till.app, "boss", "90817", managers));
  Connection db = till.look();
  EXPECT_EQ(read_setting(db, typing_run_key("boss")).value(), std::nullopt);
  EXPECT_EQ(count_rows(till, "pin_attempt"), 0);
  EXPECT_EQ(device_failures(till), 0);
}

// The device locks at ten wrong PINs, so a user's and the device's lockouts
// can begin with the same PIN at different lengths.
class PinVerifyTenPinDeviceTest : public PinVerifyTest {
 protected:
  // Ten is two users' worth of five wrong PINs. The 900 s window is longer than the three minutes
  // the test lets pass, so no failure drops out of the count on the way.
  PinVerifyTenPinDeviceTest()
      : PinVerifyTest(SessionTillOptions{.device_pin_cap = DevicePinCap{.window = 900s, .max_wrong_pins = 10}}) {}

  // Wrong PINs for the user, the last one's answer given.
  Result<Cashier> wrong_pins(std::string_view user, int count) {
    for (int i = 1; i < count; ++i) expect_error(local(user, "0000"), CoreErrorKind::auth, "Wrong PIN");
    return local(user, "0000");
  }
};

TEST_F(PinVerifyTenPinDeviceTest, TheLongerOfTheUsersAndTheDevicesLockoutIsTold) {
  till.add_cashier("cy", "Cy", true, kPin1234Hash);
  till.add_cashier("di", "Di", true, kPin1234Hash);
  expect_error(wrong_pins("ana", 5), CoreErrorKind::validation, "Too many attempts, try again in 60 s");
  till.clock->advance(60s);

  // ana's second lockout (120 s) begins with the device's first (60 s).
  expect_error(wrong_pins("ana", 5), CoreErrorKind::validation, "Too many attempts, try again in 120 s");
  expect_error(local("ana", "1234"), CoreErrorKind::validation, "Too many attempts, try again in 120 s");
  expect_error(local("boss", "90817"), CoreErrorKind::validation, "Too many attempts, try again in 60 s");
  // Long enough to end both waits. The device's count starts again after its lockout, so the ten
  // failures of cy and di together are what lock it a second time.
  till.clock->advance(120s);

  // di's first lockout (60 s) begins with the device's second (120 s).
  expect_error(wrong_pins("cy", 5), CoreErrorKind::validation, "Too many attempts, try again in 60 s");
  expect_error(wrong_pins("di", 5), CoreErrorKind::validation, "Too many attempts, try again in 120 s");
  expect_error(local("di", "1234"), CoreErrorKind::validation, "Too many attempts, try again in 120 s");
  const std::vector<AuditRow> audit = pin_audit(till);
  ASSERT_GE(audit.size(), 3u);
  // One PIN can begin two lockouts. The failure comes first, then the user's lockout, then the
  // device's, each lockout with its own number and length.
  EXPECT_EQ(std::vector<AuditRow>(audit.end() - 3, audit.end()),
            (std::vector<AuditRow>{
                {"cashier_unlock_failed", "Cashier", "di", "di", R"({"locked_out":true})"},
                {"cashier_pin_locked_out", "Cashier", "di", "di",
                 R"({"after":"cashier_unlock_failed","lockouts":1,"seconds":60})"},
                {"device_pin_locked_out", "Device", "1", "di",
                 R"({"after":"cashier_unlock_failed","lockouts":2,"seconds":120,"user":"di"})"},
            }));
}

// Fixes the target at 1000 iterations, so the tests can tell a hash that is too cheap from one
// that is good enough.
class PinRehashTest : public PinVerifyTest {
 protected:
  PinRehashTest()
      : PinVerifyTest(SessionTillOptions{.hardening = {.mode = PinHardening::Mode::fixed, .fixed_iterations = 1000}}) {}
};

TEST_F(PinRehashTest, ARightPinSealsAPlainHashOnceAndKeepsItsSource) {
  // Put in after the opening, which seals the stored hashes itself.
  till.add_cashier("cara", "Cara", true, kPin1234Hash);
  ASSERT_TRUE(local("cara", "1234").has_value());

  const std::optional<std::string> sealed = stored_hash(till, "cara");
  ASSERT_TRUE(sealed);
  const std::optional<PinHash> parsed = parse_pin_hash(*sealed);
  ASSERT_TRUE(parsed && std::holds_alternative<SealedPinHash>(*parsed)) << *sealed;
  EXPECT_EQ(std::get<SealedPinHash>(*parsed).iterations, 1000u);
  const auto source =
      till.look().query_row<std::optional<std::string>>("SELECT pin_source FROM cashier WHERE user = 'cara'");
  ASSERT_TRUE(source);
  // The source is the digest, under the till's key, of the plain hash that was replaced. The
  // sealed text differs from what was put in, so this is what still ties the row to it.
  EXPECT_EQ(std::get<0>(*source), pin_source_digest(*till.session->pin_key(*till.app), kPin1234Hash));

  // The sealed hash checks the same PIN and is not made again.
  ASSERT_TRUE(local("cara", "1234").has_value());
  EXPECT_EQ(stored_hash(till, "cara"), sealed);
  expect_error(local("cara", "4321"), CoreErrorKind::auth, "Wrong PIN");
}

// A right PIN replaces a sealed hash only if it has fewer iterations than the target: 500 becomes
// 1000, while 1000 stays. The hash with 2000 stays too, so a dear one is never made cheaper.
TEST_F(PinRehashTest, AHashSealedHereIsMadeAgainOnlyBelowTheTargetCount) {
  const PinKey key = *till.session->pin_key(*till.app);
  const struct {
    const char* user;
    std::uint32_t iterations;
    bool made_again;
  } cases[] = {{"cheaper", 500, true}, {"at_target", 1000, false}, {"dearer", 2000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // Sealed under the till's own key, so the count is the only thing that could cause a new hash.
    const std::string sealed = new_sealed_pin_hash("1234", key, c.iterations);
    till.add_cashier(c.user, c.user, true, sealed);
    // A marker that any write to the source would overwrite.
    till.look().execute("UPDATE cashier SET pin_source = 'from-the-server' WHERE user = ?1", c.user);
    ASSERT_TRUE(local(c.user, "1234").has_value());

    const std::optional<std::string> after = stored_hash(till, c.user);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after != sealed, c.made_again);
    const std::optional<PinHash> parsed = parse_pin_hash(*after);
    ASSERT_TRUE(parsed && std::holds_alternative<SealedPinHash>(*parsed));
    EXPECT_EQ(std::get<SealedPinHash>(*parsed).iterations, c.made_again ? 1000u : c.iterations);
    EXPECT_EQ(std::get<SealedPinHash>(*parsed).key_id, key.id());
    // A sealed hash was never the server's text: its source stays.
    EXPECT_EQ(
        till.look().query_row<std::optional<std::string>>("SELECT pin_source FROM cashier WHERE user = ?1", c.user),
        std::make_tuple(std::optional<std::string>("from-the-server")));
  }
}

TEST_F(PinRehashTest, AFailedStoreOfTheNewHashOnlyWarns) {
  till.add_cashier("cara", "Cara", true, kPin1234Hash);
  // Fires only when pin_hash itself is updated, so the other writes of a successful check still go
  // through.
  till.look().execute_batch(
      "CREATE TRIGGER refuse_hash BEFORE UPDATE OF pin_hash ON cashier BEGIN SELECT RAISE(ABORT, 'hash refused'); END");
  // Leaves a failure in pin_attempt. That the table is empty after the right PIN shows the counter
  // was cleared although the new hash could not be stored.
  expect_error(local("cara", "4321"), CoreErrorKind::auth, "Wrong PIN");

  // Started after the wrong PIN, so the lines searched below come from the successful check alone.
  const LogCapture logs;
  ASSERT_TRUE(local("cara", "1234").has_value());
  // The old plain hash is left as it was, so the cashier can still sign in with the same PIN.
  EXPECT_EQ(stored_hash(till, "cara"), std::string(kPin1234Hash));
  EXPECT_EQ(count_rows(till, "pin_attempt"), 0);
  const std::vector<std::string> lines = logs.lines();
  EXPECT_NE(std::ranges::find(lines, "warning could not store the PIN hashed again: database error: hash refused"),
            lines.end())
      << ::testing::PrintToString(lines);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("1234"), std::string::npos) << line;
    EXPECT_EQ(line.find("dG92aXJh"), std::string::npos) << line;  // the stored salt
  }
}

}  // namespace
}  // namespace pos::testing
