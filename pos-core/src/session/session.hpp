#pragma once

// The cashier session of one till: who is signed in by PIN and whether PINs
// lock the till at all, the idle lock, the session's audit rows and its
// publication to the interface; the PIN keys; and every check of a PIN, with
// the wrong-PIN counters, the typing runs and their one-use confirmation.
//
// One Session serves one core facade, which it is handed to in its
// configuration; every operation takes that facade for its database jobs,
// clock, credential store and status listener.
//
// Locks, each held only where its operation says: the session mutex guards
// the signed-in state and is never held across a job or a wait; the typing
// lock makes one typed PIN at a time read and write the typing runs; the PIN
// check lock makes the main checks run one at a time, so the counters read
// are the counters written; the key and confirmation slots have their own.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/app/seams/session_seam.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/session_cashier.hpp"

namespace pos {

class PosApp;

// The failure event a PIN check audits, chosen by its caller.
inline constexpr std::string_view kUnlockFailedEvent = "cashier_unlock_failed";
inline constexpr std::string_view kPinCheckFailedEvent = "cashier_pin_check_failed";

// The locked error of `require_unlocked`.
inline constexpr std::string_view kTillLocked = "The till is locked. Enter your PIN to continue.";

// Auth "{} may not approve this", naming the cashier by the full name when it
// has one, else by the user (also when there is no such cashier).
CoreError not_an_approver(const Cashier* cashier, std::string_view user);

// A paired caller's id at the hub: "terminal:{device}" or "client:{device}".
using CallerId = std::string_view;

class Session final : public SessionSeam {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The core has opened: nobody is signed in, the last activity is the
  // opening reading, PIN sign-in is in force exactly when the stored cashiers
  // say so; then the PIN hashes are sealed again under the current key.
  void core_opened(PosApp& app) override;

  // ---- The session and its lock (session.cpp)

  SessionUser current_session_user() const override;
  // As `require_unlocked(app, true)`.
  Result<std::optional<std::string>> require_unlocked(PosApp& app) override;
  // Locked kTillLocked while PIN sign-in is in force and nobody is signed in.
  // With `touch` the idle timer starts again. Gives the signed-in user, none
  // while PIN sign-in is not in force.
  Result<std::optional<std::string>> require_unlocked(PosApp& app, bool touch);

  // Signs the cashier in: the typing-run confirmation, the main check (failure
  // event kUnlockFailedEvent), then the trimmed user signed in with PIN
  // sign-in in force, "cashier_unlocked" with the previous user, and the view
  // published. The session is unchanged by any failure.
  Result<void> unlock(PosApp& app, std::string_view user, std::string_view pin);
  // With PIN sign-in in force, signs the cashier out ("cashier_locked",
  // "manual", when someone was signed in); publishes the view in any case.
  void lock(PosApp& app);
  // Signs the cashier out once idle for the settings' autoLockMinutes (0
  // never locks): "cashier_locked" with "idle" and the minutes. Never fails.
  void lock_if_idle(PosApp& app);
  // After the staff data may have changed: PIN sign-in set from the stored
  // cashiers, and a signed-in cashier who is gone, disabled or without a
  // usable PIN signed out ("cashier_locked", "cashier_removed"). A failed read
  // changes nothing.
  Result<void> recheck_cashier(PosApp& app);
  // Tells the status listener of the view when it differs from the last one
  // told; never fails.
  void publish_status(PosApp& app);
  Result<SessionCashier> load_view(PosApp& app);
  // The role names of an enabled cashier; empty for an unknown or disabled one.
  Result<std::vector<std::string>> cashier_roles(PosApp& app, std::string_view user);
  // The user an action is done as: the given user unchanged, else the
  // device's ERP user when not blank, else none.
  Result<std::optional<std::string>> acting_user_name(PosApp& app, std::optional<std::string> user);
  // A session audit row (entity "Cashier", the user as entity and actor) at
  // the clock's time; a failure only logs "could not record {}: {}".
  void record_event(PosApp& app, std::string_view event_type, std::string_view user, const JsonValue& detail);

  // ---- PIN keys (session_keys.cpp)

  // The key PIN hashes are sealed under: the server's when it gave a valid
  // one, else the device's own, made once when missing; none while PIN
  // hardening is off or without a usable credential store. A resolved key is
  // cached until an outside key replaces it.
  std::optional<PinKey> pin_key(PosApp& app);
  // True when that key is the one the server gave, so the server may send
  // PIN hashes sealed under it; read from the credential store with the key.
  bool seals_under_server_key(PosApp& app);
  // Keeps a key given from outside ("the server's PIN key is not a key" for
  // any other text); when it differs from the kept one, the cache empties and
  // the hashes are sealed again.
  Result<void> adopt_server_pin_key(PosApp& app, std::string_view key) override;
  // Seals the relayed and stored plain hashes under the PIN key and asks for
  // the cashiers again when hashes are sealed under another key. Logs what it
  // cannot do; never fails.
  void reseal_pin_hashes(PosApp& app);
  // The key of the typing runs' "hmac" seals, resolved once per process (made
  // and stored when missing); none without a credential store, and then every
  // seal of the process is "pbkdf2". The bytes live as long as the session.
  std::optional<std::span<const unsigned char>> typing_key(PosApp& app);

  // ---- PIN checks (pin_verify.cpp)

  // The main check of a PIN, under the PIN check lock: input checked, the
  // caller's, device's and user's locks, the cashier's stored hash (or, for a
  // local check, a fresh typing-run confirmation), a wrong PIN counted with
  // its audit rows in one transaction. Local checks pass no caller; a paired
  // caller's wrong PINs count against the caller alone.
  Result<Cashier> verify_pin_for_caller(PosApp& app, std::string_view user, std::string_view pin,
                                        std::string_view failure_event, std::optional<CallerId> caller);
  // The confirmation step (local checks only), then the main check, then the
  // role test of an approval ("{} may not approve this"): the approver's
  // staff entry. A paired caller's PIN counts against the caller.
  Result<StaffEntry> verify_approver_pin(PosApp& app, std::string_view user, std::string_view pin,
                                         std::span<const std::string> roles,
                                         std::optional<CallerId> caller = std::nullopt);

  // ---- PINs checked while typed (typed_pin_check.cpp)

  // Before a main check that may follow a typed PIN: when the PIN matches the
  // user's typing run, it is checked now (a wrong one refused with "Wrong
  // PIN", uncounted) and a right one leaves a confirmation for the main check
  // and gives the run's charge back. An empty user or PIN passes.
  Result<void> confirm_typed_pin(PosApp& app, std::string_view user, std::string_view pin);
  // Whether the 4 or 5 digits typed so far are the cashier's PIN; each typing
  // run is charged one wrong PIN before it is answered, and given back when
  // the PIN proves right.
  Result<bool> pin_check(PosApp& app, std::string_view user, std::string_view pin);
  // True when the confirmation left by `confirm_typed_pin` vouches for this
  // user and PIN against this stored hash and is less than 5 seconds old; it
  // is used up either way.
  bool check_typed_pin(PosApp& app, std::string_view user, std::string_view pin, std::string_view stored_hash);

 private:
  // What `confirm_typed_pin` leaves for the main check that follows it.
  struct Confirmation {
    std::string user;
    std::string salt;
    std::string seal;
    std::string stored_hash;  // the hash the PIN proved right against
    ClockReading made;
  };

  // A typed PIN checked against the cashier's stored hash.
  struct TypedCheck {
    bool right = false;
    std::string stored_hash;
  };

  struct State {
    std::optional<std::string> user;  // trimmed
    bool pins_in_force = false;
    ClockReading last_activity;
    // Counts the changes of who is signed in and of the PIN sign-in flag,
    // so that a view read before a change is never published after one read
    // after it.
    std::uint64_t generation = 0;
  };

  // The view with the generation of the state it was read from.
  Result<std::pair<SessionCashier, std::uint64_t>> load_view_of_generation(PosApp& app);

  // How the main check proves the PIN: against the stored hash (or a fresh
  // typing-run confirmation), or not at all for the charge of a typing run,
  // whose PIN is known to be wrong.
  enum class PinProof : std::uint8_t { check, charge };
  Result<Cashier> main_pin_check(PosApp& app, std::string_view user, std::string_view pin,
                                 std::string_view failure_event, std::optional<CallerId> caller, PinProof proof);

  // The user's and the device's locks: "Too many attempts, try again in {} s"
  // with the longer time left.
  Result<void> typed_pin_lock_status(PosApp& app, std::string_view user);
  // Whether the PIN is the cashier's, checked against the stored hash (the
  // dummy hash for an unknown user, so the time does not tell); counts
  // nothing. "Unknown cashier" for an unknown or disabled cashier.
  Result<TypedCheck> typed_pin_full_check(PosApp& app, std::string_view user, std::string_view pin);
  // A hash sealed under a key this till lacks: the cashiers asked for again,
  // and the auth error that says the till must sync first.
  CoreError cannot_check_pins(PosApp& app);
  // Deletes the cashiers' sync cursor so the next sync pulls every cashier;
  // a failure only logs.
  void ask_for_cashiers_again(PosApp& app);

  mutable std::mutex state_mutex_;
  State state_;

  // Held while a view is compared with the last one told and told, so the
  // listener hears the views in the order of the state they were read from.
  // A listener must therefore not call back into the session.
  std::mutex publish_mutex_;
  std::optional<SessionCashier> last_published_;
  std::uint64_t published_generation_ = 0;

  std::mutex pin_key_mutex_;
  std::optional<PinKey> pin_key_;
  bool pin_key_is_servers_ = false;  // of the cached key

  std::once_flag typing_key_once_;
  std::optional<std::vector<unsigned char>> typing_key_;

  std::mutex typing_lock_;
  std::mutex pin_check_lock_;

  std::mutex confirmation_mutex_;
  std::optional<Confirmation> confirmation_;
};

}  // namespace pos
