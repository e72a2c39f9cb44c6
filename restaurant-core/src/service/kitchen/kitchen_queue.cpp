#include "restaurant-core/src/service/kitchen/kitchen_queue.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/kot_queue/kot_queue.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_print.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_print_slot.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_retry.hpp"

namespace restaurant {
namespace {

constexpr std::string_view kKotQueue = "kot_queue";
constexpr std::string_view kReprintSlip = "reprint_slip";

constexpr std::array<std::string_view, 4> kHubQueueStateNames = {"none", "answered", "unreachable", "older"};

Result<std::optional<KotQueueEntry>> find_job(const RestaurantService& service, std::string_view kot_local_id,
                                              std::string_view kind, std::string_view printer_key) {
  return job_result(service.app().db_task(
      [&](pos::Connection& db) { return find_kot_print_job(db, kot_local_id, kind, printer_key); }));
}

// The outlet hub's waiting jobs, or how asking for them went.
std::expected<std::vector<KotPrintJob>, HubQueueState> hub_kitchen_jobs(const RestaurantService& service) {
  const auto reply = service.outlet_hub().call_outlet_hub(kKotQueue, pos::JsonValue::object());
  if (!reply) {
    const bool unknown_request = reply.error().code == ErrorCode::not_found &&
                                 reply.error().message.find("Unknown command") != std::string::npos;
    return std::unexpected(unknown_request ? HubQueueState::older : HubQueueState::unreachable);
  }
  if (reply->hub_away) return std::unexpected(HubQueueState::unreachable);
  auto jobs = KotPrintJob::deserialize(reply->answer);
  if (!jobs) return std::unexpected(HubQueueState::older);
  return std::move(*jobs);
}

// Prints the job this till holds unless another caller is printing it or it
// has left the queue since it was looked up.
Result<void> reprint_held_job(const RestaurantService& service, std::string_view kot_local_id, std::string_view kind,
                              std::string_view printer_key, const std::optional<std::string>& target) {
  const auto slot = PrintSlot::claim(kot_local_id, kind, printer_key);
  if (!slot) return {};
  TRY_ASSIGN(const std::optional<KotQueueEntry> entry, find_job(service, kot_local_id, kind, printer_key));
  if (!entry) return {};
  const KitchenPrintOutcome outcome =
      printer_key.empty() ? print_queued_job(service, *entry) : print_job_slip(service, *entry, target, true);
  record_print_outcome(service, *entry, outcome);
  const std::string& order = entry->job.order_local_id;
  service.events().orders_changed(std::span(&order, 1));
  return {};
}

}  // namespace

Result<std::vector<KotPrintJob>> local_kitchen_queue(const RestaurantService& service) {
  TRY_ASSIGN(const std::vector<KotQueueEntry> entries,
             job_result(service.app().db_task([](pos::Connection& db) { return load_kot_print_queue(db); })));
  const pos::Instant now = service.clock().now();

  std::vector<std::string> order_ids;
  for (const KotQueueEntry& entry : entries) {
    const std::string& id = entry.job.order_local_id;
    if (entry.job.kind != kCancelSlip && std::ranges::find(order_ids, id) == order_ids.end()) order_ids.push_back(id);
  }
  const std::vector<OrderState> orders = service.load_orders(order_ids);

  std::vector<KotPrintJob> jobs;
  jobs.reserve(entries.size());
  for (const KotQueueEntry& entry : entries) {
    KotPrintJob job = entry.job;
    const auto order =
        job.kind == kCancelSlip ? orders.end() : std::ranges::find(orders, job.order_local_id, &OrderState::local_id);
    if (order != orders.end()) {
      job.order_number = order->order_number;
      job.table = order->table;
      const auto kot = std::ranges::find(order->kots, job.kot_local_id, &Kot::local_id);
      job.printed_no = kot != order->kots.end() ? kot->printed_no : std::nullopt;
    }
    job.next_try_seconds = kot_next_try_seconds(entry, now);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

Result<KitchenQueueView> kitchen_queue_view(const RestaurantService& service) {
  TRY_ASSIGN(std::vector<KotPrintJob> jobs, local_kitchen_queue(service));
  KitchenQueueView view{.jobs = std::move(jobs), .hub = HubQueueState::none};
  if (service.device_role() != pos::DeviceRole::terminal) return view;
  auto hub_jobs = hub_kitchen_jobs(service);
  if (!hub_jobs) {
    view.hub = hub_jobs.error();
    return view;
  }
  for (KotPrintJob& job : *hub_jobs) {
    job.on_hub = true;
    view.jobs.push_back(std::move(job));
  }
  view.hub = HubQueueState::answered;
  return view;
}

Result<std::vector<KotPrintJob>> kitchen_queue_jobs(const RestaurantService& service) {
  TRY_ASSIGN(KitchenQueueView view, kitchen_queue_view(service));
  return std::move(view.jobs);
}

Result<std::vector<KotPrintJob>> reprint_queued_job(const RestaurantService& service, std::string_view kot_local_id,
                                                    std::string_view kind, std::string_view printer_key,
                                                    const std::optional<std::string>& target) {
  if (kind != kTicketSlip && kind != kCancelSlip && kind != kVoidSlip) {
    return std::unexpected(RestaurantError(ErrorCode::validation, "kind must be ticket, cancel or void"));
  }
  if (printer_key.empty() && target) {
    return std::unexpected(RestaurantError(
        ErrorCode::validation, "This ticket was kept for its station's printer: it cannot be sent to another"));
  }
  TRY_ASSIGN(const std::optional<KotQueueEntry> held, find_job(service, kot_local_id, kind, printer_key));
  if (held) {
    TRY(reprint_held_job(service, kot_local_id, kind, printer_key, target));
  } else if (service.device_role() == pos::DeviceRole::terminal) {
    pos::JsonValue arguments = pos::JsonValue::object();
    arguments.set("kind", std::string(kind));
    arguments.set("kot", std::string(kot_local_id));
    arguments.set("printer_key", std::string(printer_key));
    arguments.set("to", pos::json_or_null(target));
    // The hub keeps its own queue: what it made of the reprint shows there.
    (void)service.outlet_hub().call_outlet_hub(kReprintSlip, arguments);
  }
  return kitchen_queue_jobs(service);
}

Result<KitchenQueueView> reprint_all_kot_slips(const RestaurantService& service) {
  TRY(run_kitchen_retry_pass(service));
  if (service.device_role() == pos::DeviceRole::terminal) {
    if (const auto hub_jobs = hub_kitchen_jobs(service)) {
      for (const KotPrintJob& job : *hub_jobs) {
        pos::JsonValue arguments = pos::JsonValue::object();
        arguments.set("kind", job.kind);
        arguments.set("kot", job.kot_local_id);
        arguments.set("printer_key", job.printer_key);
        const auto reprinted = service.outlet_hub().call_outlet_hub(kReprintSlip, arguments);
        if (!reprinted) pos::log_info(fmt::format("hub slip not reprinted: {}", reprinted.error().message));
      }
    }
  }
  return kitchen_queue_view(service);
}

pos::JsonValue kitchen_queue_view_json(const KitchenQueueView& view) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("jobs", kot_jobs_json(view.jobs));
  out.set("hub", std::string(kHubQueueStateNames[static_cast<std::size_t>(view.hub)]));
  return out;
}

pos::JsonValue kot_jobs_json(std::span<const KotPrintJob> jobs) { return KotPrintJob::list_to_json(jobs); }

}  // namespace restaurant
