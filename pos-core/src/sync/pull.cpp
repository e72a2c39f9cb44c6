#include "pos-core/src/sync/pull.hpp"

#include <memory>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/erp/pull_page.hpp"
#include "pos-core/src/records/staff/pin_keys.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sync/sync_cursor.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/src/sync/entity_not_offered.hpp"
#include "pos-core/src/sync/pulled_page.hpp"
#include "pos-core/src/sync/push_failure.hpp"
#include "pos-core/src/sync/sync_lease.hpp"

namespace pos {

namespace {

constexpr std::string_view kPullMethod = "sync.pull_changes";

// The server seals the PIN hashes it sends under its own key only when this
// till holds that key and seals PINs at all; anything unreadable on the way
// asks for them as they are.
bool ask_for_sealed_pins(PosApp& app, Session* session) {
  return session != nullptr && session->seals_under_server_key(app);
}

// A terminal seals its PINs under its hub's key, which comes with the pages
// the hub hands on; a till of any other role ignores it. True when kept.
bool keep_hub_pin_key(PosApp& app, Session* session, std::string_view key) {
  if (session == nullptr) return false;
  const auto role = app.db_task([](Connection& connection) { return load_device_role(connection); });
  if (!role || *role != DeviceRole::terminal) return false;
  if (const auto kept = session->adopt_server_pin_key(app, key); !kept) {
    log_warn(fmt::format("could not keep the branch master's PIN key: {}", kept.error().message));
    return false;
  }
  return true;
}

ErpResult<PullPage> fetch_page(const ErpClient& client, const JsonValue& request) {
  const ErpResult<JsonValue> answer = client.call(kPullMethod, request);
  if (!answer) return std::unexpected(answer.error());
  auto page = read_pull_page(*answer);
  if (!page) return std::unexpected(ErpError::decode(page.error().message));
  return std::move(*page);
}

class Pull {
 public:
  Pull(PosApp& app, const ErpClient& client, std::string_view device_id, const PullSources& sources)
      : app_(app),
        client_(client),
        device_id_(device_id),
        sources_(sources),
        run_id_(new_uuid_v7(app.clock().now())),
        handlers_(registered_handlers(sources.entities)),
        registry_{handlers_, app.registry(), sources.hub_relay} {
    read_pin_key();
  }

  // False when the pull must stop, the reason then being in the sync status.
  bool entity(const PullEntity& entity) {
    for (int pages = 0; pages < kPullPagesPerEntity; ++pages) {
      if (!renew_sync_lease(app_)) return false;
      const auto cursor =
          app_.db_task([&](Connection& connection) { return read_sync_cursor(connection, entity.name); });
      if (!cursor) return stop(cursor.error().message);

      ErpResult<PullPage> page = fetch_page(client_, pull_request_json(device_id_, entity.name, *cursor, pin_seal_));
      if (!page) return not_pulled(entity, page.error());
      const Instant page_time = app_.clock().now();

      if (page->pin_seal_key && keep_hub_pin_key(app_, sources_.session, *page->pin_seal_key)) read_pin_key();
      const PulledPage pulled{entity.name, *page, run_id_, *cursor};
      const auto applied = app_.db_task([&](Connection& connection) {
        return apply_pulled_page(connection, registry_, pulled, pin_key_ ? &*pin_key_ : nullptr, page_time);
      });
      if (!applied) return stop(fmt::format("Could not apply {} changes: {}", entity.name, applied.error().message));
      const Instant applied_at = app_.clock().now();
      app_.sync_status().update_sync_clock([&](SyncClock& clock) { clock.last_applied_page = applied_at; });

      // A server that hands back the cursor it was asked after makes no
      // progress: the entity waits for the next pull.
      if (!page->has_more || !page->next_cursor || page->next_cursor == *cursor) return true;
    }
    return true;
  }

 private:
  // Whether pages are asked with sealed PINs and the key they are sealed
  // under: read at the start and again once the hub's key was kept.
  void read_pin_key() {
    pin_seal_ = ask_for_sealed_pins(app_, sources_.session);
    pin_key_ = sources_.session ? sources_.session->pin_key(app_) : std::nullopt;
  }

  static std::vector<std::shared_ptr<const PullEntityHandler>> registered_handlers(
      std::span<const PullEntity> entities) {
    std::vector<std::shared_ptr<const PullEntityHandler>> handlers;
    for (const PullEntity& entity : entities) {
      if (entity.handler) handlers.push_back(entity.handler);
    }
    return handlers;
  }

  bool stop(std::string_view message) {
    app_.sync_status().stop_sync(SyncPhase::Backoff, message);
    return false;
  }

  // An optional entity the server does not know is marked and passed over;
  // every other failure stops the pull.
  bool not_pulled(const PullEntity& entity, const ErpError& error) {
    if (!entity.handler || !entity.handler->optional() || !server_lacks_entity(error)) {
      record_erp_failure(app_, error);
      return false;
    }
    const std::string reason = erp_error_text(error);
    const Instant now = app_.clock().now();
    const auto marked =
        app_.background_task([&] { return entity_not_offered_job(app_.database(), *entity.handler, reason, now); });
    return marked ? true : stop(marked.error().message);
  }

  PosApp& app_;
  const ErpClient& client_;
  std::string_view device_id_;
  const PullSources& sources_;
  const std::string run_id_;
  const std::vector<std::shared_ptr<const PullEntityHandler>> handlers_;
  const PullRegistry registry_;
  bool pin_seal_ = false;
  std::optional<PinKey> pin_key_;
};

}  // namespace

JsonValue pull_request_json(std::string_view device_id, std::string_view entity,
                            const std::optional<std::string>& cursor, bool pin_seal) {
  JsonValue request = JsonValue::object();
  request.set("device_id", device_id);
  request.set("entity", entity);
  request.set("cursor", cursor ? JsonValue(*cursor) : JsonValue());
  request.set("limit", kPullPageLimit);
  if (pin_seal) request.set("pin_seal", 1);
  return request;
}

bool server_lacks_entity(const ErpError& error) {
  std::string_view text;
  if (error.kind == ErpErrorKind::server) {
    text = error.message;
  } else if (error.kind == ErpErrorKind::frappe) {
    if (error.exception_type == "ValidationError") return true;
    text = error.message;
  } else {
    return false;
  }
  const std::string lower = lower_case(text);
  return lower.contains("unknown entity") || lower.contains("unsupported entity");
}

bool pull_changes(PosApp& app, const ErpClient& client, std::string_view device_id, const PullSources& sources) {
  app.sync_status().set_sync_phase(SyncPhase::PullingChanges);
  Pull pull(app, client, device_id, sources);
  for (const PullEntity& entity : sources.entities) {
    if (!pull.entity(entity)) return true;
  }
  return false;
}

}  // namespace pos
