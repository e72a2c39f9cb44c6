/*
 * Builds the running till in one pass and takes it apart again at the end. The event sink, hub
 * link and status listener are made before the core, because the core's configuration carries the
 * listener; they are given the core and the service once those exist. The background threads start
 * after the service, and several hold it or the core only weakly. The stop first ends the work
 * that uses the core, then drops its owners, so the database can close.
 */
#include "restaurant-pos/src/shell/setup.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/hub/enable.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/platform/print_spooler.hpp"
#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/src/sync/sync_supervisor.hpp"
#include "restaurant-core/src/printing/printer_port.hpp"
#include "restaurant-core/src/printing/spooler.hpp"
#include "restaurant-core/src/service/hub/outlet_hub_commands.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_retry.hpp"
#include "restaurant-core/src/service/live/live_link.hpp"
#include "restaurant-core/src/service/live/outlet_hub_link.hpp"
#include "restaurant-core/src/service/orders/order_announcements.hpp"
#include "restaurant-core/src/service/qr/qr_feed_task.hpp"
#include "restaurant-core/src/service/staff/core_staff_session.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"
#include "restaurant-core/src/service/start/open.hpp"
#include "restaurant-pos/src/shell/app_info.hpp"
#include "restaurant-pos/src/shell/built_in_links.hpp"
#include "restaurant-pos/src/shell/event_sink.hpp"
#include "restaurant-pos/src/shell/idle_lock.hpp"
#include "restaurant-pos/src/shell/status_follow_ups.hpp"
#include "restaurant-pos/src/updates/updates.hpp"

namespace tovira {

namespace {

// Tells an unset variable (none) from one set to nothing (an empty view). The view points into the
// process environment, so use it before anything changes that variable.
std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

restaurant::SetupLinks setup_links(const BuiltInLinks& links) {
  restaurant::SetupLinks setup{
      .gateway = std::nullopt, .server_directory_url = links.server_directory_url, .server_tls = std::nullopt};
  // The gateway is optional: when it is not configured or cannot be opened, `gateway` stays empty
  // and the start goes on.
  if (links.sign_in_gateway) {
    auto client = restaurant::SignInGatewayClient::open(*links.sign_in_gateway);
    if (client) {
      setup.gateway.emplace(std::move(*client));
    } else {
      pos::log_warn(fmt::format("no sign-in gateway: {}", client.error().message));
    }
  }
  return setup;
}

}  // namespace

std::expected<StartedShell, StartFailure> setup(const ShellFolders& folders, ShellStates& states,
                                                const std::shared_ptr<Runtime>& runtime,
                                                const std::vector<std::string>& arguments, const AdjustConfig& adjust) {
  // Leaves `already_running` false, so the caller treats the text as a failed start.
  const auto failed = [](std::string text) { return std::unexpected(StartFailure{.text = std::move(text)}); };
  // Checked before the log writer exists, so the returned text is the only report of this failure.
  if (!folders.log) return failed(folders.log.error());
  states.manage_log_guard(start_logging(*folders.log, level_from_env(environment("TOVIRA_LOG"))));
  states.manage_log_dir(LogDir{*folders.log});

  if (!folders.data) return failed(folders.data.error());
  const std::filesystem::path& data = *folders.data;
  auto lock = lock_data_folder(data);
  if (!lock) {
    // Only a lock attempt that itself failed is an ordinary error; another refusal means the
    // folder is taken, which is logged and reported through `already_running`.
    if (lock.error().refusal == LockRefusal::failed) return failed(lock.error().text);
    pos::log_warn(lock.error().text);
    return std::unexpected(StartFailure{.text = lock.error().text, .already_running = true});
  }

  const BuiltInSettings built_in = built_in_settings();
  const BuiltInLinks links = built_in_links(built_in);
  StartedShell shell;
  shell.lock = std::make_unique<InstanceLock>(std::move(*lock));
  shell.web_folder = data / "web-view";
  shell.tasks = std::make_unique<ShellTasks>();
  // Empty until the window opens. The sink shares the slot, so parts built now reach the pages
  // later without being rebuilt.
  shell.emitter = std::make_shared<EmitterSlot>();
  const auto sink = std::make_shared<EventSink>(shell.emitter);
  // One session object serves the core, the staff session and the sync.
  const auto session = std::make_shared<pos::Session>();
  const auto hub_link = std::make_shared<restaurant::LiveOutletHub>();

  restaurant::AppConfig config;
  auto secrets = pos::open_secret_store(std::string(kAppIdentifier), data / "credentials");
  if (!secrets) return failed(secrets.error().message);
  config.services.secret_store = std::move(*secrets);
  config.services.clock = std::make_shared<pos::SystemClock>();
  config.services.session = session;
  config.app_version = std::string(kAppVersion);
  config.platform = std::string(kPlatform);
  config.default_server_url = links.default_server_url;
  config.services.site_finder_address = std::string(built_in.sign_in_gateway_url);
  config.master_pull = std::make_shared<restaurant::RestaurantPullContext>();
  // Made before the core opens, since the configuration hands it over; its service is attached
  // further down. It is built on the same `config.shared` that the service receives.
  const auto listener = std::make_shared<restaurant::RestaurantStatusListener>(
      config.shared, restaurant::StatusListenerSeams{.events = sink,
                                                     .status = sink,
                                                     .tasks = runtime,
                                                     .hub_events = hub_link,
                                                     .follow_ups = std::make_shared<ServiceStatusFollowUps>()});
  config.services.status_listener = listener;

  // Without a resources folder the start goes on: `kds_folder` keeps its default and `print_fonts`
  // stays null.
  if (folders.resources) {
    config.kds_folder = kds_pages_folder(*folders.resources);
    shell.print_fonts = parse_print_fonts(load_print_fonts(*folders.resources));
  }

  // Runs after the defaults above, so its values win, and before the core opens with them.
  if (adjust) adjust(config);
  auto core = restaurant::open_restaurant_core(config, data);
  if (!core) return failed(core.error().message);
  shell.app = std::move(core->app);
  // The link was needed for the listener before there was a core, so it gets the core only here.
  hub_link->attach_core(shell.app);
  // The observer does not keep the link alive; a role change that arrives after the link has gone
  // is ignored.
  listener->set_role_observer([link = std::weak_ptr(hub_link)](pos::DeviceRole role) {
    if (const auto live = link.lock()) live->note_role(role);
  });
  const auto staff_session = std::make_shared<restaurant::CoreStaffSession>(shell.app, session);
  // The hub link fills several roles here: it is the service's hub and both link arguments of the
  // publisher, so orders and announcements go through one object.
  restaurant::ServiceSeams seams{
      .events = sink,
      .session = staff_session,
      .publisher = std::make_shared<restaurant::HubOrderChangePublisher>(hub_link, runtime, hub_link),
      .hub = hub_link,
      .printers = std::make_shared<restaurant::SystemPrinterPort>(shell.app, std::make_shared<pos::CupsPrintSpooler>(),
                                                                  std::make_shared<restaurant::SystemJobWatchClock>()),
      .print_fonts = shell.print_fonts,
  };
  shell.service =
      std::make_shared<restaurant::RestaurantService>(shell.app, config.shared, std::move(seams), setup_links(links));
  // Closes the loop between the two: the service is built on a core whose configuration already
  // carries this listener.
  listener->attach(shell.service);
  hub_link->attach_service(shell.service);
  // The outlet hub's restaurant commands run in the service from now on.
  restaurant::attach_outlet_hub(shell.service);
  // Once at start: a branch master's service comes up again from its stored
  // settings.
  shell.tasks->start([app = std::weak_ptr<pos::PosApp>(shell.app)](std::stop_token /*stop*/) {
    // The stop token is unused, so stopping the tasks waits for this call to return; `live` keeps
    // the core open until then.
    if (const auto live = app.lock()) pos::hub_start_task(live);
  });
  // Once at start: an open shift may have lost its Day Open to a crash.
  listener->spawn_day_open_reconcile();

  auto executable = running_executable();
  // Threads are already running here: returning destroys `shell`, whose tasks are asked to stop
  // and joined.
  if (!executable) return failed(executable.error());
  const auto updates = std::make_shared<Updates>(
      UpdatesParts{.service = shell.service,
                   .events = shell.emitter,
                   .tasks = runtime,
                   .updater = UpdaterConfig{.public_key = std::string(built_in.updater_public_key),
                                            .current_version = std::string(kAppVersion),
                                            .executable = *executable,
                                            .restart = reexecute(*executable, arguments)}});
  states.manage_updates(updates);
  // Loops on threads of their own until the shell stops them.
  shell.tasks->start([updates](std::stop_token stop) {
    // This thread shares ownership of the updater, which was given the service, so it has to end
    // before the core can close.
    run_update_checks(updates, [&stop] { return sleep_until_next_update_wake(stop); });
  });
  shell.tasks->start([staff = std::weak_ptr<restaurant::StaffSessionSeam>(staff_session)](std::stop_token stop) {
    run_idle_lock(staff, [&stop] { return sleep_until_next_idle_check(stop); });
  });
  shell.tasks->start(
      [service = std::weak_ptr<const restaurant::RestaurantService>(shell.service)](std::stop_token stop) {
        // The sleep returns false as soon as a stop is asked: a 30 second wait stopped after 2
        // seconds ends then, not 28 seconds later.
        restaurant::kitchen_print_task(service,
                                       [&stop](std::chrono::seconds wait) { return sleep_unless_stopped(stop, wait); });
      });
  shell.tasks->start([service =
                          std::weak_ptr<const restaurant::RestaurantService>(shell.service)](std::stop_token stop) {
    // A long poll under way ends with the shell too.
    const pos::ScopedTransferStop transfers(stop);
    restaurant::run_live_link(service, [&stop](std::chrono::seconds wait) { return sleep_unless_stopped(stop, wait); });
  });
  // The feed is optional too; when it cannot be opened the till runs without this thread.
  if (auto feed = restaurant::HttpQrFeedSource::open()) {
    // The task is stored in a std::function, so whatever it captures, the moved feed included,
    // must be copyable.
    shell.tasks->start([service = std::weak_ptr<const restaurant::RestaurantService>(shell.service),
                        feed = std::move(*feed)](std::stop_token stop) {
      // A poll under way ends with the shell too.
      const pos::ScopedTransferStop transfers(stop);
      restaurant::run_qr_feed_task(service, feed,
                                   [&stop](std::chrono::seconds wait) { return sleep_unless_stopped(stop, wait); });
    });
  } else {
    pos::log_warn(fmt::format("no QR feed: {}", feed.error().message));
  }

  // Recording commands wake the sync. The supervised sync runs until the
  // shell ends, which stops it and waits for it; its thread keeps the core.
  sink->set_sync_wake([app = std::weak_ptr<pos::PosApp>(shell.app)] {
    if (const auto live = app.lock()) live->wake_sync();
  });
  // The thread owns the core and the session, which keeps the raw session pointer valid for the
  // whole run. It must therefore be joined before the core can close.
  states.manage_sync(std::jthread([app = shell.app, session](std::stop_token stop) {
    pos::run_sync_supervisor(*app, session.get(), std::move(stop));
  }));

  // Until here `states.service()` is null; whoever finds the service also finds the updater and
  // the sync registered.
  states.manage_service(shell.service);
  return shell;
}

// `started` must hold a value, as it is used unchecked; it is empty afterwards.
void stop_shell(std::optional<StartedShell>& started, ShellStates& states, Runtime& runtime, std::string_view reason) {
  // Watches the core without owning it, to tell at the end whether the last holder let go.
  const std::weak_ptr<pos::PosApp> core = started->app;
  started->tasks->stop();
  // The branch master says goodbye on the LAN even when something still
  // holds the core.
  pos::hub_stop(*started->app);
  // From here the runtime refuses new tasks and no command is running that could still hold the
  // service.
  runtime.stop_and_wait();
  states.stop_sync();
  // The states own the service and the updater, so resetting `started` alone would leave the core
  // open.
  states.release_core();
  // Held until the database has closed.
  const std::unique_ptr<InstanceLock> lock = std::move(started->lock);
  started.reset();
  // A remaining holder is only logged; the stop does not wait for it.
  if (!core.expired()) pos::log_warn("the core was still held at the stop; its database closes with the process");
  pos::log_info("stopped", {{"reason", reason}});
  states.stop_logging();
}

}  // namespace tovira
