// The screens' JSON form of a waiting kitchen slip (KotPrintJob, declared
// with the order store's rows).

#include <cstddef>
#include <string>
#include <vector>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bounded_list.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"

namespace restaurant {
namespace {

// Far beyond the slips one device ever holds waiting.
constexpr std::size_t kMaxKotPrintJobs = 10000;

// The first eleven keys are written for each job, with absent optionals passed through
// json_or_null. The six after them appear only when they carry something, so a reader has to
// accept their absence, as read_job does.
pos::JsonValue job_value(const KotPrintJob& job) {
  // Set in the screens' key order, which is not byte order: never sorted.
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
  if (!job.printer_key.empty()) out.set("printerKey", job.printer_key);
  if (job.printer_name) out.set("printerName", *job.printer_name);
  if (job.reason) out.set("reason", *job.reason);
  if (!job.lines.empty()) out.set("lines", pos::texts_json(job.lines));
  // The test is on the optional and not on the number, so a wait of 0 seconds, meaning the next
  // try is due, is still written.
  if (job.next_try_seconds) out.set("nextTrySeconds", *job.next_try_seconds);
  // Only true is written; a missing key reads back as false through the defaulted field in
  // read_job.
  if (job.on_hub) out.set("onHub", true);
  return out;
}

pos::JsonResult<KotPrintJob> read_job(const pos::JsonValue& value) {
  using pos::defaulted;
  using pos::field;
  KotPrintJob out;
  // These names must stay equal to the keys job_value writes, or a value is lost on the way back.
  // The defaulted fields are the plain members that job_value may omit; the other omitted ones are
  // optionals and stay empty.
  TRY(pos::read_record(
      value, {.expecting = "struct KotPrintJob"}, field("kotLocalId", out.kot_local_id), field("kind", out.kind),
      field("orderLocalId", out.order_local_id), field("orderNumber", out.order_number), field("table", out.table),
      field("station", out.station), field("printer", out.printer), field("printedNo", out.printed_no),
      field("attempts", out.attempts), field("lastError", out.last_error), field("createdAt", out.created_at),
      defaulted("printerKey", out.printer_key), field("printerName", out.printer_name), field("reason", out.reason),
      defaulted("lines", out.lines), field("nextTrySeconds", out.next_try_seconds), defaulted("onHub", out.on_hub)));
  return out;
}

}  // namespace

// Builds the JSON tree that serialize_list writes as text, so both forms have the same keys and
// the jobs keep the order of the span.
pos::JsonValue KotPrintJob::list_to_json(std::span<const KotPrintJob> jobs) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const KotPrintJob& job : jobs) list.push_back(job_value(job));
  return list;
}

std::string KotPrintJob::serialize_list(std::span<const KotPrintJob> jobs) {
  return pos::write_json(list_to_json(jobs));
}

// The bound applies to reading only; list_to_json writes as many jobs as it is given.
pos::JsonResult<std::vector<KotPrintJob>> KotPrintJob::deserialize(const pos::JsonValue& value) {
  return pos::read_bounded_list(value, kMaxKotPrintJobs, read_job);
}

}  // namespace restaurant
