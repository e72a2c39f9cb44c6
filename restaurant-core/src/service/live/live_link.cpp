/*
 * Keeps a terminal following its outlet hub by polling for events from a cursor. Each pass checks
 * the role, works off the refresh list and reports the queue, then polls, pushes what waited if
 * the hub had been away, and handles the page before moving the cursor on. The cursor, the due
 * re-read and the away flag live in LiveLink and carry over from pass to pass. run_live_link
 * repeats the passes and sleeps for as long as each one asks.
 */
#include "restaurant-core/src/service/live/live_link.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "restaurant-core/src/gateway/hub_extension.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/records/sync/events_page.hpp"
#include "restaurant-core/src/service/live/hub_order_keeping.hpp"
#include "restaurant-core/src/service/live/queued_changes.hpp"
#include "restaurant-core/src/service/orders/hub_order_refresh.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

namespace {

using std::chrono::seconds;

constexpr seconds kRoleCheck{15};
// Also the pause while a re-read is still due: those polls ask for no wait, so without it the loop
// would spin.
constexpr seconds kAfterFailedPoll{5};
constexpr std::int64_t kPollWait = 15;

// A failed report is only logged at debug level, as the next pass on a terminal reports again.
void report_queue(const RestaurantService& service) {
  if (const auto reported = service.send_queue_report(); !reported) {
    pos::log_event(pos::LogLevel::debug, fmt::format("queue report: {}", reported.error().message));
  }
}

// Lets the problem count republish the hub's status but gives it no orders to refresh, so that
// counting a failed keep does not start another refresh from inside the page handling. It holds a
// reference, so it must not outlive the service.
class NoRefreshHooks final : public SyncProblemHooks {
 public:
  explicit NoRefreshHooks(const RestaurantService& service) : service_(service) {}
  void publish_hub_status() override { service_.republish_hub_status(); }
  std::vector<std::string> take_hub_refresh_orders() override { return {}; }

 private:
  const RestaurantService& service_;
};

}  // namespace

void send_what_waited(const RestaurantService& service) {
  auto queued = job_result(service.app().db_task([](pos::Connection& db) { return outbox::chained_aggregates(db); }));
  if (!queued) {
    pos::log_warn(fmt::format("queued changes not read: {}", queued.error().message));
    return;
  }
  if (queued->empty()) {
    report_queue(service);
    return;
  }
  pos::log_info("outlet hub back: sending what waits", {{"documents", std::to_string(queued->size())}});
  std::vector<ChainEntry> documents;
  for (const outbox::ChainedAggregate& aggregate : *queued) {
    documents.push_back({aggregate.aggregate_type, aggregate.aggregate_local_id, aggregate.is_change});
  }
  // A failure here does not end the push: each document is still offered to the hub below.
  if (const auto due = make_queued_changes_due(service.app(), documents, service.clock().now()); !due) {
    pos::log_warn(fmt::format("queued changes not made due: {}", due.error().message));
  }
  // One document per call, so that an error on one is logged and the next still gets its turn. An
  // away hub ends the loop instead, since the rest would meet the same; the queue is reported and
  // the sync woken either way.
  for (const ChainEntry& document : documents) {
    const auto sent = service.outlet_hub().send_queued_changes(std::span(&document, 1), std::nullopt);
    if (!sent) {
      pos::log_info(fmt::format("queued changes not sent: {}", sent.error().message),
                    {{"document", document.local_id}});
      continue;
    }
    if (sent->hub_away) break;
  }
  report_queue(service);
  service.events().wake_sync();
}

std::chrono::seconds LiveLink::pass(const RestaurantService& service) {
  if (service.outlet_hub().reload_device_role() != pos::DeviceRole::terminal) {
    // The cursor is dropped with the role, so a till that becomes a terminal again starts afresh
    // and re-reads the hub's active orders.
    events_cursor_.reset();
    reread_due_ = true;
    return kRoleCheck;
  }
  refresh_listed_orders(service);
  report_queue(service);

  // Without a cursor the hub starts from its newest event: the poll is
  // answered at once, and that first page re-reads the hub's active orders,
  // so that an order changed before the cursor was taken is held here too.
  // Until a re-read has worked, each poll is answered at once and tries it
  // again: no later page names such an order.
  pos::JsonValue params = pos::JsonValue::object();
  params.set("ext", pos::JsonValue(kRestaurantExtensionName));
  params.set("wait", reread_due_ ? 0 : kPollWait);
  if (events_cursor_) params.set("after", *events_cursor_);
  auto answer = service.outlet_hub().hub_events(params);
  std::optional<EventsPage> page;
  if (!answer) {
    pos::log_event(pos::LogLevel::debug, fmt::format("hub events: {}", answer.error().message));
    // Only an offline answer marks the hub as away; other failures just delay the next poll and do
    // not lead to a push of the queue later.
    if (answer.error().kind == pos::CoreErrorKind::offline) hub_away_ = true;
    return kAfterFailedPoll;
  }
  auto read = read_events_page(*answer);
  // An unreadable page leaves the cursor and the away flag as they were, so the next poll asks
  // from the same place.
  if (!read) {
    pos::log_event(pos::LogLevel::debug, fmt::format("hub events: bad events page: {}", read.error().text()));
    return kAfterFailedPoll;
  }
  page = std::move(*read);
  if (hub_away_) {
    // Cleared before the push, so one return of the hub starts one push; if the hub drops again, a
    // later poll sets the flag anew. The push comes before handle_page so that the orders fetched
    // there can already hold this till's changes.
    hub_away_ = false;
    send_what_waited(service);
  }
  handle_page(service, *page);
  events_cursor_ = page->cursor;
  // Zero starts the next poll at once; the waiting is then done inside the poll itself.
  return reread_due_ ? kAfterFailedPoll : seconds{0};
}

void LiveLink::handle_page(const RestaurantService& service, const EventsPage& page) {
  std::vector<std::string> ids;
  bool qr_changed = false;
  for (const pos::JsonValue& event : page.events) {
    const pos::JsonValue* kind = event.is_object() ? event.find("kind") : nullptr;
    if (kind == nullptr || !kind->is_string()) continue;
    if (kind->as_string() == "qr://changed") {
      qr_changed = true;
      continue;
    }
    if (kind->as_string() != kOrdersChangedEvent) continue;
    const pos::JsonValue* data = event.find("data");
    const pos::JsonValue* listed = data != nullptr && data->is_object() ? data->find("localIds") : nullptr;
    if (listed == nullptr || !listed->is_array()) continue;
    for (const pos::JsonValue& id : listed->items()) {
      // Each id is kept once, in the order first seen: events listing a, b and then b, c give a,
      // b, c, so a busy order is fetched once per page.
      if (id.is_string() && std::ranges::find(ids, id.as_string()) == ids.end()) ids.push_back(id.as_string());
    }
  }
  // Announced once per page, however many such events it held, with the shared flag set first.
  if (qr_changed) {
    service.shared().qr_changed = true;
    service.announce_qr_changed();
  }
  if (page.reset) reread_due_ = true;
  // The flag falls only when the re-read worked; a failure leaves it set for the next page.
  if (reread_due_) reread_due_ = !refresh_hub_scope(service, "active");
  if (ids.empty()) return;
  if (const auto orders = fetch_hub_orders(service, ids)) {
    // Told below with every collected id.
    if (const auto kept = service.keep_hub_orders(*orders, false); !kept) {
      pos::log_warn(fmt::format("hub orders not kept: {}", kept.error().message));
      NoRefreshHooks hooks(service);
      service.charge_problem_count(hooks);
    }
  }
  // Holds are refreshed before the change is told, so a listener that reads the order then finds
  // the new ones. The ids are told even when the fetch gave nothing.
  refresh_hub_holds(service, ids);
  service.events().orders_changed(ids);
}

void run_live_link(const std::weak_ptr<const RestaurantService>& service,
                   const std::function<bool(std::chrono::seconds)>& sleep) {
  LiveLink link;
  for (;;) {
    std::chrono::seconds wait{0};
    {
      const auto alive = service.lock();
      if (!alive) return;
      wait = link.pass(*alive);
    }
    if (!sleep(wait)) return;
  }
}

}  // namespace restaurant
