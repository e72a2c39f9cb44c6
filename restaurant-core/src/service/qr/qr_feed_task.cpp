/*
 * Polls a QR feed and stores the requests it returns, in a loop whose pace follows the settings
 * and the failures so far. Each cycle locks the service, loads the settings and runs one pass; the
 * pass fetches with the version kept in the service's shared state, stores the batch in a database
 * job and then moves that version on. A failed pass is logged at debug level and lengthens the
 * next wait.
 */
#include "restaurant-core/src/service/qr/qr_feed_task.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/qr/qr_store.hpp"
#include "restaurant-core/src/records/setup/known_sites.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

using Failure = std::unexpected<std::string>;

constexpr std::uint64_t kDefaultPollSeconds = 3;
constexpr std::uint64_t kMinPollSeconds = 2;
constexpr std::uint64_t kMaxWaitSeconds = 60;
constexpr std::uint32_t kMaxDoublings = 4;

// Text that is blank counts as missing, and a terminal is never set up for the feed even with
// every field filled.
bool set_up(const pos::DeviceProfile& profile) {
  const auto filled = [](const std::optional<std::string>& text) { return text && !pos::is_blank(*text); };
  return filled(profile.server_url) && filled(profile.device_short) && filled(profile.pos_profile) &&
         filled(profile.offline_prefix) && profile.role != pos::DeviceRole::terminal;
}

// A missing or non-numeric "v" gives none, which the caller stores as the version, clearing the
// earlier one.
std::optional<std::int64_t> answered_version(const pos::JsonValue& answer) {
  const pos::JsonValue* v = answer.find("v");
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->as_int64();
}

}  // namespace

std::chrono::seconds qr_feed_wait(std::optional<std::uint64_t> poll_seconds, std::uint32_t failures) {
  const std::uint64_t base = std::clamp(poll_seconds.value_or(kDefaultPollSeconds), kMinPollSeconds, kMaxWaitSeconds);
  // With a poll of 5 s, three failures give 5 << 3 = 40 s; four give 80, cut to 60 below. Both
  // operands are capped first, so the shift reaches at most 60 << 4 = 960 and cannot overflow.
  const std::uint64_t wait = base << std::min(failures, kMaxDoublings);
  return std::chrono::seconds(std::min(wait, kMaxWaitSeconds));
}

Result<bool> store_qr_feed_batch(pos::Connection& db, const std::vector<pos::JsonValue>& requests, pos::Instant now) {
  // Dropped without a commit, it rolls the answer back.
  TRY_ASSIGN(const auto transaction,
             store_guarded([&] { return std::make_unique<pos::Transaction>(db, pos::TransactionKind::immediate); }));
  bool changed = false;
  for (const pos::JsonValue& request : requests) {
    TRY_ASSIGN(const bool stored, store_qr_record(db, request, now));
    // Keeps an earlier true, so one changed request marks the whole batch as changed.
    changed = changed || stored;
  }
  TRY(store_guarded([&] { transaction->commit(); }));
  return changed;
}

std::expected<void, std::string> poll_qr_feed_once(const RestaurantService& service, const QrFeedSource& feed,
                                                   const QrSettings& settings) {
  if (!settings.enabled) return {};
  const std::string key(pos::trim(settings.watch_key.value_or("")));
  if (key.empty()) return {};
  const std::string configured(pos::trim(settings.feed_method.value_or("")));
  const std::string method = configured.empty() ? std::string(kDefaultQrFeedMethod) : configured;

  auto profile = service.app().db_task([](pos::Connection& db) { return pos::load_device_profile(db); });
  if (!profile) return Failure(profile.error().message);
  if (!*profile || !set_up(**profile)) return {};

  QrFeedVersion& version = service.shared().qr_feed_version;
  auto answer = feed.fetch_qr_feed(*(*profile)->server_url, method, key, version.get());
  if (!answer) return Failure(answer.error().message);
  // An answer that is no object counts as a success but forgets the version, so the next fetch is
  // made without one.
  if (!answer->is_object()) {
    version.set(std::nullopt);
    return {};
  }
  // Only an explicit false is a refusal; a missing or non-boolean "ok" goes on. The version stays
  // as it was.
  if (const pos::JsonValue* ok = answer->find("ok"); ok != nullptr && ok->is_bool() && !ok->as_bool()) {
    const pos::JsonValue* error = answer->find("error");
    return Failure(fmt::format("QR feed: {}", error != nullptr && error->is_string() ? error->as_string() : "refused"));
  }
  const std::optional<std::int64_t> next = answered_version(*answer);
  const pos::JsonValue* requests = answer->find("requests");
  // Nothing new is no write at all.
  if (requests == nullptr || !requests->is_array() || requests->items().empty()) {
    version.set(next);
    return {};
  }
  const pos::Instant now = service.clock().now();
  // The job holds its own copy of the requests, and one instant read beforehand serves the whole
  // batch.
  auto stored = job_result(service.app().db_task(
      [&, items = requests->items()](pos::Connection& db) { return store_qr_feed_batch(db, items, now); }));
  if (!stored) return Failure(stored.error().message);
  // Moved on only after the batch is stored: had it moved earlier, a failed write would leave the
  // next fetch asking from a version whose requests were never kept.
  version.set(next);
  // A batch that changed no record still advances the version but announces nothing. The flag is
  // set before the announcement, so it is already up for whoever reacts.
  if (*stored) {
    service.shared().qr_changed.store(true);
    service.announce_qr_changed();
  }
  return {};
}

void run_qr_feed_task(const std::weak_ptr<const RestaurantService>& service, std::shared_ptr<const QrFeedSource> feed,
                      const std::function<bool(std::chrono::seconds)>& sleep) {
  std::uint32_t failures = 0;
  for (;;) {
    // Stays in force when the settings fail to load, are absent or off, or the device is a
    // terminal; such a cycle leaves the failure count alone.
    std::chrono::seconds wait = kQrFeedIdleWait;
    {
      // The strong reference ends with this block, before the sleep, so a waiting task does not
      // keep the service alive.
      const auto live = service.lock();
      if (!live) return;
      const auto settings = live->load_qr_settings();
      if (settings && *settings && (*settings)->enabled && live->device_role() != pos::DeviceRole::terminal) {
        if (auto pass = poll_qr_feed_once(*live, *feed, **settings); pass) {
          failures = 0;
        } else {
          // Stops at the maximum, since wrapping to 0 would drop the wait back to its shortest.
          if (failures < std::numeric_limits<std::uint32_t>::max()) ++failures;
          pos::log_event(pos::LogLevel::debug,
                         fmt::format("QR feed: {}", mask_site_urls(live->known_sites(), pass.error())));
        }
        wait = qr_feed_wait((*settings)->poll_seconds, failures);
      }
    }
    if (!sleep(wait)) return;
  }
}

}  // namespace restaurant
