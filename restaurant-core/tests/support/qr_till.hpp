/*
 * Puts together a till whose QR feed work can be driven step by step and inspected. QrTill opens a
 * real core in a temporary folder, then joins it to a service, a status listener and the recorders
 * defined here. A test queues answers in `feed`, calls run_cycles, and looks at the recorded
 * calls, the count of changes or the stored names. The listener, the push journal and the service
 * need one another, so the constructor links them in a fixed order.
 */
#pragma once

// A deciding till on disk for the QR tests: the restaurant's status listener
// running its work at once, the hub's push journal on the till's own
// database, QR settings written into the cached profile and a scripted feed.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/hub/push/push.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/qr/qr_feed.hpp"
#include "restaurant-core/src/service/qr/qr_feed_task.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/run_at_once.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant::testing {

// Noon UTC; both the till's clock and the journal's entries use it.
inline const pos::Instant kNow = std::chrono::sys_days{std::chrono::December / 2 / 2026} + std::chrono::hours(12);

// Counts QR changes and drops the other notices.
class CountingStatusEvents final : public StatusEvents {
 public:
  void hub_status(const HubStatusView&) override {}
  void qr_changed() override {
    // Counted before the hook runs, so `then` already sees the new number: 1 at the first change.
    ++qr;
    if (then) then();
  }
  void session_changed(const LockStateView&) override {}
  int qr = 0;
  std::function<void()> then;  // run after each count
};

// Leaves out the work that would follow a status change, so a test sees the effects of the change
// alone.
class NoFollowUps final : public StatusFollowUps {
 public:
  void refresh_hub_orders(const RestaurantService&) override {}
  void upload_bill_photos(const RestaurantService&) override {}
  void reconcile_day_open(const RestaurantService&) override {}
};

// The hub's push journal on the till's own database.
class StoredPushEvents final : public HubEventPublisher {
 public:
  pos::Result<void> publish_hub_event(std::string_view event, std::span<const std::string> topics,
                                      const pos::JsonValue& data) override {
    // `app` must be set before the first event arrives; QrTill does so as soon as the core is
    // open. An error from the store is passed on, while its success value is dropped because
    // callers expect none.
    return app->db_task([&](pos::Connection& db) -> pos::Result<void> {
      auto stored = pos::store_hub_push_event(db, "tovira_restaurant", event, topics, data, kNow);
      if (!stored) return std::unexpected(std::move(stored.error()));
      return {};
    });
  }
  std::shared_ptr<pos::PosApp> app;
};

// Answers the scripted values in turn and records every call.
class ScriptedFeed final : public QrFeedSource {
 public:
  // Holds owned strings, since the views passed to the fetch need not outlive it.
  struct Call {
    std::string base_url, method, key;
    std::optional<std::int64_t> version;
  };

  Result<pos::JsonValue> fetch_qr_feed(std::string_view base_url, std::string_view method, std::string_view key,
                                       std::optional<std::int64_t> version) const override {
    calls.push_back({std::string(base_url), std::string(method), std::string(key), version});
    // Running out of answers looks like a lost connection, so a test may script fewer answers than
    // there are fetches. The call has been recorded by then all the same.
    if (answers.empty()) return std::unexpected(RestaurantError(ErrorCode::offline, "no answer scripted"));
    // The answer is moved out before its slot is removed; each one is given once, in the order
    // queued.
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }

  // Mutable because the interface declares the fetch const, yet it must use up answers and note
  // calls.
  mutable std::deque<Result<pos::JsonValue>> answers;
  mutable std::vector<Call> calls;
};

// A deciding till on disk with the restaurant's status listener, QR settings
// the test writes into its cached profile, and a scripted feed.
class QrTill {
 public:
  // The listener has to exist before the core opens, as the configuration carries it in. The core
  // then provides the app that the push journal, the acting user and the service need, and
  // attaching the service to the listener comes after all of them.
  QrTill() {
    AppConfig config;
    listener = std::make_shared<RestaurantStatusListener>(
        config.shared, StatusListenerSeams{stand_ins.events, status, std::make_shared<RunAtOnce>(), push_events,
                                           std::make_shared<NoFollowUps>()});
    config.services.status_listener = listener;
    config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
    config.services.clock = clock;
    config.app_version = "0.11.2";
    config.platform = "linux";
    // Held until the constructor ends, so it covers the later set-up steps as well as the opening.
    const pos::testing::LogCapture quiet;
    auto core = open_restaurant_core(config, dir_.path() / "data");
    if (!core) throw std::runtime_error(core.error().message);
    app = core->app;
    push_events->app = app;
    stand_ins.acting_user->app = app;
    // The listener and the service are given this same shared state, so what one changes there the
    // other sees.
    shared = config.shared;
    service = std::make_shared<RestaurantService>(app, config.shared, stand_ins.seams());
    listener->attach(service);
    // The core made its device row when it opened; the till is linked to its site.
    on_database([](pos::Connection& db) {
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', device_short = 'T1', pos_profile = 'Main', "
          "offline_prefix = 'T1-' WHERE id = 1");
    });
    settings(R"("enabled":true,"accepting":true,"watch_key":" wk-1 ","poll_seconds":5)");
  }

  // `qr` is a list of members without outer braces: "enabled":false becomes
  // "restaurant":{"qr":{"enabled":false}}. The text is built from this argument alone, so members
  // from an earlier call must be repeated to be kept.
  void settings(const std::string& qr) {
    on_database([&](pos::Connection& db) {
      cache_outlet_profile(db, outlet_profile_json("Main Street POS", 3, R"("restaurant":{"qr":{)" + qr + "}}"));
    });
  }

  // Lets a test pass work that returns nothing, where the core's job must return a result. The
  // work is captured by reference, which holds because the job's result is awaited here.
  template <class Work>
  void on_database(Work&& work) {
    auto done = app->db_task([&](pos::Connection& db) -> pos::Result<void> {
      work(db);
      return {};
    });
    if (!done) throw std::runtime_error(done.error().message);
  }

  // Sorted by name, so a comparison does not depend on the order in which the codes arrived.
  std::vector<std::string> stored() {
    std::vector<std::string> names;
    on_database([&](pos::Connection& db) {
      for (auto& [name] : db.query<std::string>("SELECT name FROM rest_qr ORDER BY name")) names.push_back(name);
    });
    return names;
  }

  std::filesystem::path database_file() const { return dir_.path() / "data" / "tovira-restaurant.db"; }

  // The waits of `cycles` cycles of the task.
  std::vector<std::int64_t> run_cycles(int cycles) {
    std::vector<std::int64_t> waits;
    const pos::testing::LogCapture quiet;
    // The callback stands in for sleeping: it notes the wait and returns whether to go on. For 3
    // cycles the sizes 1 and 2 continue and 3 stops, giving three waits. As the check follows the
    // push, asking for 0 still notes one if the task reaches a wait.
    run_qr_feed_task(service, feed, [&](std::chrono::seconds wait) {
      waits.push_back(wait.count());
      return static_cast<int>(waits.size()) < cycles;
    });
    return waits;
  }

  ServiceStandIns stand_ins;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kNow);
  std::shared_ptr<CountingStatusEvents> status = std::make_shared<CountingStatusEvents>();
  std::shared_ptr<StoredPushEvents> push_events = std::make_shared<StoredPushEvents>();
  std::shared_ptr<ScriptedFeed> feed = std::make_shared<ScriptedFeed>();
  std::shared_ptr<RestaurantStatusListener> listener;
  std::shared_ptr<RestaurantSharedState> shared;
  std::shared_ptr<pos::PosApp> app;
  std::shared_ptr<RestaurantService> service;

 private:
  pos::testing::TempDir dir_;
};

}  // namespace restaurant::testing
