/*
 * Picks the invoices due for an e-invoicing check, asks the back office about them in one call and
 * stores what it answers. The database is used in two separate tasks, one before the call and one
 * after, so neither spans the network wait. A server found to lack the method is remembered in the
 * app's sync status, which ends later refreshes before they read anything.
 */
#include "pos-core/src/sync/fawtara_refresh.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/sales/fawtara_status.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"

namespace pos {

namespace {

// An invoice checked within this span is not asked again.
constexpr std::chrono::seconds kRecheckAfter{300};

JsonValue status_request(std::string_view device_id, const std::vector<std::string>& local_ids) {
  JsonValue request = JsonValue::object();
  request.set("device_id", device_id);
  request.set("local_ids", texts_json(local_ids));
  return request;
}

// An answer that arrives but cannot be read becomes a decode error, so the caller handles it like
// any failed call.
ErpResult<std::vector<FawtaraStatusRecord>> ask_statuses(const ErpClient& client, std::string_view device_id,
                                                         const std::vector<std::string>& local_ids) {
  const ErpResult<JsonValue> answer = client.call(kFawtaraStatusMethod, status_request(device_id, local_ids));
  if (!answer) return std::unexpected(answer.error());
  auto records = read_fawtara_status_answer(*answer);
  if (!records) return std::unexpected(ErpError::decode(records.error().message));
  return std::move(*records);
}

}  // namespace

bool is_method_missing(const ErpError& error) {
  if (error.kind == ErpErrorKind::not_found) return true;
  // The message is lower-cased first, so "Failed to get method" matches whatever its capitals.
  return error.kind == ErpErrorKind::frappe &&
         lower_case(error.message).find("failed to get method") != std::string::npos;
}

void refresh_fawtara_statuses(PosApp& app, const ErpClient& client, std::string_view device_id) {
  if (app.sync_status().fawtara_not_offered()) return;
  const Instant now = app.clock().now();
  // With now at 12:05:00 the cutoff is 12:00:00, 300 seconds earlier; it is passed as text in the
  // format_utc_millis form.
  const std::string cutoff = format_utc_millis(now - kRecheckAfter);
  const auto due =
      app.db_task([&](Connection& connection) { return invoices_due_for_einvoice_check(connection, cutoff, now); });
  if (!due) {
    log_warn(fmt::format("fawtara status: {}", due.error().message));
    return;
  }
  if (due->empty()) return;

  const auto records = ask_statuses(client, device_id, *due);
  if (!records) {
    const std::string text = erp_error_text(records.error());
    // Only a missing method sets the flag. Other failures, such as being offline, leave it unset
    // so that a later pass asks again.
    if (is_method_missing(records.error())) {
      log_info(fmt::format("server has no fawtara status: {}", text));
      app.sync_status().set_fawtara_not_offered();
    } else {
      log_info(fmt::format("fawtara status skipped: {}", text));
    }
    return;
  }

  // The clock is read again because the call may have taken a while: the check time is when the
  // answer came, not when the batch was picked.
  const Instant checked = app.clock().now();
  const auto stored =
      app.db_task([&](Connection& connection) { return apply_einvoice_statuses(connection, *due, *records, checked); });
  if (!stored) log_warn(fmt::format("could not store fawtara status: {}", stored.error().message));
}

}  // namespace pos
