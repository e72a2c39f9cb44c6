// PINs checked while they are typed: each typing run is charged one wrong PIN
// before it is answered and given back when the PIN proves right, and a PIN
// entered in full that begins with a run's digits is checked against the run
// so that the main check after it needs no second derivation.

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/pin_attempt.hpp"
#include "pos-core/src/session/pin_typing.hpp"
#include "pos-core/src/session/session.hpp"

namespace pos {
namespace {

// Digits a PIN may have while it is still being typed.
constexpr std::size_t kTypedPinMin = 4;
constexpr std::size_t kTypedPinMax = 5;

// A confirmation vouches for this many whole seconds of age at most.
constexpr std::int64_t kConfirmationMaxAgeSecs = 4;

// Never a PIN: the charge of a typing run is a main check bound to fail.
constexpr std::string_view kNeverAPin = "-";

// Both bounds are inclusive: "1234" and "12345" pass, while "123", "123456" and "12a4" do not.
bool is_typed_pin(std::string_view pin) {
  return pin.size() >= kTypedPinMin && pin.size() <= kTypedPinMax && std::ranges::all_of(pin, is_ascii_digit);
}

TypingRunSeal seal_of(const Run& run) { return {.len = run.len, .salt = run.salt, .kind = run.kind, .seal = run.seal}; }

// A confirmation keeps no seal kind, so check_typed_pin works it out again from the key. That
// holds because typing_key resolves once per Session: a key present when the seal was made is
// still present when it is compared.
std::string_view seal_kind(std::optional<std::span<const unsigned char>> typing_key) {
  return typing_key ? kRunSealHmac : kRunSealPbkdf2;
}

}  // namespace

// Only reads the lock and charges nothing. A lock still running comes back as the lockout error
// with its seconds left; success means the PIN may be checked.
Result<void> Session::typed_pin_lock_status(PosApp& app, std::string_view user) {
  const ClockReading now = boot_clock_ms(app.clock());
  const bool guarded = app.config().extensions.device_pin_cap.has_value();
  TRY_ASSIGN(const std::optional<std::int64_t> left,
             app.db_task([&](Connection& db) { return read_local_pin_lock(db, user, guarded, now); }));
  if (left) return std::unexpected(pin_lockout_error(seconds_left(*left)));
  return {};
}

// A missing, disabled or hashless cashier and a hash that does not parse are all treated alike:
// the PIN is still verified, against a dummy hash, so the answer costs a derivation either way.
// Counters are left to the callers, which charge or give back according to `right`.
Result<Session::TypedCheck> Session::typed_pin_full_check(PosApp& app, std::string_view user, std::string_view pin) {
  TRY_ASSIGN(const std::optional<Cashier> cashier,
             app.db_task([&](Connection& db) { return cashier_by_user(db, user); }));
  std::optional<PinHash> stored;
  if (cashier && cashier->enabled && cashier->pin_hash) stored = parse_pin_hash(*cashier->pin_hash);
  const bool unknown = !stored.has_value();
  const PinHash& hash = unknown ? dummy_pin_hash() : *stored;

  const std::optional<PinKey> key = pin_key(app);
  TRY_ASSIGN(const PinCheck checked,
             app.pin_hash_task([&] { return verify_pin_hash(hash, pin, key ? &*key : nullptr); }));
  // Tested only after the derivation above, and before `checked` is read, since a result against
  // the dummy hash means nothing. Past this line the cashier and its pin_hash are present, which
  // the dereference below relies on.
  if (unknown) return std::unexpected(CoreError::auth("Unknown cashier"));
  if (checked == PinCheck::cannot_check) return std::unexpected(cannot_check_pins(app));
  return TypedCheck{.right = checked == PinCheck::match, .stored_hash = *cashier->pin_hash};
}

// Answers whether the digits typed so far are already the whole PIN. A run that goes on keeps its
// first charge; anything else starts a new run and pays for it before the answer. A right PIN
// settles the run, and a wrong one stores a longer run for the next digit.
Result<bool> Session::pin_check(PosApp& app, std::string_view user_text, std::string_view pin) {
  const std::string_view user = trim(user_text);
  if (user.empty()) return std::unexpected(CoreError::validation("Choose who enters the PIN"));
  if (!is_typed_pin(pin)) {
    return std::unexpected(CoreError::validation(
        fmt::format("A PIN is checked while typed at {} to {} digits", kTypedPinMin, kTypedPinMax)));
  }

  // Held to the end, because the run is read, matched, charged and stored in separate database
  // tasks that another typed check must not interleave with.
  const std::lock_guard typing(typing_lock_);
  TRY(typed_pin_lock_status(app, user));

  const auto key = typing_key(app);
  const ClockReading began = boot_clock_ms(app.clock());
  TRY_ASSIGN(std::optional<Run> stored, app.db_task([&](Connection& db) { return read_typing_run(db, user, began); }));

  bool goes_on = false;
  // Only a longer PIN can go on from a run. After a run of "1234", "12345" goes on if its first
  // four digits match the seal; typing "1234" again has the same length and is charged as a new
  // run.
  if (stored && stored->len < pin.size()) {
    // Without a typing key the match costs a derivation.
    TRY_ASSIGN(goes_on, app.pin_hash_task([&] { return typing_run_matches(seal_of(*stored), key, user, pin); }));
  }
  if (!goes_on) stored.reset();

  std::optional<std::string> window;
  if (!goes_on) {
    // The old run goes before the charge, so if the charge cannot be made no earlier run is left
    // to go on from.
    TRY(app.db_task([&](Connection& db) { return delete_typing_run(db, user); }));
    const Result<Cashier> charged =
        main_pin_check(app, user, kNeverAPin, kPinCheckFailedEvent, std::nullopt, PinProof::charge);
    // An auth error is the expected outcome of the charge. Any other kind means it could not be
    // made, so the PIN gets no answer.
    if (!charged && charged.error().kind != CoreErrorKind::auth) return std::unexpected(charged.error());
    // Read after the charge and carried along with the run, so that a right PIN later lowers the
    // count of this window and not of whichever one is current by then.
    TRY_ASSIGN(window, app.db_task([](Connection& db) { return read_device_guard_window(db); }));
  } else {
    window = stored->window;
  }

  TRY_ASSIGN(const TypedCheck checked, typed_pin_full_check(app, user, pin));

  if (checked.right) {
    // The run, the cashier's attempts and the device count change in one transaction, so a charge
    // is never given back while its run remains.
    TRY(app.db_task([&](Connection& db) -> Result<void> {
      Transaction transaction(db, TransactionKind::immediate);
      TRY(delete_typing_run(db, user));
      TRY(clear_pin_attempts(db, user));
      if (window) TRY(decrement_device_guard(db, *window));
      transaction.commit();
      return {};
    }));
    return true;
  }

  const ClockReading step = boot_clock_ms(app.clock());
  // `stored` is empty here for a new run and holds the earlier run when this one goes on. The
  // window moves into the new run and must not be read afterwards.
  TRY_ASSIGN(const Run next,
             app.pin_hash_task([&] { return new_typing_run(key, user, pin, step, stored, std::move(window)); }));
  TRY(app.db_task([&](Connection& db) { return store_typing_run(db, user, next, step.now); }));
  return false;
}

// Settles the run once the PIN is entered in full and leaves a confirmation for check_typed_pin.
// An empty user or PIN, no run, or a PIN that does not match the run all return success without
// leaving one: success alone does not mean the PIN was right.
Result<void> Session::confirm_typed_pin(PosApp& app, std::string_view user_text, std::string_view pin) {
  const std::string_view user = trim(user_text);
  if (user.empty() || pin.empty()) return {};

  const std::lock_guard typing(typing_lock_);
  const ClockReading now = boot_clock_ms(app.clock());
  TRY_ASSIGN(const std::optional<Run> run, app.db_task([&](Connection& db) { return take_typing_run(db, user, now); }));
  if (!run) return {};

  const auto key = typing_key(app);
  TRY_ASSIGN(const bool matches, app.pin_hash_task([&] { return typing_run_matches(seal_of(*run), key, user, pin); }));
  if (!matches) return {};

  // Comes before the full check, so a locked cashier gets the lockout error and no answer about
  // the PIN.
  TRY(typed_pin_lock_status(app, user));
  TRY_ASSIGN(TypedCheck checked, typed_pin_full_check(app, user, pin));

  if (!checked.right) {
    const Result<void> recorded =
        app.db_task([&](Connection& db) { return record_wrong_typed_pin(db, user, now.now); });
    // Failing to record is only logged: the caller must still hear that the PIN is wrong.
    if (!recorded) {
      log_warn(fmt::format("could not record {}: {}", "pin_typing_wrong", recorded.error().message));
    }
    return std::unexpected(CoreError::auth("Wrong PIN"));
  }

  // Sealed before the counters are touched, so a failed derivation returns with the charge still
  // standing.
  std::string salt = new_typing_salt();
  TRY_ASSIGN(PinRunSeal sealed, app.pin_hash_task([&] { return pin_run_seal(key, salt, user, pin); }));
  // The run's charge goes back first: a confirmation is left only for a
  // check whose counters are already settled.
  TRY(app.db_task([&](Connection& db) -> Result<void> {
    Transaction transaction(db, TransactionKind::immediate);
    TRY(clear_pin_attempts(db, user));
    if (run->window) TRY(decrement_device_guard(db, *run->window));
    transaction.commit();
    return {};
  }));
  // There is one slot for the whole session: a new confirmation replaces an earlier one, whichever
  // cashier it was for. Its age counts from here, after the derivations.
  const std::lock_guard slot(confirmation_mutex_);
  confirmation_ = Confirmation{.user = std::string(user),
                               .salt = std::move(salt),
                               .seal = std::move(sealed.seal),
                               .stored_hash = std::move(checked.stored_hash),
                               .made = boot_clock_ms(app.clock())};
  return {};
}

// True only when a recent confirmation vouches for this same cashier, PIN and stored hash; false
// says nothing against the PIN, only that it has not been vouched for.
bool Session::check_typed_pin(PosApp& app, std::string_view user, std::string_view pin, std::string_view stored_hash) {
  std::optional<Confirmation> taken;
  {
    const std::lock_guard slot(confirmation_mutex_);
    // Taken out before anything is compared, so a confirmation serves one check at most, even one
    // that fails.
    taken = std::exchange(confirmation_, std::nullopt);
  }
  if (!taken) return false;
  // Whole seconds are compared: 4999 ms divides to 4 and still counts, 5000 ms gives 5 and is too
  // old.
  const std::int64_t age_ms = elapsed_ms_since(taken->made, boot_clock_ms(app.clock()));
  // A hash pulled since the confirmation was made may hold another PIN.
  if (age_ms / 1000 > kConfirmationMaxAgeSecs || taken->user != user || taken->stored_hash != stored_hash) {
    return false;
  }

  const auto key = typing_key(app);
  // The length is that of the PIN given, so the seal is compared with the whole PIN and not with
  // its first digits.
  const TypingRunSeal vouched{.len = pin.size(), .salt = taken->salt, .kind = seal_kind(key), .seal = taken->seal};
  // A derivation that fails counts as no confirmation.
  return app.pin_hash_task([&] { return typing_run_matches(vouched, key, user, pin); }).value_or(false);
}

}  // namespace pos
