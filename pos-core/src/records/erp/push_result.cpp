/*
 * Reads the answers to pushed events and the document statuses a hub gives, and builds the same
 * shapes when this side acts as the hub. Readers check that the value is an object, then fill a
 * record member by member. The three public hub result builders all go through `hub_result`, so
 * their answers carry the same keys. Totals also have a stored text form, written by
 * `push_totals_json` and read back by `push_totals_from_text`.
 */
#include "pos-core/src/records/erp/push_result.hpp"

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {

namespace {

JsonResult<std::optional<PushTotals>> totals_or_none(const JsonValue& value) {
  return read_optional(value, read_push_totals);
}

// An explicit null becomes none, so `hub_doc_statuses_json` leaves the key out when such a status
// is written again instead of sending null.
JsonResult<std::optional<JsonValue>> any_or_none(const JsonValue& value) {
  if (value.is_null()) return std::nullopt;
  return value;
}

// None is written as null, which keeps the key in the object.
JsonValue optional_text(const std::optional<std::string>& text) { return text ? JsonValue(*text) : JsonValue(); }

JsonValue optional_decimal(const std::optional<Decimal>& value) {
  return value ? JsonValue(value->to_string()) : JsonValue();
}

// Built objects go out with their keys in byte order, as every object the
// hub assembles does.
JsonValue totals_value(const PushTotals& totals) {
  JsonValue out = JsonValue::object();
  out.set("grand_total", optional_decimal(totals.grand_total));
  out.set("outstanding_amount", optional_decimal(totals.outstanding_amount));
  out.set("rounded_total", optional_decimal(totals.rounded_total));
  return out;
}

// Keys are set in byte order by hand, so a new key must be put in its sorted place. Document
// status, modification time and totals are fixed here: a hub result reports no figures of its own.
JsonValue hub_result(std::string_view event_id, std::string_view status, JsonValue doctype, JsonValue name,
                     JsonValue error, bool at_hub) {
  JsonValue out = JsonValue::object();
  out.set("at_hub", at_hub);
  out.set("docstatus", 0);
  out.set("doctype", std::move(doctype));
  out.set("error", std::move(error));
  out.set("event_id", event_id);
  out.set("fawtara_status", nullptr);
  out.set("modified", nullptr);
  out.set("name", std::move(name));
  out.set("status", status);
  out.set("totals", nullptr);
  return out;
}

}  // namespace

JsonResult<PushTotals> read_push_totals(const JsonValue& value) {
  constexpr std::string_view kExpecting = "struct PushTotals";
  // The shape is checked before any member is read, so a positional array is refused here, whereas
  // the sign-in answers let one through to the record reader if it is long enough.
  TRY(require_object(value, kExpecting));
  PushTotals out;
  TRY(read_record(value, {.expecting = kExpecting}, field("grand_total", out.grand_total, decimal_or_none),
                  field("rounded_total", out.rounded_total, decimal_or_none),
                  field("outstanding_amount", out.outstanding_amount, decimal_or_none)));
  return out;
}

JsonResult<PushErrorBody> read_push_error_body(const JsonValue& value) {
  constexpr std::string_view kExpecting = "struct PushErrorBody";
  TRY(require_object(value, kExpecting));
  PushErrorBody out;
  // `retryable` stays optional so that an answer which does not say can be told from one that says
  // false.
  TRY(read_record(value, {.expecting = kExpecting}, defaulted("code", out.code, lenient_text_or_empty),
                  defaulted("message", out.message, lenient_text_or_empty), field("retryable", out.retryable)));
  return out;
}

JsonResult<PushResult> read_push_result(const JsonValue& value) {
  constexpr std::string_view kExpecting = "struct PushResult";
  TRY(require_object(value, kExpecting));
  PushResult out;
  // An unknown status text is kept as it came and does not fail the read; telling the known ones
  // apart is left to the caller.
  TRY(read_record(value, {.expecting = kExpecting}, field("event_id", out.event_id, lenient_text),
                  defaulted("status", out.status, lenient_text_or_empty), field("doctype", out.doctype, lenient_text),
                  field("name", out.name, lenient_text), defaulted("docstatus", out.docstatus, lenient_integer_or_zero),
                  field("modified", out.modified, lenient_text), field("totals", out.totals, totals_or_none),
                  field("fawtara_status", out.fawtara_status, lenient_text),
                  field("error", out.error, [](const JsonValue& v) { return read_optional(v, read_push_error_body); }),
                  defaulted("at_hub", out.at_hub, lenient_flag)));
  // Keeps members the record has no field for. The defaulted comparison covers `raw` too, so two
  // results with equal fields can still differ through it.
  out.raw = value;
  return out;
}

JsonResult<HubDocStatus> read_hub_doc_status(const JsonValue& value) {
  constexpr std::string_view kExpecting = "struct HubDocStatus";
  TRY(require_object(value, kExpecting));
  HubDocStatus out;
  TRY(read_record(value, {.expecting = kExpecting}, field("local_id", out.local_id, lenient_text_or_empty),
                  defaulted("aggregate_type", out.aggregate_type, lenient_text_or_empty),
                  defaulted("status", out.status, lenient_text_or_empty), field("name", out.name, lenient_text),
                  field("modified", out.modified, lenient_text), field("totals", out.totals, totals_or_none),
                  field("fawtara_status", out.fawtara_status, lenient_text),
                  field("error_message", out.error_message, lenient_text), field("result", out.result, any_or_none)));
  return out;
}

JsonResult<std::vector<PushResult>> read_push_results(const JsonValue& value) {
  return read_list(value, read_push_result);
}

// Unlike `read_push_results`, this drops the error: one bad element empties the list, and the
// caller cannot tell that from a hub that sent no statuses.
std::vector<HubDocStatus> read_hub_doc_statuses(const JsonValue& value) {
  auto read = read_list(value, read_hub_doc_status);
  if (!read) return {};
  return std::move(*read);
}

std::string push_totals_json(const PushTotals& totals) {
  // The order here differs from `totals_value`, which puts `outstanding_amount` before
  // `rounded_total`. The two must not be merged, or the stored text would change for equal totals.
  JsonValue out = JsonValue::object();
  out.set("grand_total", optional_decimal(totals.grand_total));
  out.set("rounded_total", optional_decimal(totals.rounded_total));
  out.set("outstanding_amount", optional_decimal(totals.outstanding_amount));
  return write_json(out);
}

std::optional<PushTotals> push_totals_from_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto read = read_json_text(*text, read_push_totals);
  if (!read) return std::nullopt;
  return std::move(*read);
}

JsonValue hub_accepted_result(std::string_view event_id, std::string_view aggregate_type) {
  return hub_result(event_id, "ok", JsonValue(aggregate_type), nullptr, nullptr, true);
}

JsonValue hub_repeated_result(std::string_view event_id, std::string_view aggregate_type,
                              std::string_view stored_status, const std::optional<std::string>& stored_name) {
  // Status and `at_hub` are decided separately. Stored as "synced" with a name gives "duplicate"
  // and false; any other status without a name gives "ok" and true, just as the first acceptance
  // did; "synced" without a name gives "duplicate" and true.
  return hub_result(event_id, stored_status == "synced" ? "duplicate" : "ok", JsonValue(aggregate_type),
                    optional_text(stored_name), nullptr, !stored_name.has_value());
}

JsonValue hub_refused_result(std::string_view event_id, std::string_view code, std::string_view message) {
  JsonValue error = JsonValue::object();
  error.set("code", code);
  error.set("message", message);
  error.set("retryable", false);
  // A refused event gets null for its doctype and false for `at_hub`, as the hub has not taken it,
  // and `retryable` is always false.
  return hub_result(event_id, "error", nullptr, nullptr, std::move(error), false);
}

JsonValue hub_doc_statuses_json(const std::vector<HubDocStatus>& statuses) {
  JsonValue out = JsonValue::array();
  for (const HubDocStatus& status : statuses) {
    JsonValue item = JsonValue::object();
    item.set("aggregate_type", status.aggregate_type);
    item.set("error_message", optional_text(status.error_message));
    item.set("fawtara_status", optional_text(status.fawtara_status));
    item.set("local_id", status.local_id);
    item.set("modified", optional_text(status.modified));
    item.set("name", optional_text(status.name));
    // The one key that may be missing; the other optional members are written as null.
    if (status.result) item.set("result", *status.result);
    item.set("status", status.status);
    item.set("totals", status.totals ? totals_value(*status.totals) : JsonValue());
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace pos
