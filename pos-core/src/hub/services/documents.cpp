/*
 * Answers the document calls that paired tills make to the branch master: invoice and shift
 * lookups, held bills, unsynced credit, open bills, returns and expense photos.
 * `answer_document_method` picks a handler by method name; each handler checks its parameters,
 * works through `db_task` and turns failures into hub error replies. Three of them also reach the
 * back office, for open bills, returns and photos. Open bills combine sources: the back office's
 * list, or the master's kept copy when that call fails, with bills of other branch devices added.
 * The calling till's identity comes from `call.caller`, not from the parameters.
 */
#include "pos-core/src/hub/services/documents.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/app/handlers/return_invoice.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/hub/services/held_bills.hpp"
#include "pos-core/src/hub/services/invoice_lookup.hpp"
#include "pos-core/src/hub/services/service.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/expense_record.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/sales/hub_document_answers.hpp"
#include "pos-core/src/repo/branch/branch_event.hpp"
#include "pos-core/src/repo/branch/branch_held_bill.hpp"
#include "pos-core/src/repo/branch/branch_invoice_query.hpp"
#include "pos-core/src/repo/credit/credit_activity.hpp"
#include "pos-core/src/repo/credit/house_account.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/open_invoice.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/service/branch_shifts.hpp"

namespace pos {

namespace {

// Used when a call names no limit that can be read as an unsigned number.
constexpr std::uint32_t kDefaultShiftLimit = 50;
// A cut-off further back than any till has been in use.
constexpr std::int64_t kMaxSinceSeconds = std::int64_t{100} * 366 * 86400;

// Common ending of the database handlers: a failure becomes the error reply and `write` is not
// called. `write` sees a reference into `result`, which dies on return, so it has to build an
// outcome that owns its data.
template <class T, class Write>
HubMethodOutcome answer_of(Result<T> result, Write write) {
  if (!result) return hub_error_reply(result.error());
  return write(*result);
}

JsonValue doc_status_json(const HubDocStatus& status) {
  JsonValue out = JsonValue::object();
  out.set("aggregate_type", JsonValue(status.aggregate_type));
  out.set("error_message", json_or_null(status.error_message));
  out.set("fawtara_status", json_or_null(status.fawtara_status));
  out.set("local_id", JsonValue(status.local_id));
  out.set("modified", json_or_null(status.modified));
  out.set("name", json_or_null(status.name));
  // Left out altogether when absent, unlike the other optional fields, which are sent as null. A
  // till can thus tell "no result given" by the missing key.
  if (status.result) out.set("result", *status.result);
  out.set("status", JsonValue(status.status));
  // Stays at its default value when the status has no totals or their text does not parse; the key
  // is sent either way, and bad totals do not fail the whole list.
  JsonValue totals;
  if (status.totals) {
    if (auto parsed = parse_json(push_totals_json(*status.totals))) totals = std::move(*parsed);
  }
  out.set("totals", std::move(totals));
  return out;
}

HubMethodOutcome invoice_status(const HubDocumentCall& call) {
  std::vector<std::string> ids;
  if (const JsonValue* given = call.params.find("local_ids"); given != nullptr && given->is_array()) {
    for (const JsonValue& id : given->items()) {
      // Entries that are not strings are dropped silently, and a missing or wrong "local_ids"
      // leaves the list empty.
      if (id.is_string()) ids.push_back(id.as_string());
    }
  }
  // Counts what is left after dropping non-strings; duplicates count each time.
  if (ids.size() > kMaxStatusIds) return hub_validation_error("Too many documents in one request");
  // Full results are asked for only when the app's registry has its branch part.
  const bool with_results = call.app.registry().branch;
  auto statuses = call.app.db_task([&](Connection& connection) {
    // The caller's device id goes into the query together with the ids, so the lookup is made on
    // behalf of that till.
    return branch_doc_statuses(connection, call.caller.device_id, ids, with_results);
  });
  return answer_of(std::move(statuses), [](const std::vector<HubDocStatus>& found) {
    JsonValue list = JsonValue::array();
    for (const HubDocStatus& status : found) list.push_back(doc_status_json(status));
    return HubMethodOutcome(std::move(list));
  });
}

HubMethodOutcome list_invoices(const HubDocumentCall& call) {
  auto filter = invoice_filter_param(call.params);
  if (!filter) return hub_error_reply(filter.error());
  // Measured in code points, not bytes, so a search in a script with multi-byte letters may be as
  // long as one in ASCII.
  if (filter->query && code_point_count(*filter->query) > kMaxInvoiceTextLength) {
    return hub_validation_error("Search text is too long");
  }
  auto rows = call.app.db_task([&](Connection& connection) { return list_branch_invoices(connection, *filter); });
  return answer_of(std::move(rows), [](const std::vector<InvoiceSummary>& found) {
    JsonValue list = JsonValue::array();
    for (const InvoiceSummary& row : found) list.push_back(invoice_summary_json(row));
    return HubMethodOutcome(std::move(list));
  });
}

HubMethodOutcome list_shifts(const HubDocumentCall& call) {
  std::uint32_t limit = kDefaultShiftLimit;
  if (const JsonValue* given = call.params.find("limit"); given != nullptr && given->is_integer()) {
    if (const auto count = given->as_uint64()) {
      // Clamped before narrowing: 5,000,000,000 becomes 4,294,967,295, where a bare cast would
      // wrap to 705,032,704. Zero is passed on as zero.
      limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, std::numeric_limits<std::uint32_t>::max()));
    }
  }
  auto shifts = call.app.db_task([&](Connection& connection) { return list_branch_shifts(connection, limit); });
  return answer_of(std::move(shifts), [](const std::vector<ShiftSummaryView>& found) {
    return HubMethodOutcome(hub_shift_list_json(found));
  });
}

// Holding, resuming and deleting each yield one bill and share this reply; the listing writes its
// own.
HubMethodOutcome held_bill_answer(Result<HeldBill> bill) {
  return answer_of(std::move(bill), [](const HeldBill& held) { return HubMethodOutcome(held_bill_json(held)); });
}

// Expects one of the four "hub.held." methods, which the dispatcher ensures. The three that change
// a bill receive the till's device id and the request's time as well as the raw parameters.
HubMethodOutcome held_bills(const HubDocumentCall& call) {
  const std::string& device = call.caller.device_id;
  if (call.method == "hub.held.list") {
    auto bills = call.app.db_task([](Connection& connection) { return list_branch_held_bills(connection); });
    return answer_of(std::move(bills),
                     [](const std::vector<HeldBill>& found) { return HubMethodOutcome(held_bills_json(found)); });
  }
  if (call.method == "hub.held.hold") {
    return held_bill_answer(call.app.db_task(
        [&](Connection& connection) { return hold_branch_bill(connection, call.params, device, call.now); }));
  }
  if (call.method == "hub.held.resume") {
    return held_bill_answer(call.app.db_task(
        [&](Connection& connection) { return resume_branch_bill(connection, call.params, device, call.now); }));
  }
  // Reached for "hub.held.delete" by elimination. A new held-bill method needs its own branch
  // above, or it would delete.
  return held_bill_answer(call.app.db_task(
      [&](Connection& connection) { return delete_branch_bill(connection, call.params, device, call.now); }));
}

// Either customer key is enough. The age limit is optional: without an integer "since_secs_ago"
// the sum has no cut-off.
HubMethodOutcome credit_unsynced(const HubDocumentCall& call) {
  const std::optional<std::string> erp_name = param_text(call.params, "erp_name");
  const std::optional<std::string> local_id = param_text(call.params, "customer_local_id");
  if (!erp_name && !local_id) return hub_validation_error("a customer is required");
  std::optional<std::int64_t> since;
  if (const JsonValue* given = call.params.find("since_secs_ago"); given != nullptr && given->is_integer()) {
    since = given->as_int64();
    // Past the 64-bit range: further back than any cut-off.
    if (!since) since = given->number_literal().starts_with('-') ? 0 : kMaxSinceSeconds + 1;
  }
  // An empty `local_id` stands for "not given", since that field is no optional while `erp_name`
  // is.
  const CustomerKey customer{.local_id = local_id.value_or(""), .erp_name = erp_name};
  auto amount = call.app.db_task([&](Connection& connection) {
    return branch_credit_unsynced(connection, call.caller.device_id, customer, since, call.now);
  });
  return answer_of(std::move(amount), [](const std::string& text) {
    JsonValue answer = JsonValue::object();
    answer.set("unsynced", JsonValue(text));
    return HubMethodOutcome(std::move(answer));
  });
}

// ---- "credit.get_open_invoices" --------------------------------------------

Result<std::uint32_t> outlet_precision(Connection& connection) {
  TRY_ASSIGN(const Bootstrap profile, Bootstrap::load_required(connection));
  return held_currency_precision(profile.profile.currency_precision);
}

// Converts minor units to decimals: 12345 at precision 3 is 12.345, at precision 2 it is 123.45.
// An amount outside the accepted range is an error for the whole list, not a skipped row.
// `pending` is the caller's decision, as the two sources of bills judge it differently.
Result<OpenInvoiceRow> open_row_of(const StoredOpenInvoice& bill, std::uint32_t precision, bool pending) {
  TRY_ASSIGN(Decimal grand_total, amount_in_range(Decimal::from_minor_units(bill.grand_total_minor, precision)));
  TRY_ASSIGN(Decimal outstanding, amount_in_range(Decimal::from_minor_units(bill.outstanding_minor, precision)));
  return OpenInvoiceRow{.name = bill.name,
                        .local_id = bill.local_id,
                        .offline_number = bill.offline_number,
                        .outlet = bill.outlet,
                        .posting_date = bill.posting_date,
                        .grand_total = std::move(grand_total),
                        .outstanding = std::move(outstanding),
                        .pending = pending};
}

// One matching key is enough, because a bill may be known by its local id in one source and by
// name in another. The keys are tested for presence first; otherwise two bills without a name
// would compare equal and one would be lost.
bool listed_already(std::span<const OpenInvoiceRow> rows, const StoredOpenInvoice& bill) {
  return std::ranges::any_of(rows, [&](const OpenInvoiceRow& row) {
    return (bill.name && row.name == bill.name) || (bill.local_id && row.local_id == bill.local_id);
  });
}

// The branch's bills of other devices that a list fetched at `fetched_at`
// may not hold, added after `rows`.
Result<void> add_branch_bills(Connection& connection, std::string_view device_id, const CustomerKey& customer,
                              std::uint32_t precision, const std::optional<std::string>& fetched_at,
                              std::vector<OpenInvoiceRow>& rows) {
  TRY_ASSIGN(const std::vector<StoredOpenInvoice> branch,
             branch_open_bills(connection, device_id, customer, precision, fetched_at));
  for (const StoredOpenInvoice& bill : branch) {
    // `rows` grows during the loop, so this also stops a bill that occurs twice in the branch's
    // own result.
    if (listed_already(rows, bill)) continue;
    // Marked pending without a look at its name, since the list it is added to did not contain it.
    TRY_ASSIGN(OpenInvoiceRow row, open_row_of(bill, precision, true));
    rows.push_back(std::move(row));
  }
  return {};
}

// The back office's answer with the branch's bills added.
Result<JsonValue> with_branch_bills(Connection& connection, JsonValue answer, std::string_view device_id,
                                    const CustomerKey& customer, Instant now) {
  // Read before the answer is looked at, so even an answer without invoices fails here if no
  // precision can be had.
  TRY_ASSIGN(const std::uint32_t precision, outlet_precision(connection));
  std::vector<OpenInvoiceRow> rows;
  // An answer that is no object, or has no "invoices" array, starts from an empty list; the
  // branch's bills are still added.
  if (const JsonValue* listed = answer.is_object() ? answer.find("invoices") : nullptr;
      listed != nullptr && listed->is_array()) {
    auto read = read_open_invoice_rows(*listed);
    // Rows that cannot be read are reported as a server error. Going on without them would show
    // the customer owing less than is due.
    if (!read) return std::unexpected(CoreError::server(fmt::format("unexpected answer: {}", read.error().text())));
    rows = std::move(*read);
  }
  // The back office's list is fresh, so the request's time serves as its fetch time;
  // `kept_open_bills` passes the older time stored with its copy.
  TRY(add_branch_bills(connection, device_id, customer, precision, format_utc_millis(now), rows));
  if (!answer.is_object()) answer = JsonValue::object();
  // Replaces this one key; whatever else the back office sent in the object is passed through.
  answer.set("invoices", hub_open_invoice_rows_json(rows));
  return answer;
}

// The branch master's own kept copy of the customer's bills with the
// branch's added; none without a copy.
Result<std::optional<JsonValue>> kept_open_bills(Connection& connection, std::string_view device_id,
                                                 const CustomerKey& customer,
                                                 const std::optional<std::string>& customer_name) {
  TRY_ASSIGN(const std::optional<OpenInvoiceHead> head, load_open_invoice_head(connection, customer));
  // No head is a normal outcome, not an error; `open_invoices` then falls back to the back
  // office's own error.
  if (!head) return std::nullopt;
  TRY_ASSIGN(const std::uint32_t precision, outlet_precision(connection));
  TRY_ASSIGN(const std::vector<StoredOpenInvoice> kept, load_open_invoice_rows(connection, customer));
  std::vector<OpenInvoiceRow> rows;
  for (const StoredOpenInvoice& bill : kept) {
    // A kept bill without a name is shown as pending; one with a name is not.
    TRY_ASSIGN(OpenInvoiceRow row, open_row_of(bill, precision, !bill.name));
    rows.push_back(std::move(row));
  }
  TRY(add_branch_bills(connection, device_id, customer, precision, head->fetched_at, rows));
  JsonValue answer = JsonValue::object();
  // Both this and "outstanding" are the head's figures as kept. The branch bills added above
  // appear in the list but do not alter them.
  answer.set("advance", JsonValue(format_minor(head->advance_minor, precision)));
  answer.set("as_of", json_or_null(head->as_of));
  answer.set("customer", json_or_null(customer_name ? customer_name : customer.erp_name));
  answer.set("invoices", hub_open_invoice_rows_json(rows));
  answer.set("more", JsonValue(head->more));
  // Tells the till that it got the kept copy; "as_of" carries the date that goes with it.
  answer.set("offline", JsonValue(true));
  answer.set("outstanding", JsonValue(format_minor(head->outstanding_minor, precision)));
  return answer;
}

// Asks the back office first and uses the kept copy after any failed call, not just when offline.
// A master with no link at all is refused before either is tried.
HubMethodOutcome open_invoices(const HubDocumentCall& call) {
  auto link = require_erp_link(call.app);
  if (!link) return std::move(link).error();
  JsonValue sent = call.params.is_object() ? call.params : JsonValue::object();
  // Read before the next line removes it: the local id serves the branch's own lookups and is not
  // forwarded.
  const std::optional<std::string> local_id = param_text(sent, "customer_local_id");
  sent.remove("customer_local_id");
  // Overwrites any "device_id" in the parameters with that of the calling till.
  sent.set("device_id", JsonValue(call.caller.device_id));
  const std::optional<std::string> customer_name = param_text(sent, "customer");
  const CustomerKey customer{.local_id = local_id.value_or(""), .erp_name = customer_name};

  auto answer = link->call(call.method, sent);
  if (answer) {
    auto merged = call.app.db_task([&](Connection& connection) {
      // Moves the answer into the job, so `answer` must not be read again on this path; the error
      // path below uses only its error.
      return with_branch_bills(connection, std::move(*answer), call.caller.device_id, customer, call.now);
    });
    if (!merged) return hub_error_reply(merged.error());
    return std::move(*merged);
  }
  auto kept = call.app.db_task([&](Connection& connection) {
    return kept_open_bills(connection, call.caller.device_id, customer, customer_name);
  });
  if (!kept) return hub_error_reply(kept.error());
  // The original error of the back office is returned, as it says more than "no copy kept" would.
  if (!*kept) return hub_error_from_erp(answer.error());
  return std::move(**kept);
}

// ---- "returns.get_invoice_for_return" --------------------------------------

HubMethodOutcome invoice_for_return(const HubDocumentCall& call) {
  const std::optional<std::string> given = param_text(call.params, "invoice");
  if (!given) return hub_validation_error("invoice is required");
  // Applies to the text as given, surrounding blanks included; trimming for the lookup comes
  // after.
  if (code_point_count(*given) > kMaxInvoiceTextLength) return hub_validation_error("Invoice number is too long");
  const std::string text(trim(*given));
  auto found = branch_invoice_lookup(call.app, text, call.caller.device_id);
  // A failed lookup carries a database error, a back office error or neither, tested in that
  // order; neither means that the back office could not be reached. A lookup that succeeds but
  // finds nothing is handled apart, as not found.
  if (!found) {
    if (found.error().database) return hub_error_reply(*found.error().database);
    if (found.error().erp) return hub_error_from_erp(*found.error().erp);
    return hub_unavailable_error(std::string(kErpUnreachable));
  }
  if (!*found) return hub_not_found_error(fmt::format("Sales Invoice {} not found", *given));
  return server_invoice_json(**found);
}

// ---- "expenses.attach_photo" -----------------------------------------------

HubMethodOutcome attach_photo(const HubDocumentCall& call) {
  std::string texts[3];
  // The positions matter: `texts` is filled in this order and read by index below. The loop stops
  // at the first gap, so with all three missing the reply names "local_id".
  constexpr std::string_view kNames[3] = {"local_id", "photo", "sha256"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::optional<std::string> given = param_text(call.params, kNames[i]);
    if (!given || is_blank(*given)) return hub_validation_error(fmt::format("{} is required", kNames[i]));
    texts[i] = std::string(trim(*given));
  }
  const std::string& local_id = texts[0];
  struct Inputs {
    bool recorded = false;
    // Stays in force unless there is both a cached bootstrap and an expense host to read a limit
    // from it.
    std::uint64_t limit = kDefaultPhotoMaxBytes;
    std::string device_id;
  };
  // May be null when the app has no expense host, hence the test inside the job.
  const ExpenseHost* host = call.app.config().extensions.expense_host.get();
  auto inputs = call.app.db_task([&](Connection& connection) -> Result<Inputs> {
    Inputs out;
    TRY_ASSIGN(out.recorded, expense_sent_by_device(connection, local_id, call.caller.device_id));
    // Ends the job early with a successful result; the refusal is made outside, where it can be
    // logged.
    if (!out.recorded) return out;
    TRY_ASSIGN(const std::optional<Bootstrap> profile, Bootstrap::load_cached(connection));
    if (profile && host != nullptr) out.limit = host->settings_from_profile(*profile).photo_max_bytes;
    TRY_ASSIGN(const auto device, load_device_profile(connection));
    // The branch master's own id, not the caller's: the photo goes to the back office in the
    // master's name.
    if (device) out.device_id = device->device_id;
    return out;
  });
  if (!inputs) return hub_error_reply(inputs.error());
  if (!inputs->recorded) {
    log_event(LogLevel::warn, "bill photo refused: not this till's expense",
              {{"expense", local_id}, {"by", call.caller.device_id}});
    return hub_device_kind_error("This till did not record that expense");
  }
  if (auto checked = check_bill_photo(texts[1], inputs->limit); !checked) return hub_error_reply(checked.error());
  auto link = require_erp_link(call.app);
  if (!link) return std::move(link).error();
  JsonValue sent = JsonValue::object();
  sent.set("device_id", JsonValue(inputs->device_id));
  sent.set("local_id", JsonValue(local_id));
  sent.set("photo", JsonValue(texts[1]));
  sent.set("sha256", JsonValue(texts[2]));
  auto answer = link->call(call.method, sent);
  if (!answer) return hub_error_from_erp(answer.error());
  return std::move(*answer);
}

}  // namespace

// Sums the branch's unsynced credit for one customer and returns it as text at the outlet's
// precision. With no age the cut-off stays empty; with 60 at 12:00:00 it is 11:59:00.
Result<std::string> branch_credit_unsynced(Connection& connection, std::string_view device_id,
                                           const CustomerKey& customer, std::optional<std::int64_t> since_secs_ago,
                                           Instant now) {
  TRY_ASSIGN(const std::uint32_t precision, outlet_precision(connection));
  std::optional<std::string> cut_off;
  if (since_secs_ago) {
    // A negative age would put the cut-off in the future, so it counts as 0 and the cut-off is
    // `now`.
    const std::int64_t seconds = std::max<std::int64_t>(*since_secs_ago, 0);
    // Tested before the subtraction, so the cut-off time cannot run out of range. The limit is
    // 3,162,240,000 seconds, which needs 64 bits.
    if (seconds > kMaxSinceSeconds) return std::unexpected(CoreError::validation("since_secs_ago is out of range"));
    cut_off = format_utc_millis(now - std::chrono::seconds(seconds));
  }
  TRY_ASSIGN(const std::int64_t minor, branch_credit_usage(connection, device_id, customer, precision, cut_off));
  return format_minor(minor, precision);
}

// An empty optional means that the method is not handled here, which differs from an error reply;
// the caller can tell the two apart. Names are matched exactly.
std::optional<HubMethodOutcome> answer_document_method(const HubDocumentCall& call) {
  const std::string_view method = call.method;
  if (method == "hub.invoice_status") return invoice_status(call);
  if (method == "hub.get_invoice") {
    auto found = call.app.db_task([&](Connection& connection) { return hub_get_invoice(connection, call.params); });
    if (!found) return hub_error_reply(found.error());
    return std::move(*found);
  }
  if (method == "hub.list_invoices") return list_invoices(call);
  if (method == "hub.list_shifts") return list_shifts(call);
  if (method == "hub.held.list" || method == "hub.held.hold" || method == "hub.held.resume" ||
      method == "hub.held.delete") {
    return held_bills(call);
  }
  if (method == "hub.credit_unsynced") return credit_unsynced(call);
  if (method == "credit.get_open_invoices") return open_invoices(call);
  if (method == "returns.get_invoice_for_return") return invoice_for_return(call);
  if (method == "expenses.attach_photo") return attach_photo(call);
  return std::nullopt;
}

}  // namespace pos
