/*
 * Takes one sync pass from the server's bootstrap to the finished status: profile checked and
 * cached, outbox pushed, terminal steps run where the role asks for them, changes pulled, the
 * signed-in cashier checked again. The steps share one client, which a key trade replaces for all
 * that follow. Returning true means the pass ended early, and false that it reached its end. A
 * requested stop is looked for between steps, so a step under way is not cut short by these
 * checks.
 */
#include "pos-core/src/sync/sync_pass.hpp"

#include <optional>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/services/terminal_refusal.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/erp/device_methods.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/payment_terminal/tokens.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/src/sync/fawtara_refresh.hpp"
#include "pos-core/src/sync/hub_relay.hpp"
#include "pos-core/src/sync/key_exchange.hpp"
#include "pos-core/src/sync/outbox_push.hpp"
#include "pos-core/src/sync/pull.hpp"
#include "pos-core/src/sync/push_failure.hpp"
#include "pos-core/src/sync/sync_lease.hpp"
#include "pos-core/src/sync/terminal_steps.hpp"

namespace pos {

namespace {

// Carries the trade along with the profile, so that the pass knows its one trade is used up.
struct FetchedBootstrap {
  Bootstrap bootstrap;
  bool exchanged = false;  // the key was traded for it
};

// The profile of the pass, traded for a device key on the server's demand
// (once: a server that still asks after a trade is not asked again). None
// when the pass stops, its reason in the status.
std::optional<FetchedBootstrap> fetch_bootstrap(PosApp& app, ErpClient& client, std::string_view device_id,
                                                const std::stop_token& stop) {
  bool exchanged = false;
  // Asks at most twice: a first demand for a new key leads to a trade and a second request, and a
  // second demand ends the pass for a person to look at.
  for (;;) {
    auto bootstrap = get_bootstrap(client, device_id);
    if (bootstrap) return FetchedBootstrap{std::move(*bootstrap), exchanged};
    const ErpError& error = bootstrap.error();
    if (error.kind != ErpErrorKind::rekey_required) {
      record_erp_failure(app, error);
      return std::nullopt;
    }
    if (exchanged) {
      // The server did answer, so it counts as online even though the pass stops before the line
      // that normally records this.
      app.sync_status().set_server_online(true);
      app.sync_status().stop_sync(SyncPhase::NeedsAttention,
                                  key_exchange_refused_message("the server still asks for a key exchange"));
      return std::nullopt;
    }
    if (stop.stop_requested()) return std::nullopt;
    std::optional<ErpClient> link = exchange_key_on_demand(app, client);
    if (!link) return std::nullopt;
    // `client` is the caller's own, so the steps after the bootstrap use the new key too.
    client = std::move(*link);
    exchanged = true;
    if (stop.stop_requested()) return std::nullopt;
  }
}

// "key_kind" "user": the server would rather the till had a key of its own.
bool signs_in_with_user_key(const Bootstrap& bootstrap) {
  const JsonValue& document = bootstrap.document.value();
  // A document that is no object, or a "key_kind" that is missing or no string, counts as no: no
  // trade is offered.
  if (!document.is_object()) return false;
  const JsonValue* kind = document.find("key_kind");
  return kind != nullptr && kind->is_string() && kind->as_string() == "user";
}

// Kept once per process; a failure only means the next pass asks again.
void refresh_capabilities(PosApp& app, const ErpClient& client) {
  SyncStatusRecord& status = app.sync_status();
  if (status.capabilities_fetched()) return;
  const auto capabilities = get_sync_capabilities(client);
  if (!capabilities) {
    log_info(fmt::format("capabilities not refreshed: {}", erp_error_text(capabilities.error())));
    return;
  }
  const Instant now = app.clock().now();
  const Features& features = capabilities->features;
  // A view into `capabilities`, which must outlive the database task below; none when the server
  // names no time zone.
  const std::optional<std::string_view> zone =
      capabilities->site_timezone ? std::optional<std::string_view>(*capabilities->site_timezone) : std::nullopt;
  const auto stored = app.db_task([&](Connection& connection) {
    return store_capability_flags(connection, features.fawtara, features.verify_page, zone, now);
  });
  // Set only once the flags are stored, so a failed write is asked for again just like a failed
  // request.
  if (stored) status.set_capabilities_fetched();
}

}  // namespace

bool run_sync_pass(PosApp& app, ErpClient client, std::string_view device_id, Session* session, std::stop_token stop) {
  SyncStatusRecord& status = app.sync_status();
  // Returns true so that a step can record its reason and leave the pass in one statement.
  const auto stop_with = [&](SyncPhase phase, std::string_view message) {
    status.stop_sync(phase, message);
    return true;
  };

  if (stop.stop_requested()) return true;
  status.set_sync_phase(SyncPhase::PullingReference);
  std::optional<FetchedBootstrap> fetched = fetch_bootstrap(app, client, device_id, stop);
  if (!fetched) return true;
  Bootstrap& bootstrap = fetched->bootstrap;

  if (stop.stop_requested()) return true;
  // At most one trade a pass.
  if (!fetched->exchanged && signs_in_with_user_key(bootstrap)) {
    // An offer that brings no link is no reason to stop: the pass goes on with the client it has.
    if (std::optional<ErpClient> link = offer_key_exchange(app, client)) client = std::move(*link);
  }

  if (stop.stop_requested()) return true;
  // Waits until the bootstrap has arrived, since that answer is what shows the server can be
  // reached.
  status.set_server_online(true);
  status.mark_server_contact(app.clock().now());
  note_terminal_answered(app);

  if (stop.stop_requested()) return true;
  // Comes before the cache is written, so a profile that fails the check never replaces the cached
  // one.
  if (const auto checked = check_pos_profile(bootstrap); !checked) {
    return stop_with(SyncPhase::NeedsAttention, checked.error().message);
  }

  if (stop.stop_requested()) return true;
  // Its outcome does not matter here: the cache below never keeps a token.
  (void)app.credential_task([&]() -> Result<void> {
    store_terminal_tokens(app.database(), *app.config().secret_store, bootstrap);
    return {};
  });

  if (stop.stop_requested()) return true;
  const Instant fetched_at = app.clock().now();
  if (const auto saved = app.db_task([&](Connection& connection) {
        return save_profile_cache(connection, bootstrap, bootstrap.document.value(), fetched_at);
      });
      !saved) {
    return stop_with(SyncPhase::Backoff, saved.error().message);
  }

  if (stop.stop_requested()) return true;
  // Returns nothing to test: the pass goes on to the push whether or not the capabilities were
  // read.
  refresh_capabilities(app, client);

  if (stop.stop_requested()) return true;
  status.set_sync_phase(SyncPhase::Pushing);
  // The push comes before the pull, and a push that stops ends the pass, so nothing is pulled
  // after it.
  if (push_outbox(app, client, device_id)) return true;

  if (stop.stop_requested()) return true;
  // Read from the database at this point, not handed in by the caller; without it the pass cannot
  // tell whether the terminal steps apply, so a failed read stops it.
  const auto role = app.db_task([](Connection& connection) { return load_device_role(connection); });
  if (!role) return stop_with(SyncPhase::Backoff, role.error().message);

  if (*role == DeviceRole::terminal) {
    if (stop.stop_requested()) return true;
    // The push may have taken most of the lease.
    if (!renew_sync_lease(app) || run_terminal_steps(app, client)) return true;
  }

  if (stop.stop_requested()) return true;
  // Lent to the pull by address, so it has to live until that call returns.
  const HubPageRelay hub_relay;
  const bool pull_stopped =
      pull_changes(app, client, device_id, PullSources{app.registry().pull_entities, session, &hub_relay});

  // Also after a stopped pull: the pulled cashiers decide who stays signed in.
  if (session != nullptr) {
    // A failure here is only logged and does not decide how the pass ends; a pass run without a
    // session skips the check.
    if (const auto rechecked = session->recheck_cashier(app); !rechecked) {
      log_warn(fmt::format("could not re-check the signed-in cashier: {}", rechecked.error().message));
    }
  }
  // The pull's result is held back until here so that the cashier check above runs either way.
  if (pull_stopped || stop.stop_requested()) return true;

  refresh_fawtara_statuses(app, client, device_id);

  if (stop.stop_requested()) return true;
  // One reading serves both the clock record and the status text, so the two agree. Passes that
  // ended early never get here, so the last completed pass keeps its earlier time.
  const Instant finished_at = app.clock().now();
  status.update_sync_clock([&](SyncClock& clock) { clock.last_completed_pass = finished_at; });
  status.finish_pass(format_utc_millis(finished_at));
  return false;
}

}  // namespace pos
