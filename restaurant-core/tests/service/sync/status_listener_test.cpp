/*
 * Drives a RestaurantStatusListener attached to a real RestaurantService on a fresh data folder
 * and checks what it passes on to the interface, to the hub's clients and to the follow-up work.
 * Recorders stand in for those receivers, and the listener and service share one
 * RestaurantSharedState that the tests change directly. Background work is queued and runs only
 * when a test calls run_all, which separates what happens inside a call from what waits for a
 * task. A test usually sets the link role, changes shared state, reports a status, runs the tasks
 * and then compares the recorders.
 */
#include "restaurant-core/src/service/sync/status_listener.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// The core's clock stands still at this instant, 09:30 on 27 December 2026, so nothing in these
// tests depends on the real time.
const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;

// Views and sessions are kept in order of arrival, so a test can match them one by one. A QR
// change carries no data and is only counted.
class RecordingStatusEvents final : public StatusEvents {
 public:
  void hub_status(const HubStatusView& view) override { views.push_back(view); }
  void qr_changed() override { ++qr; }
  void session_changed(const LockStateView& view) override { sessions.push_back(view); }

  std::vector<HubStatusView> views;
  int qr = 0;
  std::vector<LockStateView> sessions;
};

// Tasks wait until the test runs them; without a runtime they are refused.
class QueuedTasks final : public BackgroundTasks {
 public:
  bool start(std::function<void()> task) override {
    // A refused task is dropped, not kept for later: setting runtime back to true would not bring
    // it back.
    if (!runtime) return false;
    queued.push_back(std::move(task));
    return true;
  }
  void run_all() {
    // The batch is taken out of the member first, so a task that starts another one appends to the
    // emptied vector and not to the one being walked. The new task then waits for the next
    // run_all.
    auto tasks = std::exchange(queued, {});
    for (auto& task : tasks) task();
  }

  bool runtime = true;
  std::vector<std::function<void()>> queued;
};

class RecordingHubEvents final : public HubEventPublisher {
 public:
  struct Published {
    std::string event;
    std::vector<std::string> topics;
    std::string data;

    // Lets a test compare name, topics and data of an event in a single expectation.
    bool operator==(const Published&) const = default;
  };

  pos::Result<void> publish_hub_event(std::string_view event, std::span<const std::string> topics,
                                      const pos::JsonValue& data) override {
    // Name and topics arrive as views into the caller's memory, so they are copied. The data is
    // kept as JSON text, which can be compared directly with a view's to_json.
    published.push_back({std::string(event), {topics.begin(), topics.end()}, pos::write_json(data)});
    return {};
  }

  std::vector<Published> published;
};

class CountingFollowUps final : public StatusFollowUps {
 public:
  // The three follow-ups only count their calls. The service they are given is ignored, so no
  // photo, order or day record has to exist.
  void refresh_hub_orders(const RestaurantService&) override { ++refreshes; }
  void upload_bill_photos(const RestaurantService&) override { ++uploads; }
  void reconcile_day_open(const RestaurantService&) override { ++reconciles; }

  int refreshes = 0;
  int uploads = 0;
  int reconciles = 0;
};

// A restaurant service over a real core opened with the restaurant's status
// listener, on a fresh data folder; the core's hub status is the test's.
class ListenerOnDisk {
 public:
  ListenerOnDisk() {
    AppConfig config;
    // The listener has to exist before the core opens, since the configuration carries it there,
    // while the service can only be built from the opened core. That is why attach comes last and
    // joins the two. Passing the same config.shared to both is what lets a flag set through the
    // fixture reach the listener.
    listener = std::make_shared<RestaurantStatusListener>(
        config.shared, StatusListenerSeams{stand_ins.events, status, tasks, hub_events, follow_ups});
    config.services.status_listener = listener;
    config.services.hub_status = hub_link;
    config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
    config.services.clock = std::make_shared<testing::FixedClock>(kNow);
    config.app_version = "0.11.2";
    config.platform = "linux";
    // Captures the log lines of opening the core until the constructor returns.
    const pos::testing::LogCapture quiet;
    auto core = open_restaurant_core(config, dir_.path() / "data");
    // GoogleTest's fatal assertions cannot be used in a constructor, so a core that does not open
    // is raised as an exception, which fails the test with the core's message.
    if (!core) throw std::runtime_error(core.error().message);
    shared = config.shared;
    service = std::make_shared<RestaurantService>(core->app, config.shared, stand_ins.seams());
    listener->attach(service);
    // What the core's start told the listener.
    tasks->queued.clear();
    status->views.clear();
  }

  // The link state the listener keeps, as the hub's services report it.
  void link_as(pos::DeviceRole role) {
    // The role is set in two places: in the scripted status, which the service reads when asked,
    // and in the listener, which keeps what it is told. Setting only one would leave them
    // disagreeing.
    hub_link->status = {.role = role, .service = {}, .link = {}};
    listener->on_hub_link(hub_link->status);
    tasks->run_all();
    // Events sent because of the linking itself are forgotten. The interface's views are not, so a
    // test that counts views clears them after this call.
    hub_events->published.clear();
  }

  // Reduces the events to their names in sending order, for tests that care about what was sent
  // and not about its content.
  std::vector<std::string> published_events() const {
    std::vector<std::string> events;
    for (const auto& published : hub_events->published) events.push_back(published.event);
    return events;
  }

  testing::ServiceStandIns stand_ins;
  // The recorders are created by their initialisers, before the constructor body hands them to the
  // listener. The fixture keeps its own pointers so that tests can read them afterwards.
  std::shared_ptr<RecordingStatusEvents> status = std::make_shared<RecordingStatusEvents>();
  std::shared_ptr<QueuedTasks> tasks = std::make_shared<QueuedTasks>();
  std::shared_ptr<RecordingHubEvents> hub_events = std::make_shared<RecordingHubEvents>();
  std::shared_ptr<CountingFollowUps> follow_ups = std::make_shared<CountingFollowUps>();
  std::shared_ptr<testing::ScriptedHubStatus> hub_link = std::make_shared<testing::ScriptedHubStatus>();
  std::shared_ptr<RestaurantStatusListener> listener;
  std::shared_ptr<RestaurantSharedState> shared;
  std::shared_ptr<RestaurantService> service;

 private:
  pos::testing::TempDir dir_;
};

// Fields not named here, such as last_sync, keep their defaults, so a view made from this status
// shows no time of a last sync.
pos::SyncStatus sync_at(pos::SyncPhase phase, bool online, std::uint64_t pending = 0) {
  pos::SyncStatus status;
  status.phase = phase;
  status.online = online;
  status.pending = pending;
  return status;
}

// A republish reaches the interface even when nothing changed, while the clients get an event only
// if the view differs from the one they were last sent. Two republishes with one charge problem
// give two views and one event; raising the count to 2 gives the third view and the second event.
TEST(StatusListener, TheHubsClientsHearOfAViewOnlyWhenItChanged) {
  ListenerOnDisk disk;
  disk.link_as(pos::DeviceRole::hub);
  disk.status->views.clear();
  // The count is raised after linking so that the first republish differs from any view the
  // clients were sent while the role was being set.
  disk.shared->charge_problems.store(1);

  disk.service->republish_hub_status();
  disk.service->republish_hub_status();
  // Both republishes are made before a task runs, and the repeat must still not produce a second
  // event.
  disk.tasks->run_all();
  EXPECT_EQ(disk.status->views.size(), 2u);
  ASSERT_EQ(disk.hub_events->published.size(), 1u);
  EXPECT_EQ(disk.hub_events->published[0].event, "hub://status");
  EXPECT_EQ(disk.hub_events->published[0].topics, std::vector<std::string>{"*"});
  // The clients get exactly the JSON of the view the interface was given, not a shortened form.
  EXPECT_EQ(disk.hub_events->published[0].data, disk.status->views[0].to_json());

  disk.shared->charge_problems.store(2);
  disk.service->republish_hub_status();
  disk.tasks->run_all();
  EXPECT_EQ(disk.status->views.size(), 3u);
  ASSERT_EQ(disk.hub_events->published.size(), 2u);
  EXPECT_EQ(disk.status->views.back().charges, 2);
  EXPECT_EQ(disk.hub_events->published[1].data, disk.status->views.back().to_json());
}

// In each row the interface hears of both the view and the QR change. The clients hear of them
// only in the first row, where the role is hub, the hub work is not held and the service still
// exists.
TEST(StatusListener, OnlyTheLiveHubPublishesToClients) {
  struct Case {
    std::string_view name;
    pos::DeviceRole role;
    bool held;
    bool service_gone;
    bool to_clients;
  };
  const Case cases[] = {
      {"hub", pos::DeviceRole::hub, false, false, true},
      {"standalone", pos::DeviceRole::standalone, false, false, false},
      {"terminal", pos::DeviceRole::terminal, false, false, false},
      {"hub work held", pos::DeviceRole::hub, true, false, false},
      {"service gone", pos::DeviceRole::hub, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerOnDisk disk;
    disk.link_as(c.role);
    disk.listener->set_hub_work_held(c.held);
    // This drops the fixture's pointer to the service, so the row relies on the listener not
    // keeping the service alive through attach.
    if (c.service_gone) disk.service.reset();
    // Without this flag the announcement below would have nothing to tell, and the QR count would
    // stay at 0.
    disk.shared->qr_changed.store(true);
    disk.shared->charge_problems.store(1);
    HubStatusView view;
    view.role = c.role;
    view.charges = 1;
    // The listener is called directly and not through the service, because one row has no service
    // left to call.
    disk.listener->publish_hub_status(view);
    disk.listener->announce_qr_changed();
    disk.tasks->run_all();

    // Linking may already have left views in the recorder, so the last one is checked instead of
    // the number of views.
    EXPECT_EQ(disk.status->views.back().charges, 1);
    EXPECT_EQ(disk.status->qr, 1);
    const std::vector<std::string> to_clients{"hub://status", "qr://changed"};
    // The whole list is compared, so the order counts too: the status first, then the QR change.
    EXPECT_EQ(disk.published_events(), c.to_clients ? to_clients : std::vector<std::string>{});
  }
}

// The shared flag means a QR change still has to be told, and telling it clears the flag. After
// the first announcement both the second one and the status report find it cleared.
TEST(StatusListener, AQrChangeIsAnnouncedOnce) {
  ListenerOnDisk disk;
  disk.link_as(pos::DeviceRole::hub);
  disk.shared->qr_changed.store(true);

  disk.service->announce_qr_changed();
  disk.service->announce_qr_changed();
  disk.listener->on_sync_status(sync_at(pos::SyncPhase::Idle, true));
  disk.tasks->run_all();

  EXPECT_EQ(disk.status->qr, 1);
  // A single event also shows that the idle status sent the clients no hub status of its own.
  ASSERT_EQ(disk.hub_events->published.size(), 1u);
  EXPECT_EQ(disk.hub_events->published[0], (RecordingHubEvents::Published{"qr://changed", {"*"}, "{}"}));
  EXPECT_FALSE(disk.shared->qr_changed.load());
}

// Each step is one status the core reports, in order; the follow-ups counted
// after the last.
TEST(StatusListener, AFinishedPassOnlineStartsTheFollowUpsOnce) {
  using enum pos::SyncPhase;
  // The last two fields have defaults so that a row names them only when it differs. The row
  // without a runtime has to spell out held as false to reach the field after it.
  struct Case {
    std::string_view name;
    std::vector<pos::SyncStatus> steps;
    int started;
    bool held = false;
    bool runtime = true;
  };
  // A pass counts as finished when a working phase is followed by Idle or Backoff while online. In
  // the row with two passes, Pushing to Idle is the first and PullingReference to Backoff the
  // second, so each follow-up runs twice. Idle after Idle finishes nothing, however the pending
  // count moves, and a pass that ends in Offline starts nothing.
  const Case cases[] = {
      {"counts change between passes", {sync_at(Idle, true, 1), sync_at(Idle, true, 2), sync_at(Idle, true, 0)}, 0},
      {"a pass under way", {sync_at(PullingReference, true), sync_at(Pushing, true), sync_at(PullingChanges, true)}, 0},
      {"a pass ends online, counts change after",
       {sync_at(Pushing, true), sync_at(Idle, true), sync_at(Idle, true, 3), sync_at(Idle, true, 0)},
       1},
      {"two passes",
       {sync_at(Pushing, true), sync_at(Idle, true), sync_at(PullingReference, true), sync_at(Backoff, true)},
       2},
      {"a pass stops offline", {sync_at(PullingReference, true), sync_at(Offline, false)}, 0},
      {"hub work held", {sync_at(Pushing, true), sync_at(Idle, true)}, 0, true},
      {"no runtime", {sync_at(Pushing, true), sync_at(Idle, true)}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerOnDisk disk;
    disk.listener->set_hub_work_held(c.held);
    disk.tasks->runtime = c.runtime;
    // Created after the fixture, so lines logged while the core was opened are not counted below.
    const pos::testing::LogCapture logs;
    for (const pos::SyncStatus& step : c.steps) {
      disk.listener->on_sync_status(step);
      disk.tasks->run_all();
    }
    // Uploading and reconciling are two tasks, so the one finished pass of the row without a
    // runtime leaves two of these lines. In the other rows their number must not be two.
    const bool dropped = std::ranges::count(logs.lines(), "debug no runtime: background task not started") == 2;
    EXPECT_EQ(dropped, !c.runtime);
    EXPECT_EQ(disk.follow_ups->uploads, c.started);
    EXPECT_EQ(disk.follow_ups->reconciles, c.started);
    // The newest status is kept even in the rows where it starts no work.
    EXPECT_EQ(disk.listener->sync_status(), c.steps.back());
  }
}

// Each step keeps its charge count, then is a status the core reports or,
// without one, a view published; the interface is told the views listed, in
// order, and the hub's clients none from the statuses.
TEST(StatusListener, TheInterfaceHearsOfAStatusWhenTheViewItShowsChanged) {
  using enum pos::SyncPhase;
  // A missing status stands for a republish through the service instead of a report from the core.
  struct Step {
    std::optional<pos::SyncStatus> status;
    std::int64_t charges = 0;
  };
  const auto status = [](pos::SyncStatus s, std::int64_t charges = 0) { return Step{std::move(s), charges}; };
  // The time of the last sync is the same text on every call, so two statuses made here differ
  // only in phase and pending count.
  const auto synced = [](pos::SyncPhase phase, std::uint64_t pending) {
    pos::SyncStatus s = sync_at(phase, true, pending);
    s.last_sync = "2026-12-27T09:30:00Z";
    return s;
  };
  // What one view must show. For the last sync only its presence is checked, not the time itself.
  struct Told {
    std::int64_t pending;
    bool online;
    bool synced;
    std::int64_t charges = 0;
  };
  struct Case {
    std::string_view name;
    std::vector<Step> steps;
    std::vector<Told> told;
  };
  // The phase is not part of the view, so Pushing after PullingReference tells nothing new. In the
  // counts row, pending goes 2, 1, 1 and gives two views, as the last status shows what is already
  // on display. A republish is told even when equal: the row with three charges gets two views
  // from its two republishes, and the status after them, showing the same, adds none. In the last
  // row the status alone brings the new charge count to the interface.
  const Case cases[] = {
      {"a pass's phases",
       {status(sync_at(PullingReference, true)), status(sync_at(Pushing, true))},
       {{0, true, false}}},
      {"counts",
       {status(sync_at(Pushing, true, 2)), status(sync_at(Pushing, true, 1)), status(sync_at(Idle, true, 1))},
       {{2, true, false}, {1, true, false}}},
      {"a finished pass",
       {status(sync_at(PullingChanges, true)), status(synced(Idle, 0)), status(synced(Pushing, 0))},
       {{0, true, false}, {0, true, true}}},
      {"offline",
       {status(sync_at(Pushing, true)), status(sync_at(Offline, false)), status(sync_at(Backoff, false))},
       {{0, true, false}, {0, false, false}}},
      {"a published view, then the status it shows",
       {status(sync_at(Pushing, true)), Step{std::nullopt, 3}, Step{std::nullopt, 3}, status(sync_at(Idle, true), 3)},
       {{0, true, false}, {0, true, false, 3}, {0, true, false, 3}}},
      {"charges kept without a view, then a phase",
       {status(sync_at(Pushing, true)), status(sync_at(Idle, true), 2)},
       {{0, true, false}, {0, true, false, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerOnDisk disk;
    disk.link_as(pos::DeviceRole::hub);
    // Views from the linking are dropped so that view i below belongs to entry i of the expected
    // list.
    disk.status->views.clear();
    for (const Step& step : c.steps) {
      disk.shared->charge_problems.store(step.charges);
      if (step.status) {
        disk.listener->on_sync_status(*step.status);
      } else {
        disk.service->republish_hub_status();
      }
      disk.tasks->run_all();
    }
    // Has to be fatal, because the loop below indexes the recorded views by the length of the
    // expected list.
    ASSERT_EQ(disk.status->views.size(), c.told.size());
    for (std::size_t i = 0; i < c.told.size(); ++i) {
      const HubStatusView& view = disk.status->views[i];
      EXPECT_EQ(view.pending, c.told[i].pending) << i;
      EXPECT_EQ(view.server_reachable, c.told[i].online) << i;
      EXPECT_EQ(view.last_synced_at.has_value(), c.told[i].synced) << i;
      EXPECT_EQ(view.charges, c.told[i].charges) << i;
    }
    const auto to_clients = std::ranges::count(disk.published_events(), std::string("hub://status"));
    // One event is enough for a row with republishes: its second republish repeats the view the
    // clients already have. Rows made only of statuses send the clients none.
    EXPECT_EQ(to_clients, std::ranges::any_of(c.steps, [](const Step& step) { return !step.status; }) ? 1 : 0);
  }
}

TEST(StatusListener, ChangedOrdersGoToTheInterfaceAndFromTheHubToItsClients) {
  ListenerOnDisk disk;
  // Two orders on the outlet: burgers go to the grill, cola to the bar.
  const auto set_up = disk.service->app().db_task([](pos::Connection& db) -> pos::Result<void> {
    testing::cache_outlet_profile(
        db, testing::outlet_profile_json("Main Street POS", 2, R"("restaurant":{"enabled":true})"));
    testing::register_device(db, "T1-", "T1", "hub");
    db.execute(
        "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
        "WHERE id = 1");
    testing::put_master(db, "kitchen_station", "grill", R"({"name":"grill","items":["BURGER"]})");
    testing::put_master(db, "kitchen_station", "bar", R"({"name":"bar","items":["COLA"]})");
    // The orders below are submitted in this user's name.
    testing::add_cashier(db, "waiter");
    return {};
  });
  ASSERT_TRUE(set_up) << set_up.error().message;
  for (
      const char* order :
      {R"({"local_id":"order-1","order_type":"takeaway","items":[{"line_id":"c1","item_code":"COLA","qty":"1","rate":"1"}]})",
       R"({"local_id":"order-2","order_type":"takeaway","items":[{"line_id":"b1","item_code":"BURGER","qty":"1","rate":"5"}]})"}) {
    const auto created =
        disk.service->submit_order_event({"create", pos::testing::json(order), {}}, std::string("waiter"));
    ASSERT_TRUE(created) << created.error().message;
  }
  // Submitting the orders may have made announcements of its own. They are cleared so that the
  // counts below belong to the status report.
  disk.stand_ins.publisher->calls.clear();
  disk.stand_ins.events->orders_changed_calls.clear();
  disk.link_as(pos::DeviceRole::hub);
  // An order this till does not hold is announced without a station.
  const std::vector<std::string> ids{"order-1", "gone", "order-2"};
  disk.shared->changed_orders.append(ids);

  // The interface is told inside this call. The event for the clients needs the stations of the
  // orders, which are loaded in a task, so the publisher is still empty until run_all.
  disk.listener->on_sync_status(sync_at(pos::SyncPhase::Idle, true, 1));
  EXPECT_EQ(disk.stand_ins.events->orders_changed_calls, std::vector<std::vector<std::string>>{ids});
  EXPECT_TRUE(disk.stand_ins.publisher->calls.empty());  // the loading waits for its task
  disk.tasks->run_all();
  ASSERT_EQ(disk.stand_ins.publisher->calls.size(), 1u);
  EXPECT_EQ(disk.stand_ins.publisher->calls[0].local_ids, ids);
  // The cola of order-1 gives bar and the burger of order-2 gives grill. The id without an order
  // adds no station but stays in the list of ids.
  EXPECT_EQ(disk.stand_ins.publisher->calls[0].stations, (std::vector<std::string>{"bar", "grill"}));
  // The listener took the ids out of the shared list, which is why the next status announces
  // nothing more.
  EXPECT_TRUE(disk.service->take_changed_order_ids().empty());

  disk.listener->on_sync_status(sync_at(pos::SyncPhase::Idle, true, 2));
  disk.tasks->run_all();
  EXPECT_EQ(disk.stand_ins.events->orders_changed_calls.size(), 1u);
  // Refreshing orders from the hub is a terminal's work, so the hub itself never asks for it here.
  EXPECT_EQ(disk.follow_ups->refreshes, 0);
}

// The counterpart of the hub's case: the terminal's interface hears of the changed order at the
// status, but instead of publishing it the terminal asks once for a refresh of the hub's orders.
TEST(StatusListener, ATerminalRefreshesTheHubsOrdersAndPublishesNothing) {
  ListenerOnDisk disk;
  disk.link_as(pos::DeviceRole::terminal);
  disk.shared->changed_orders.add_once("order-1");

  // The status is offline on purpose: the refresh does not depend on the server being reachable.
  disk.listener->on_sync_status(sync_at(pos::SyncPhase::Idle, false, 1));
  disk.tasks->run_all();
  EXPECT_EQ(disk.stand_ins.events->orders_changed_calls.size(), 1u);
  EXPECT_TRUE(disk.stand_ins.publisher->calls.empty());
  EXPECT_EQ(disk.follow_ups->refreshes, 1);
  EXPECT_TRUE(disk.hub_events->published.empty());
}

TEST(StatusListener, LinkStatusKeepsTheFreshLinkStateAndEmitsNothing) {
  ListenerOnDisk disk;
  disk.hub_link->status = {.role = pos::DeviceRole::terminal,
                           .service = {},
                           .link = pos::HubLink{.name = "Hub till", .address = "", .online = false}};

  // on_hub_link was not called with the new status, so the listener can know it only because
  // link_status read it and passed it on.
  const auto view = disk.service->link_status();
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->role, pos::DeviceRole::terminal);
  EXPECT_FALSE(view->hub_reachable);
  // An empty address is still reported as a value and not as a missing one.
  EXPECT_EQ(view->hub_address, std::optional<std::string>(""));
  EXPECT_EQ(disk.listener->hub_link_state(), disk.hub_link->status);
  EXPECT_TRUE(disk.status->views.empty());

  disk.hub_link->status.role = pos::DeviceRole::hub;
  // setup_status refreshes the kept link state in the same way, here with only the role changed.
  ASSERT_TRUE(disk.service->setup_status());
  EXPECT_EQ(disk.listener->hub_link_state().role, pos::DeviceRole::hub);
}

TEST(StatusListener, ASessionChangeCarriesTheStaffRolesTheSetupStatusRead) {
  ListenerOnDisk disk;
  ASSERT_TRUE(disk.service->app().db_task([](pos::Connection& db) -> pos::Result<void> {
    db.execute(
        "INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) "
        "VALUES ('ana', 'Ana', 1, '[\"Restaurant Manager\"]', 'now')");
    return {};
  }));
  // Has to come before the session change: this call reads the cashier table, and the roles found
  // there are what the listener adds later.
  ASSERT_TRUE(disk.service->setup_status());

  // The entry handed over names no roles, so the role expected below can only come from the
  // earlier read.
  disk.listener->session_changed(pos::SessionCashier{
      .staff = pos::StaffEntry{.user = "ana", .full_name = "Ana", .has_pin = true}, .pins_in_force = true});
  ASSERT_EQ(disk.status->sessions.size(), 1u);
  EXPECT_FALSE(disk.status->sessions[0].locked);
  // Fatal because the next line reads through the optional staff entry.
  ASSERT_TRUE(disk.status->sessions[0].staff);
  EXPECT_EQ(disk.status->sessions[0].staff->roles, std::vector<std::string>{"Restaurant Manager"});
}

}  // namespace
}  // namespace restaurant
