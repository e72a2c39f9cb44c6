/*
 * Drives the check of a PIN that is still being typed, its confirmation once complete, and the
 * main check that can use that confirmation, on a till whose clock the tests step by hand. A wrong
 * start of a PIN is charged as a failure and stored as a run; the confirmation step takes that run
 * and, if the full PIN proves right, leaves a short-lived confirmation for one later read.
 * Returned values tell half the story, so the tests also read back the cashier's counter, the
 * device-wide guard, the stored run and the audit rows. Nothing can be asked of the session before
 * open(), because app is null until then.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/repo/pin_attempt.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/session/pin_typing.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/session_till.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::kPin1234Hash;
using testing::kPin90817Hash;
using testing::SessionTill;
using TypingRun = ::pos::Run;

// "90817" belongs to maria, "1234" to ann.
class TypedPinCheck : public ::testing::Test {
 protected:
  // The options are there for a derived fixture that needs another device cap; the cashiers are
  // added before any test opens the till.
  explicit TypedPinCheck(testing::SessionTillOptions options = {}) : till(options) {
    till.add_cashier("maria", "Maria Haddad", true, kPin90817Hash);
    till.add_cashier("ann", "Ann Salem", true, kPin1234Hash);
  }

  // May be called twice in a test: app is replaced, and what is resolved at opening is resolved
  // again.
  void open() { app = till.open(); }

  // Three outcomes: true for the right PIN, false for a wrong one that was charged, and an error
  // for bad input, an unknown cashier or a lockout.
  Result<bool> check(std::string_view user, std::string_view pin) { return till.session->pin_check(*app, user, pin); }
  // Success does not mean the PIN was proved. Empty input and a PIN that does not match the run
  // also pass, so tests ask check_typed_pin afterwards whether a confirmation exists.
  Result<void> confirm(std::string_view user, std::string_view pin) {
    return till.session->confirm_typed_pin(*app, user, pin);
  }
  // No caller means a check at the till itself, an id means a paired caller; only the first uses a
  // confirmation up.
  Result<Cashier> main_check(std::string_view user, std::string_view pin, std::optional<CallerId> caller) {
    return till.session->verify_pin_for_caller(*app, user, pin, kPinCheckFailedEvent, caller);
  }

  // The stored run as it is, valid or not.
  std::optional<TypingRun> stored_run(std::string_view user) const {
    Connection db = till.look();
    const auto text = read_setting(db, typing_run_key(user)).value();
    // An absent setting means no run. A failed read or unreadable text throws from value()
    // instead, so it cannot pass for an absent run.
    if (!text) return std::nullopt;
    return read_json_text(*text, read_run).value();
  }
  // A missing row reads as 0, and so does a row reset by a lockout; has_attempt_row tells the two
  // apart.
  std::uint32_t failures(std::string_view user) const {
    Connection db = till.look();
    const auto row = read_pin_counter(db, PinCounterTable::user, user).value();
    return row ? row->failures : 0;
  }
  bool has_attempt_row(std::string_view user) const {
    Connection db = till.look();
    return read_pin_counter(db, PinCounterTable::user, user).value().has_value();
  }
  // One counter for the whole device: charges for maria and for ann add up here, while failures()
  // is per cashier.
  DeviceGuard guard() const {
    Connection db = till.look();
    return read_device_guard(db).value();
  }
  std::int64_t audit_rows(std::string_view event, std::string_view user) const {
    Connection db = till.look();
    // COUNT without GROUP BY gives one row even when nothing matches, so the result can be
    // dereferenced.
    return std::get<0>(*db.query_row<std::int64_t>(
        "SELECT COUNT(*) FROM audit_event WHERE event_type = ?1 AND entity_id = ?2", event, user));
  }

  // Declared before app, so the fixture lets go of app before the till is destroyed.
  SessionTill till;
  std::shared_ptr<PosApp> app;
};

TEST_F(TypedPinCheck, RefusesBadInputBeforeAnythingIsCounted) {
  open();
  const std::string digits = "A PIN is checked while typed at 4 to 5 digits";
  struct Case {
    std::string_view user;
    std::string_view pin;
    std::string_view message;
  };
  // The PIN is not trimmed, unlike the user: " 9081" has an allowed length of five and is refused
  // for its space. "908" and "908170" lie one digit outside each end of the range.
  const Case cases[] = {
      {"", "1234", "Choose who enters the PIN"},
      {" \t\u00a0", "1234", "Choose who enters the PIN"},
      {"maria", "908", digits},
      {"maria", "908170", digits},
      {"maria", "90a1", digits},
      {"maria", " 9081", digits},
      {"maria", "\u0669\u0660\u0668\u0661", digits},  // four Arabic-Indic digits
      {"maria", "", digits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pin));
    const Result<bool> answered = check(c.user, c.pin);
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error(), CoreError::validation(std::string(c.message)));
  }
  EXPECT_FALSE(has_attempt_row("maria"));
  EXPECT_EQ(audit_rows("cashier_pin_check_failed", "maria"), 0);
  // The confirmation step lets an empty user or PIN through untouched.
  EXPECT_TRUE(confirm("  ", "90817"));
  EXPECT_TRUE(confirm("maria", ""));
}

// Failures go 1, 1, 2: four digits open a run, five digits carry it on free of charge, and five
// digits again are no longer than the stored run, so they open a new one.
TEST_F(TypedPinCheck, ChargesEachRunOnceAndAgainForAStepOfTheSameLength) {
  open();
  // The user is trimmed before use, so the counter, the run and the audit row are all found under
  // "maria".
  ASSERT_EQ(check(" maria ", "9081"), false);
  EXPECT_EQ(failures("maria"), 1u);
  EXPECT_EQ(guard().counter.failures, 1u);
  EXPECT_EQ(audit_rows("cashier_pin_check_failed", "maria"), 1);
  const std::optional<TypingRun> first = stored_run("maria");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->len, 4u);
  EXPECT_EQ(first->kind, "hmac");
  ASSERT_TRUE(first->window);
  // The run keeps the guard's window_at as text, which ties its charge to the device window it was
  // counted in.
  EXPECT_EQ(first->window, format_utc_millis(*guard().window_at));

  till.clock->advance(2s);
  ASSERT_EQ(check("maria", "90818"), false);
  EXPECT_EQ(failures("maria"), 1u);
  EXPECT_EQ(audit_rows("cashier_pin_check_failed", "maria"), 1);
  const std::optional<TypingRun> second = stored_run("maria");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->len, 5u);
  // Going on keeps both start times, so typing further digits does not make a run younger.
  EXPECT_EQ(second->began_ms, first->began_ms);
  EXPECT_EQ(second->began_boot_ms, first->began_boot_ms);
  EXPECT_EQ(second->window, first->window);
  EXPECT_NE(second->salt, first->salt);

  // A digit deleted and typed again: the stored run is as long as the PIN.
  till.clock->advance(1s);
  ASSERT_EQ(check("maria", "90819"), false);
  EXPECT_EQ(failures("maria"), 2u);
  EXPECT_EQ(guard().counter.failures, 2u);
  EXPECT_EQ(audit_rows("cashier_pin_check_failed", "maria"), 2);
  EXPECT_EQ(stored_run("maria")->len, 5u);
  // The new charge starts a new run, three seconds after the first by the stepped clock.
  EXPECT_GT(stored_run("maria")->began_ms, first->began_ms);
}

TEST_F(TypedPinCheck, ARightPinGivesTheChargeBack) {
  open();
  // A run that goes on to the right PIN.
  ASSERT_EQ(check("maria", "9081"), false);
  // Longer than the stored run, so no second charge; the one charge is then given back, while its
  // audit row stays.
  ASSERT_EQ(check("maria", "90817"), true);
  EXPECT_FALSE(has_attempt_row("maria"));
  EXPECT_FALSE(stored_run("maria"));
  EXPECT_EQ(guard().counter.failures, 0u);
  EXPECT_EQ(audit_rows("cashier_pin_check_failed", "maria"), 1);

  // A right PIN charged as a run of its own.
  ASSERT_EQ(check("ann", "4321"), false);
  ASSERT_EQ(guard().counter.failures, 1u);
  ASSERT_EQ(check("ann", "1234"), true);
  EXPECT_FALSE(has_attempt_row("ann"));
  EXPECT_FALSE(stored_run("ann"));
  // The device went from 1 to 2 when "1234" was charged and back to 1 when it proved right. The
  // charge for "4321" still counts against the device, although ann's own row is gone.
  EXPECT_EQ(guard().counter.failures, 1u);
  // The charge comes before the PIN is judged, so the right PIN left an audit row too.
  EXPECT_EQ(audit_rows("cashier_pin_check_failed", "ann"), 2);
}

TEST_F(TypedPinCheck, ARunFifteenMinutesOldIsChargedAnew) {
  open();
  ASSERT_EQ(check("maria", "9081"), false);
  // Exactly fifteen minutes is already too old. A younger run would have carried the five digits
  // on without a charge.
  till.clock->advance(15min);
  ASSERT_EQ(check("maria", "90818"), false);
  EXPECT_EQ(failures("maria"), 2u);
  EXPECT_EQ(audit_rows("cashier_pin_check_failed", "maria"), 2);
  EXPECT_EQ(stored_run("maria")->len, 5u);
}

TEST_F(TypedPinCheck, TheFifthChargeInARowLocksTheCashierOut) {
  open();
  // All of the same length, so each is a charge of its own, and four leave maria one short of the
  // lock.
  for (const std::string_view pin : {"1111", "2222", "3333", "4444"}) ASSERT_EQ(check("maria", pin), false);
  const CoreError locked = CoreError::validation("Too many attempts, try again in 60 s");
  EXPECT_EQ(check("maria", "5555"), std::unexpected(locked));
  // Locked: refused before any charge, even the right PIN.
  till.clock->advance(1s);
  EXPECT_EQ(check("maria", "90817"), std::unexpected(CoreError::validation("Too many attempts, try again in 59 s")));
  Connection db = till.look();
  const auto row = read_pin_counter(db, PinCounterTable::user, "maria").value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->lockouts, 1u);
  // The lock turns the five failures into one lockout and starts the count again from 0. The
  // refused sixth try adds no audit row, so five remain.
  EXPECT_EQ(row->failures, 0u);
  EXPECT_EQ(audit_rows("cashier_pin_check_failed", "maria"), 5);
}

TEST_F(TypedPinCheck, AnUnknownDisabledOrPinlessCashierIsUnknownAndNothingCounts) {
  till.add_cashier("off", "Off Duty", false, kPin1234Hash);
  till.add_cashier("nopin", "No Pin", true, std::nullopt);
  till.add_cashier("junk", "Junk Hash", true, "pbkdf2_sha256$1000$not base64$x");
  // Sealed under a key this till does not hold.
  till.add_cashier("sealed", "Sealed Elsewhere", true,
                   "tovira_pin1$0badc0de$1000$c2FsdHNhbHQ=$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  open();
  const CoreError unknown = CoreError::auth("Unknown cashier");
  // A missing, disabled or PIN-less cashier and an unreadable hash share one error. A hash sealed
  // under another key has its own, because a sync can mend that.
  const std::pair<std::string_view, CoreError> cases[] = {
      {"nobody", unknown},
      {"off", unknown},
      {"nopin", unknown},
      {"junk", unknown},
      {"sealed",
       CoreError::auth("This till cannot check PINs until it syncs with the server; connect it to the internet")},
  };
  for (const auto& [user, error] : cases) {
    SCOPED_TRACE(user);
    // "1234" is the real PIN of "off", so that refusal comes from the disabled flag and not from a
    // mismatch.
    EXPECT_EQ(check(user, "1234"), std::unexpected(error));
    EXPECT_FALSE(has_attempt_row(user));
    EXPECT_FALSE(stored_run(user));
  }
  EXPECT_EQ(guard().counter.failures, 0u);
}

TEST_F(TypedPinCheck, WithoutACredentialStoreRunsArePbkdf2AndAnHmacRunDoesNotGoOn) {
  open();
  ASSERT_EQ(check("maria", "9081"), false);
  const TypingRun hmac = *stored_run("maria");
  ASSERT_EQ(hmac.kind, "hmac");

  testing::LogCapture logs;
  till.store->broken = true;
  open();  // the typing key is resolved again, and cannot be
  ASSERT_EQ(check("maria", "90818"), false);
  // Five digits after four would normally go on free of charge; the change of kind makes this a
  // new run, hence 2.
  EXPECT_EQ(failures("maria"), 2u);
  const TypingRun pbkdf2 = *stored_run("maria");
  EXPECT_EQ(pbkdf2.kind, "pbkdf2");
  EXPECT_EQ(pbkdf2.len, 5u);

  // Under the "pbkdf2" kind a right PIN is confirmed all the same.
  ASSERT_EQ(check("maria", "9081"), false);
  ASSERT_TRUE(confirm("maria", "90817"));
  EXPECT_FALSE(has_attempt_row("maria"));
  EXPECT_TRUE(till.session->check_typed_pin(*app, "maria", "90817", kPin90817Hash));

  const std::vector<std::string> lines = logs.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.find("no secret store for the PIN typing key: PBKDF2 instead") != std::string::npos;
  }));
  for (const std::string& line : lines) {
    for (const std::string_view secret : {std::string_view("90818"), std::string_view(pbkdf2.seal),
                                          std::string_view(pbkdf2.salt), std::string_view(hmac.seal)}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(TypedPinCheck, ALongerPinThatBeginsWithTheChargedDigitsIsConfirmedOnce) {
  open();
  ASSERT_EQ(check("maria", "9081"), false);
  ASSERT_EQ(guard().counter.failures, 1u);
  // "90817" begins with the charged "9081", so it is proved against the hash here and the charge
  // is given back. The user is trimmed in this step as well.
  ASSERT_TRUE(confirm(" maria", "90817"));
  EXPECT_FALSE(has_attempt_row("maria"));
  EXPECT_FALSE(stored_run("maria"));
  EXPECT_EQ(guard().counter.failures, 0u);
  EXPECT_EQ(audit_rows("cashier_pin_check_failed", "maria"), 1);

  EXPECT_TRUE(till.session->check_typed_pin(*app, "maria", "90817", kPin90817Hash));
  EXPECT_FALSE(till.session->check_typed_pin(*app, "maria", "90817", kPin90817Hash)) << "used up";
}

TEST_F(TypedPinCheck, AnotherCashiersChargeLeavesAConfirmationInPlace) {
  open();
  ASSERT_EQ(check("maria", "9081"), false);
  ASSERT_TRUE(confirm("maria", "90817"));
  // This writes ann's run and raises the shared device counter, yet maria's confirmation must
  // survive both.
  ASSERT_EQ(check("ann", "1111"), false);  // charged: a wrong PIN counted for ann
  EXPECT_EQ(failures("ann"), 1u);
  EXPECT_TRUE(till.session->check_typed_pin(*app, "maria", "90817", kPin90817Hash));
}

TEST_F(TypedPinCheck, AMatchedPinThatProvesWrongIsRefusedWithoutACount) {
  open();
  ASSERT_EQ(check("maria", "9081"), false);
  // "90818" matches the run by its first four digits but fails against the hash. The typing was
  // already charged, so failures stay at 1.
  EXPECT_EQ(confirm("maria", "90818"), std::unexpected(CoreError::auth("Wrong PIN")));
  EXPECT_EQ(failures("maria"), 1u);
  EXPECT_FALSE(stored_run("maria"));
  EXPECT_FALSE(till.session->check_typed_pin(*app, "maria", "90818", kPin90817Hash));
  Connection db = till.look();
  const auto row = db.query_row<std::string, std::string, std::string>(
      "SELECT entity_type, actor, detail_json FROM audit_event WHERE event_type = 'pin_typing_wrong'");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, std::make_tuple("Cashier", "maria", R"({"counted":"when the typing began"})"));

  // A PIN that does not match the run passes on to the main check, the run
  // taken all the same.
  ASSERT_EQ(check("maria", "1111"), false);
  // "22220" does not begin with "1111", so this success proves nothing and leaves no confirmation.
  // The count of 2 comes from the two typed runs alone.
  EXPECT_TRUE(confirm("maria", "22220"));
  EXPECT_FALSE(stored_run("maria"));
  EXPECT_FALSE(till.session->check_typed_pin(*app, "maria", "22220", kPin90817Hash));
  EXPECT_EQ(failures("maria"), 2u);
}

TEST_F(TypedPinCheck, AConfirmationVouchesForItsUserAndPinForUnderFiveSeconds) {
  open();
  struct Case {
    milliseconds age;
    std::string_view user;
    std::string_view pin;
    bool vouched;
  };
  // The age limit is exclusive: 4999 ms passes and 5000 ms does not. The other cases have age
  // zero, so user or PIN alone decides; " maria" fails because this read does not trim.
  const Case cases[] = {
      {4999ms, "maria", "90817", true}, {5000ms, "maria", "90817", false}, {0ms, "ann", "90817", false},
      {0ms, " maria", "90817", false},  {0ms, "maria", "90818", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.age.count()) + " " + std::string(c.user) + " " + std::string(c.pin));
    // Each confirmation gives its charge back, so five rounds do not add up to a lockout.
    ASSERT_EQ(check("maria", "9081"), false);
    ASSERT_TRUE(confirm("maria", "90817"));
    till.clock->advance(c.age);
    EXPECT_EQ(till.session->check_typed_pin(*app, c.user, c.pin, kPin90817Hash), c.vouched);
    // Asks for the very user and PIN confirmed, still in time in the last three cases, so false
    // shows that a mismatched read also drops the confirmation.
    EXPECT_FALSE(till.session->check_typed_pin(*app, "maria", "90817", kPin90817Hash)) << "gone after one read";
  }
}

TEST_F(TypedPinCheck, TheMainCheckTakesAConfirmationOnlyLocallyAndForTheHashItWasProvedAgainst) {
  open();
  // A hash pulled after the confirmation may hold another PIN.
  ASSERT_EQ(check("maria", "9081"), false);
  ASSERT_TRUE(confirm("maria", "90817"));
  // Adding the same user again swaps her hash. The confirmation was proved against the old one, so
  // "90817" is judged afresh and is wrong.
  till.add_cashier("maria", "Maria Haddad", true, kPin1234Hash);
  EXPECT_EQ(main_check("maria", "90817", std::nullopt), std::unexpected(CoreError::auth("Wrong PIN")));
  till.add_cashier("maria", "Maria Haddad", true, kPin90817Hash);

  // The hash unchanged: a local check uses the confirmation up, a paired
  // caller's check leaves it.
  for (const std::optional<CallerId> caller : {std::optional<CallerId>(), std::optional<CallerId>("terminal:T2")}) {
    SCOPED_TRACE(caller.value_or("local"));
    ASSERT_EQ(check("maria", "9081"), false);
    ASSERT_TRUE(confirm("maria", "90817"));
    EXPECT_TRUE(main_check("maria", "90817", caller));
    // Both callers get a yes above; the difference is what remains, nothing after the local check
    // and a usable confirmation after the paired one.
    EXPECT_EQ(till.session->check_typed_pin(*app, "maria", "90817", kPin90817Hash), caller.has_value());
  }
}

// With a cap of five the device locks before either cashier does: maria has one charge and ann
// four.
class TypedPinCheckSmallDeviceCap : public TypedPinCheck {
 protected:
  TypedPinCheckSmallDeviceCap()
      : TypedPinCheck({.device_pin_cap = DevicePinCap{.window = 900s, .max_wrong_pins = 5}}) {}
};

TEST_F(TypedPinCheckSmallDeviceCap, TheConfirmationStepRefusesWhileTheDeviceIsLocked) {
  open();
  ASSERT_EQ(check("maria", "9081"), false);
  const CoreError locked = CoreError::validation("Too many attempts, try again in 60 s");
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(main_check("ann", "0000", std::nullopt), std::unexpected(CoreError::auth("Wrong PIN")));
  ASSERT_EQ(main_check("ann", "0000", std::nullopt), std::unexpected(locked));  // the device's fifth

  Connection db = till.look();
  const std::optional<PinCounter> before = read_pin_counter(db, PinCounterTable::user, "maria").value();
  ASSERT_TRUE(before);
  // The PIN is right and matches maria's run, so only the device lock can refuse it. Her counter
  // must stay as it was, neither charged nor given back.
  EXPECT_EQ(confirm("maria", "90817"), std::unexpected(locked));
  EXPECT_EQ(read_pin_counter(db, PinCounterTable::user, "maria").value(), before);
  EXPECT_FALSE(till.session->check_typed_pin(*app, "maria", "90817", kPin90817Hash));
}

}  // namespace
}  // namespace pos
