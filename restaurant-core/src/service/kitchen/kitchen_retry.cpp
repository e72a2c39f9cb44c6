#include "restaurant-core/src/service/kitchen/kitchen_retry.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_print.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_print_slot.hpp"
#include "restaurant-core/src/service/kitchen/kitchen_queue.hpp"

namespace restaurant {
namespace {

Result<std::vector<KotQueueEntry>> load_queue(const RestaurantService& service) {
  return job_result(service.app().db_task([](pos::Connection& db) { return load_kot_print_queue(db); }));
}

// Prints the entry's job unless another caller holds it or it has left the
// queue; whether it was taken up.
bool retry_job(const RestaurantService& service, const KotPrintJob& job) {
  const auto slot = PrintSlot::claim(job.kot_local_id, job.kind, job.printer_key);
  if (!slot) return false;
  const auto entry = job_result(service.app().db_task(
      [&](pos::Connection& db) { return find_kot_print_job(db, job.kot_local_id, job.kind, job.printer_key); }));
  if (!entry || !*entry) return false;
  record_print_outcome(service, **entry, print_queued_job(service, **entry));
  return true;
}

}  // namespace

Result<std::vector<KotPrintJob>> run_kitchen_retry_pass(const RestaurantService& service) {
  TRY_ASSIGN(const std::vector<KotQueueEntry> entries, load_queue(service));
  std::vector<std::string> orders;
  for (const KotQueueEntry& entry : entries) {
    if (!retry_job(service, entry.job)) continue;
    const std::string& order = entry.job.order_local_id;
    if (std::ranges::find(orders, order) == orders.end()) orders.push_back(order);
  }
  if (!orders.empty()) service.events().orders_changed(orders);
  return kitchen_queue_jobs(service);
}

void kitchen_print_turn(const RestaurantService& service) {
  const auto queue = load_queue(service);
  if (!queue || queue->empty()) return;
  if (const auto pass = run_kitchen_retry_pass(service); !pass) {
    pos::log_info(fmt::format("unprinted tickets not retried: {}", pass.error().message));
  }
}

void kitchen_print_task(const std::weak_ptr<const RestaurantService>& service,
                        const std::function<bool(std::chrono::seconds)>& sleep) {
  while (sleep(kKitchenRetryPeriod)) {
    const std::shared_ptr<const RestaurantService> held = service.lock();
    if (!held) return;
    kitchen_print_turn(*held);
  }
}

}  // namespace restaurant
