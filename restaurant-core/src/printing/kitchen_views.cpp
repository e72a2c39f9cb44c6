#include "restaurant-core/src/printing/kitchen_views.hpp"

#include <array>
#include <string_view>

#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

constexpr std::array<std::string_view, 4> kHubQueueStates = {"none", "answered", "unreachable", "older"};

}  // namespace

pos::JsonValue kot_print_job_json(const KotPrintJob& job) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("kotLocalId", job.kot_local_id);
  out.set("kind", job.kind);
  out.set("orderLocalId", job.order_local_id);
  out.set("orderNumber", pos::json_or_null(job.order_number));
  out.set("table", pos::json_or_null(job.table));
  out.set("station", pos::json_or_null(job.station));
  out.set("printer", pos::json_or_null(job.printer));
  out.set("printedNo", pos::json_or_null(job.printed_no));
  out.set("attempts", job.attempts);
  out.set("lastError", pos::json_or_null(job.last_error));
  out.set("createdAt", job.created_at);
  out.set("printerKey", job.printer_key);
  out.set("printerName", pos::json_or_null(job.printer_name));
  out.set("reason", pos::json_or_null(job.reason));
  out.set("lines", pos::texts_json(job.lines));
  out.set("nextTrySeconds", pos::json_or_null(job.next_try_seconds));
  out.set("onHub", job.on_hub);
  return out;
}

pos::JsonValue kot_print_jobs_json(const std::vector<KotPrintJob>& jobs) {
  return pos::list_json(jobs, kot_print_job_json);
}

pos::JsonValue kitchen_queue_json(const KitchenQueueView& queue) {
  // Set in byte order by hand: sorting the whole value would reorder the keys
  // inside each job as well.
  pos::JsonValue out = pos::JsonValue::object();
  out.set("hub", kHubQueueStates[static_cast<std::size_t>(queue.hub)]);
  out.set("jobs", kot_print_jobs_json(queue.jobs));
  return out;
}

}  // namespace restaurant
