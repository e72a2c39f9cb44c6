#pragma once

// Scripted stand-ins for the restaurant service's seams, and a restaurant
// service over a real core on a database file in a temporary folder.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/scripted_print_spooler.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/printing/printer_port.hpp"
#include "restaurant-core/src/printing/spooler.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"

namespace restaurant::testing {

// Safe to call from several tasks at once; read once they are done.
class RecordingEvents final : public ServiceEvents {
 public:
  void orders_changed(std::span<const std::string> local_ids) override {
    const std::lock_guard lock(mutex_);
    orders_changed_calls.emplace_back(local_ids.begin(), local_ids.end());
  }
  void wake_sync() override {
    const std::lock_guard lock(mutex_);
    ++sync_wakeups;
  }

  std::vector<std::vector<std::string>> orders_changed_calls;
  int sync_wakeups = 0;

 private:
  std::mutex mutex_;
};

// The till lock: `answer` is what require_unlocked gives, so what
// acting_user() gives unless it is none and the device of `app` (when set)
// has a site user.
class ScriptedActingUser {
 public:
  // The session's own naming of the acting user, on the core's database.
  pos::Result<std::optional<std::string>> acting_user_name(std::optional<std::string> signed_in) {
    if (signed_in) return signed_in;
    const std::shared_ptr<pos::PosApp> core = app.lock();
    if (!core) return std::nullopt;
    return naming_.acting_user_name(*core, std::nullopt);
  }

  // Commands racing each other check the lock at once.
  pos::Result<std::optional<std::string>> require_unlocked(bool record_activity) {
    const std::lock_guard lock(mutex_);
    ++calls;
    steps.emplace_back(record_activity ? "unlock, activity recorded" : "unlock");
    return to_core(answer);
  }

  void apply_idle_lock() { steps.emplace_back("idle lock"); }

  // The cashier's sign-in and sign-out and the typed-PIN check, each noted in
  // `steps` and answering what the test set.
  pos::Result<void> unlock(std::string_view user, std::string_view pin) {
    steps.push_back(fmt::format("sign in {} with {}", user, pin));
    return unlock_answer;
  }
  void lock() { steps.emplace_back("sign out"); }
  pos::Result<bool> pin_check(std::string_view user, std::string_view pin) {
    steps.push_back(fmt::format("check typed {} {}", user, pin));
    return pin_check_answer;
  }
  pos::Result<void> recheck_cashier() {
    steps.emplace_back("recheck cashier");
    return recheck_answer;
  }

  Result<std::optional<std::string>> answer = std::optional<std::string>("cashier-1");
  pos::Result<void> unlock_answer;
  pos::Result<bool> pin_check_answer = false;
  pos::Result<void> recheck_answer;
  int calls = 0;  // of require_unlocked
  std::vector<std::string> steps;
  // The core whose device names the acting user when nobody is signed in.
  std::weak_ptr<pos::PosApp> app;

 private:
  std::mutex mutex_;
  pos::Session naming_;
};

// Cashiers with their PINs and roles as the session knows them; a manager
// added without roles holds "Restaurant Manager".
class ScriptedManagerPins {
 public:
  static constexpr std::string_view kUnknownUser = "Unknown user";
  static constexpr std::string_view kWrongPin = "Wrong PIN";

  struct Call {
    std::string user;
    std::string pin;

    bool operator==(const Call&) const = default;
  };

  struct Cashier {
    std::string pin;
    std::string full_name;
    std::vector<std::string> roles;
  };

  void add(std::string user, std::string pin, std::string full_name,
           std::vector<std::string> roles = {"Restaurant Manager"}) {
    cashiers[std::move(user)] = {std::move(pin), std::move(full_name), std::move(roles)};
  }

  pos::Result<std::vector<std::string>> cashier_roles(std::string_view user) const {
    const auto found = cashiers.find(std::string(user));
    if (found == cashiers.end()) return std::vector<std::string>{};
    return found->second.roles;
  }

  // The typing-run confirmation: every PIN that reaches the session is
  // recorded in `calls`. Only a PIN that matches the user's run in `typed` is
  // checked here, a wrong one refused; any other passes, and nothing is
  // counted.
  pos::Result<void> check_pin(std::string_view user, std::string_view pin) {
    if (user.empty() || pin.empty()) return {};
    calls.push_back({std::string(user), std::string(pin)});
    const auto run = typed.find(user);
    if (run != typed.end() && run->second == pin) TRY(right_pin(user, pin));
    return {};
  }

  pos::Result<ManagerEntry> verify_approver_pin(std::string_view user, std::string_view pin,
                                                std::span<const std::string> roles,
                                                std::optional<std::string_view> /*caller*/) {
    verified_with_roles.emplace_back(roles.begin(), roles.end());
    TRY_ASSIGN(const Cashier* cashier, right_pin(user, pin));
    if (!std::ranges::any_of(cashier->roles,
                             [&](const std::string& role) { return std::ranges::find(roles, role) != roles.end(); })) {
      return std::unexpected(pos::CoreError::permission(fmt::format("{} may not approve this", cashier->full_name)));
    }
    return ManagerEntry{std::string(user), cashier->full_name};
  }

  std::map<std::string, Cashier, std::less<>> cashiers;
  // The PIN each user's last typing run typed, as the test scripts it.
  std::map<std::string, std::string, std::less<>> typed;
  std::vector<Call> calls;
  // The approver roles of each verify_approver_pin call.
  std::vector<std::vector<std::string>> verified_with_roles;

 private:
  pos::Result<const Cashier*> right_pin(std::string_view user, std::string_view pin) const {
    const auto found = cashiers.find(user);
    if (found == cashiers.end()) return std::unexpected(pos::CoreError::auth(std::string(kUnknownUser)));
    if (found->second.pin != pin) return std::unexpected(pos::CoreError::auth(std::string(kWrongPin)));
    return &found->second;
  }
};

// The session the service sees, made of the two stand-ins above.
class ScriptedSession final : public StaffSessionSeam {
 public:
  ScriptedSession(std::shared_ptr<ScriptedActingUser> lock, std::shared_ptr<ScriptedManagerPins> pins)
      : lock_(std::move(lock)), pins_(std::move(pins)) {}

  pos::Result<std::optional<std::string>> require_unlocked(bool record_activity) override {
    return lock_->require_unlocked(record_activity);
  }
  void apply_idle_lock() override { lock_->apply_idle_lock(); }
  pos::Result<std::vector<std::string>> cashier_roles(std::string_view user) override {
    return pins_->cashier_roles(user);
  }
  pos::Result<void> check_pin(std::string_view user, std::string_view pin) override {
    return pins_->check_pin(user, pin);
  }
  pos::Result<std::optional<std::string>> acting_user_name(std::optional<std::string> signed_in) override {
    return lock_->acting_user_name(std::move(signed_in));
  }
  pos::Result<ManagerEntry> verify_approver_pin(std::string_view user, std::string_view pin,
                                                std::span<const std::string> roles,
                                                std::optional<std::string_view> caller = std::nullopt) override {
    return pins_->verify_approver_pin(user, pin, roles, caller);
  }
  pos::Result<void> unlock(std::string_view user, std::string_view pin) override { return lock_->unlock(user, pin); }
  void lock() override { lock_->lock(); }
  pos::Result<bool> pin_check(std::string_view user, std::string_view pin) override {
    return lock_->pin_check(user, pin);
  }
  pos::Result<void> recheck_cashier() override { return lock_->recheck_cashier(); }

 private:
  std::shared_ptr<ScriptedActingUser> lock_;
  std::shared_ptr<ScriptedManagerPins> pins_;
};

class RecordingPublisher final : public OrderChangePublisher {
 public:
  struct Call {
    std::vector<std::string> local_ids;
    std::vector<std::string> stations;

    bool operator==(const Call&) const = default;
  };

  // Safe to call from several tasks at once; read once they are done.
  void publish_order_changes(std::span<const std::string> local_ids, std::span<const std::string> stations) override {
    const std::lock_guard lock(mutex_);
    calls.push_back({{local_ids.begin(), local_ids.end()}, {stations.begin(), stations.end()}});
  }

  std::vector<Call> calls;

 private:
  std::mutex mutex_;
};

// The outlet hub as a test scripts it. Without a handler the hub is away;
// without an extension handler the core's channel cannot reach it.
class ScriptedOutletHub final : public OutletHubSeam {
 public:
  using Handler = std::function<Result<HubReply>(std::string_view request, const pos::JsonValue& arguments)>;
  using ExtensionHandler = std::function<pos::Result<pos::JsonValue>(
      std::string_view extension, std::string_view request, const pos::JsonValue& arguments)>;

  struct Call {
    std::string extension;  // empty for call_outlet_hub
    std::string request;
    pos::JsonValue arguments;
  };

  pos::DeviceRole device_role() override { return role; }
  pos::DeviceRole reload_device_role() override { return role; }
  bool hub_link_connected() override { return connected; }

  Result<HubReply> call_outlet_hub(std::string_view request, const pos::JsonValue& arguments) override {
    calls.push_back({"", std::string(request), arguments});
    if (!handler) return HubReply::away();
    return handler(request, arguments);
  }

  pos::Result<pos::JsonValue> call_hub_extension(std::string_view extension, std::string_view request,
                                                 const pos::JsonValue& arguments) override {
    calls.push_back({std::string(extension), std::string(request), arguments});
    if (!extension_handler) return std::unexpected(pos::CoreError::offline("The branch master is not reachable"));
    return extension_handler(extension, request, arguments);
  }

  Result<QueuedChangesSent> send_queued_changes(std::span<const ChainEntry> documents,
                                                const std::optional<ChainEntry>& next) override {
    queued_sent.push_back({{documents.begin(), documents.end()}, next});
    return queued_answer;
  }

  // Without an events handler the hub is away.
  pos::Result<pos::JsonValue> hub_events(const pos::JsonValue& params) override {
    polls.push_back(params);
    if (!events_handler) return std::unexpected(pos::CoreError::offline("The branch master is not reachable"));
    return events_handler(params);
  }

  void refresh_orders_from_hub(std::span<const std::string> local_ids) override {
    refreshed.emplace_back(local_ids.begin(), local_ids.end());
  }

  pos::DeviceRole role = pos::DeviceRole::standalone;
  bool connected = false;
  Handler handler;
  ExtensionHandler extension_handler;
  std::vector<Call> calls;

  struct QueuedCall {
    std::vector<ChainEntry> documents;
    std::optional<ChainEntry> next;
  };
  std::function<pos::Result<pos::JsonValue>(const pos::JsonValue&)> events_handler;
  std::vector<pos::JsonValue> polls;
  Result<QueuedChangesSent> queued_answer = QueuedChangesSent{};
  std::vector<QueuedCall> queued_sent;
  std::vector<std::vector<std::string>> refreshed;
};

// The printers as a test scripts them: every print recorded and answered by
// the printer's name (`print_answer` when not scripted), each printer's paper
// answer by its name (unknown when not scripted), and the installed printers'
// list.
class ScriptedPrinters final : public PrinterPort {
 public:
  struct Printed {
    std::string printer;
    std::vector<std::uint8_t> job;
  };

  pos::PrintResult<bool> print(const PrinterConfig& printer, std::span<const std::uint8_t> job) override {
    const std::lock_guard lock(mutex_);
    printed.push_back({printer.name, {job.begin(), job.end()}});
    const auto answer = answers.find(printer.name);
    return answer == answers.end() ? print_answer : answer->second;
  }
  pos::PrintResult<pos::PaperState> paper_status(const PrinterConfig& printer) override {
    const std::lock_guard lock(mutex_);
    const auto found = paper.find(printer.name);
    if (found == paper.end()) return pos::PaperState::unknown;
    return found->second;
  }
  pos::PrintResult<std::vector<std::string>> installed_printers() override {
    const std::lock_guard lock(mutex_);
    return installed;
  }

  pos::PrintResult<bool> print_answer = false;
  std::map<std::string, pos::PrintResult<bool>> answers;
  std::map<std::string, pos::PrintResult<pos::PaperState>> paper;
  pos::PrintResult<std::vector<std::string>> installed = std::vector<std::string>{};
  std::vector<Printed> printed;

 private:
  std::mutex mutex_;
};

// A network printer of this device at `host`, on 80 mm paper.
inline PrinterConfig network_printer_at(std::string name, std::string host, std::uint16_t port = 9100) {
  PrinterConfig printer;
  printer.name = std::move(name);
  printer.host = std::move(host);
  printer.port = port;
  printer.profile = printer_profile_80mm();
  return printer;
}

// Keeps the list as this device's printers.
inline void keep_printers(pos::Connection& db, std::span<const PrinterConfig> printers) {
  db.execute("INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('printers', ?1)", printer_configs_json(printers));
}

// A job watch that never sleeps between its looks at a queued job.
struct NoWaitWatchClock final : JobWatchClock {
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds) const override {}
};

// The system's printers on the core of `app` over a scripted print spooler,
// watching jobs without waiting; a service given them guards them itself.
inline std::shared_ptr<SystemPrinterPort> system_printers(std::shared_ptr<pos::PosApp> app) {
  return std::make_shared<SystemPrinterPort>(std::move(app), std::make_shared<pos::testing::ScriptedPrintSpooler>(),
                                             std::make_shared<NoWaitWatchClock>());
}

// One stand-in of each seam, shared with the service they are handed to.
struct ServiceStandIns {
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<ScriptedActingUser> acting_user = std::make_shared<ScriptedActingUser>();
  std::shared_ptr<ScriptedManagerPins> approvals = std::make_shared<ScriptedManagerPins>();
  std::shared_ptr<RecordingPublisher> publisher = std::make_shared<RecordingPublisher>();
  std::shared_ptr<ScriptedOutletHub> hub = std::make_shared<ScriptedOutletHub>();
  std::shared_ptr<ScriptedPrinters> printers = std::make_shared<ScriptedPrinters>();

  ServiceSeams seams() const {
    return {events, std::make_shared<ScriptedSession>(acting_user, approvals), publisher, hub, printers};
  }
};

// The hub status a test sets.
class ScriptedHubStatus final : public pos::HubStatusSource {
 public:
  pos::Result<pos::HubStatus> load_hub_status(pos::PosApp&) override { return status; }

  pos::HubStatus status;
};

// A restaurant service over the core opened as the application opens it, on
// a fresh data folder, with a clock the test sets and scripted seams. The till
// is not set up with an outlet until set_up_outlet.
// A till's connector to a test site over HTTPS on loopback, trusting the
// site's throwaway certificate.
inline std::shared_ptr<const pos::ErpConnector> test_site_connector(const std::filesystem::path& ca_file) {
  return std::make_shared<const pos::ErpConnector>(
      pos::MethodPrefixes{.default_prefix = "tovira_pos_api.api.", .further = {"tovira_restaurant.api."}},
      pos::TlsConfig{.ca_file = ca_file});
}

struct OpenedService {
  std::shared_ptr<pos::PosApp> app;
  std::unique_ptr<RestaurantService> service;
};

// A restaurant service over the core opened on `data` as the application
// opens it, with the tests' app version and platform and scripted seams.
inline OpenedService open_service(AppConfig config, const std::filesystem::path& data, const ServiceStandIns& stand_ins,
                                  SetupLinks links = {}) {
  config.app_version = "0.11.2";
  config.platform = "linux";
  const pos::testing::LogCapture quiet;
  auto core = open_restaurant_core(config, data);
  if (!core) throw std::runtime_error(core.error().message);
  stand_ins.acting_user->app = core->app;
  auto service = std::make_unique<RestaurantService>(core->app, config.shared, stand_ins.seams(), std::move(links));
  return {std::move(core->app), std::move(service)};
}

class ServiceOnDisk {
 public:
  // Without a hub status source the core reports the device's role alone;
  // without a core session the core's own guarded steps are refused.
  // With `master_pull` the outlet's masters are pulled and kept as the
  // shell keeps them.
  explicit ServiceOnDisk(pos::Instant now, std::shared_ptr<pos::HubStatusSource> hub_status = nullptr,
                         std::shared_ptr<pos::SessionSeam> core_session = nullptr,
                         std::shared_ptr<RestaurantPullContext> master_pull = nullptr)
      : clock_(std::make_shared<FixedClock>(now)) {
    AppConfig config;
    config.master_pull = std::move(master_pull);
    config.services.hub_status = std::move(hub_status);
    config.services.session = std::move(core_session);
    config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
    config.services.clock = clock_;
    // An outlet hub made here listens on loopback alone and stays quiet.
    config.services.hub_bind = "127.0.0.1";
    config.services.hub_advertise = false;
    auto opened = open_service(std::move(config), dir_.path() / "data", stand_ins);
    app_ = std::move(opened.app);
    service_ = std::move(opened.service);
  }

  // The cached outlet profile and a registered device named `device_name`.
  void set_up_outlet(std::string_view device_name = "Front Till", std::string_view role = "standalone") {
    auto done = app_->db_task([&](pos::Connection& db) -> pos::Result<void> {
      cache_outlet_profile(db, outlet_profile_json());
      register_device(db, "T1-", "T1", role);
      db.execute("UPDATE device_profile SET device_name = ?1 WHERE id = 1", device_name);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  // Runs `work` on the database as one job; a failed job throws.
  template <class Work>
  void on_database(Work&& work) {
    auto done = app_->db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  // The id the core gave this device.
  std::string device_id() {
    auto id = app_->db_task([](pos::Connection& db) -> pos::Result<std::string> {
      return std::get<0>(db.query<std::string>("SELECT device_id FROM device_profile WHERE id = 1").at(0));
    });
    if (!id) throw std::runtime_error(id.error().message);
    return *id;
  }

  FixedClock& clock() { return *clock_; }
  pos::PosApp& app() { return *app_; }
  std::shared_ptr<pos::PosApp> shared_app() { return app_; }
  RestaurantService& service() { return *service_; }

  ServiceStandIns stand_ins;

 private:
  pos::testing::TempDir dir_;
  std::shared_ptr<FixedClock> clock_;
  std::shared_ptr<pos::PosApp> app_;
  std::unique_ptr<RestaurantService> service_;
};

// A second service over the till's core, printing through the system's
// printer port.
inline std::unique_ptr<RestaurantService> printing_service(ServiceOnDisk& disk) {
  ServiceSeams seams = disk.stand_ins.seams();
  seams.printers = system_printers(disk.shared_app());
  return std::make_unique<RestaurantService>(disk.shared_app(), std::make_shared<RestaurantSharedState>(),
                                             std::move(seams));
}

}  // namespace restaurant::testing
