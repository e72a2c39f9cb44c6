#pragma once

// Scripted stand-ins for the restaurant service's seams, and a restaurant
// service over a real core on a database file in a temporary folder.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/open.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"

namespace restaurant::testing {

class RecordingEvents final : public ServiceEvents {
 public:
  void orders_changed(std::span<const std::string> local_ids) override {
    orders_changed_calls.emplace_back(local_ids.begin(), local_ids.end());
  }

  std::vector<std::vector<std::string>> orders_changed_calls;
};

class ScriptedActingUser final : public ActingUserSeam {
 public:
  Result<std::optional<std::string>> acting_user() override {
    ++calls;
    return answer;
  }

  Result<std::optional<std::string>> answer = std::optional<std::string>("cashier-1");
  int calls = 0;
};

// Orders by local id; an id not put here is not found.
class ScriptedOrders final : public OrderLoadSeam {
 public:
  Result<OrderState> load_order(std::string_view local_id) override {
    if (failure) return std::unexpected(*failure);
    const auto found = states.find(std::string(local_id));
    if (found == states.end()) return std::unexpected(not_found(local_id));
    return found->second;
  }

  Result<OrderRecord> order_by_local_id(std::string_view local_id) override {
    if (failure) return std::unexpected(*failure);
    const auto found = records.find(std::string(local_id));
    if (found == records.end()) return std::unexpected(not_found(local_id));
    return found->second;
  }

  static RestaurantError not_found(std::string_view local_id) {
    return {ErrorCode::not_found, fmt::format("Order {} not found", local_id)};
  }

  std::map<std::string, OrderState> states;
  std::map<std::string, OrderRecord> records;
  // Every load fails with it when set.
  std::optional<RestaurantError> failure;
};

class ScriptedSubmit final : public OrderSubmitSeam {
 public:
  struct Call {
    OrderEventCall event;
    std::optional<std::string> acting_user;
  };

  Result<std::vector<OrderRecord>> submit_order_event(const OrderEventCall& event,
                                                      const std::optional<std::string>& acting_user) override {
    calls.push_back({event, acting_user});
    return answer;
  }

  Result<std::vector<OrderRecord>> answer = std::vector<OrderRecord>{};
  std::vector<Call> calls;
};

// Managers with their PINs; any other user or PIN is refused.
class ScriptedManagerPins final : public ManagerApprovalSeam {
 public:
  static constexpr std::string_view kUnknownUser = "Unknown user";
  static constexpr std::string_view kWrongPin = "Wrong PIN";

  struct Call {
    std::string user;
    std::string pin;
    std::string action;

    bool operator==(const Call&) const = default;
  };

  void add(std::string user, std::string pin, std::string full_name) {
    managers[user] = {std::move(pin), ManagerEntry{user, std::move(full_name)}};
  }

  Result<ManagerEntry> check_manager_pin(std::string_view user, std::string_view pin,
                                         std::string_view action) override {
    calls.push_back({std::string(user), std::string(pin), std::string(action)});
    const auto found = managers.find(std::string(user));
    if (found == managers.end()) return std::unexpected(RestaurantError(ErrorCode::auth, kUnknownUser));
    if (found->second.first != pin) return std::unexpected(RestaurantError(ErrorCode::auth, kWrongPin));
    return found->second.second;
  }

  std::map<std::string, std::pair<std::string, ManagerEntry>> managers;  // user: PIN, manager
  std::vector<Call> calls;
};

class RecordingPublisher final : public OrderChangePublisher {
 public:
  struct Call {
    std::vector<std::string> local_ids;
    std::vector<std::string> stations;

    bool operator==(const Call&) const = default;
  };

  void publish_order_changes(std::span<const std::string> local_ids, std::span<const std::string> stations) override {
    calls.push_back({{local_ids.begin(), local_ids.end()}, {stations.begin(), stations.end()}});
  }

  std::vector<Call> calls;
};

// One stand-in of each seam, shared with the service they are handed to.
struct ServiceStandIns {
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<ScriptedActingUser> acting_user = std::make_shared<ScriptedActingUser>();
  std::shared_ptr<ScriptedOrders> orders = std::make_shared<ScriptedOrders>();
  std::shared_ptr<ScriptedSubmit> submit = std::make_shared<ScriptedSubmit>();
  std::shared_ptr<ScriptedManagerPins> approvals = std::make_shared<ScriptedManagerPins>();
  std::shared_ptr<RecordingPublisher> publisher = std::make_shared<RecordingPublisher>();

  ServiceSeams seams() const { return {events, acting_user, orders, submit, approvals, publisher}; }
};

// A restaurant service over the core opened as the application opens it, on
// a fresh data folder, with a clock the test sets and scripted seams. The till
// is not set up with an outlet until set_up_outlet.
class ServiceOnDisk {
 public:
  explicit ServiceOnDisk(pos::Instant now) : clock_(std::make_shared<FixedClock>(now)) {
    AppConfig config;
    config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
    config.services.clock = clock_;
    config.app_version = "0.11.2";
    config.platform = "linux";
    const pos::testing::LogCapture quiet;
    auto core = open_restaurant_core(config, dir_.path() / "data");
    if (!core) throw std::runtime_error(core.error().message);
    app_ = std::move(core->app);
    service_ = std::make_unique<RestaurantService>(app_, config.shared, stand_ins.seams());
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
  RestaurantService& service() { return *service_; }

  ServiceStandIns stand_ins;

 private:
  pos::testing::TempDir dir_;
  std::shared_ptr<FixedClock> clock_;
  std::shared_ptr<pos::PosApp> app_;
  std::unique_ptr<RestaurantService> service_;
};

}  // namespace restaurant::testing
