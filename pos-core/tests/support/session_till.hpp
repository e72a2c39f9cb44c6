#pragma once

// A till for session and PIN tests: a core facade on a database file with a
// wall-and-boot clock the test moves, an in-memory credential store the test
// can break, the cashier session, and a listener that records what the
// session published. `reopen` builds a second facade on the same file, as a
// restart would.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/app/registrations.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {

// Plain server hashes (1000 iterations, made with python3's hashlib) of the
// PINs "1234" and "90817".
inline constexpr std::string_view kPin1234Hash =
    "pbkdf2_sha256$1000$dG92aXJhLXRlc3Qtc2FsdA==$WEVLKNidsrG8M7YmgE2qUyKCtGg8IjxHgf8sI5wgFhA=";
inline constexpr std::string_view kPin90817Hash =
    "pbkdf2_sha256$1000$bWFuYWdlci1waW4tc2FsdA==$ID+om1XT92PmUDae7ea03YBvYHXrQ3jlkMOen53PyWs=";

// A credential store that can be made to fail every call, or the calls on
// one entry alone.
class BreakableSecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get_secret(std::string_view user) override {
    ++reads;
    if (fails(user)) return std::unexpected(CoreError::database("credential store locked"));
    return entries.get_secret(user);
  }
  Result<void> set_secret(std::string_view user, std::string_view value) override {
    ++writes;
    if (fails(user)) return std::unexpected(CoreError::database("credential store locked"));
    return entries.set_secret(user, value);
  }
  Result<void> delete_secret(std::string_view user) override {
    if (fails(user)) return std::unexpected(CoreError::database("credential store locked"));
    return entries.delete_secret(user);
  }

  bool broken = false;
  std::optional<std::string> broken_entry;
  int reads = 0;
  int writes = 0;
  MemorySecretStore entries;

 private:
  bool fails(std::string_view user) const { return broken || broken_entry == user; }
};

struct SessionTillOptions {
  PinHardening hardening{};
  std::optional<DevicePinCap> device_pin_cap = DevicePinCap{.window = std::chrono::seconds(900), .max_wrong_pins = 20};
  bool idle_lock_on_boot_clock = false;
  bool boot_clock = true;  // false: a device without a boot clock
};

class SessionTill {
 public:
  explicit SessionTill(SessionTillOptions options = {})
      : options_(options),
        clock(std::make_shared<FakeClock>(
            at(9, 0), options.boot_clock ? std::optional<std::chrono::milliseconds>(3'600'000) : std::nullopt)) {
    open_core_database(dir);
  }

  // A cashier row put straight into the table.
  void add_cashier(std::string_view user, std::string_view full_name, bool enabled,
                   std::optional<std::string_view> pin_hash, std::string_view roles_json = "[]") const {
    Connection db = open_core_database(dir / "pos.db", at(8, 0));
    db.execute(
        "INSERT OR REPLACE INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'now')",
        user, full_name, enabled ? 1 : 0, pin_hash, roles_json);
  }

  // Builds the facade (again, after a restart) with a fresh session.
  std::shared_ptr<PosApp> open() {
    session = std::make_shared<Session>();
    CoreConfig config = plain_config();
    config.secret_store = store;
    config.clock = clock;
    config.session = session;
    config.status_listener = listener;
    config.pin_hardening = options_.hardening;
    config.idle_lock_on_boot_clock = options_.idle_lock_on_boot_clock;
    config.extensions.device_pin_cap = options_.device_pin_cap;
    auto built = PosApp::build(open_core_database(dir), StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt},
                               std::move(config));
    if (!built) throw std::runtime_error(built.error().message);
    app = std::move(*built);
    return app;
  }

  // A second connection on the same file, for looking at rows.
  Connection look() const { return open_core_database(dir / "pos.db", at(8, 0)); }

  TempDir dir;

 private:
  SessionTillOptions options_;

 public:
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<BreakableSecretStore> store = std::make_shared<BreakableSecretStore>();
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  std::shared_ptr<Session> session;
  std::shared_ptr<PosApp> app;
};

}  // namespace pos::testing
