#include "restaurant-core/src/qr/qr_views.hpp"

#include <chrono>
#include <limits>

#include "pos-core/src/base/rfc3339.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

constexpr pos::RecordForm form(std::string_view expecting) {
  return {.expecting = expecting, .optional_in_place = true, .last_value_wins = true};
}

JsonValue modifier_json(const QrModifierView& m) {
  JsonValue out = JsonValue::object();
  out.set("group", m.group);
  out.set("option", m.option);
  out.set("name", pos::json_or_null(m.name));
  out.set("priceDelta", m.price_delta);
  out.set("itemCode", pos::json_or_null(m.item_code));
  out.set("qty", m.qty);
  return out;
}

JsonValue line_json(const QrLineView& line) {
  JsonValue out = JsonValue::object();
  out.set("lineNo", line.line_no);
  out.set("itemCode", line.item_code);
  out.set("itemName", line.item_name);
  out.set("itemNameAr", pos::json_or_null(line.item_name_ar));
  out.set("qty", line.qty);
  out.set("uom", pos::json_or_null(line.uom));
  out.set("rate", line.rate);
  out.set("amount", line.amount);
  out.set("modifiers", pos::list_json(line.modifiers, modifier_json));
  out.set("notes", pos::json_or_null(line.notes));
  return out;
}

QrLineView line_view(const QrRecordLine& line) {
  QrLineView out{.line_no = line.line_no,
                 .item_code = line.item_code,
                 .item_name = line.item_name.value_or(line.item_code),
                 .item_name_ar = line.item_name_ar,
                 .qty = line.qty,
                 .uom = line.uom,
                 .rate = line.rate,
                 .amount = line.amount,
                 .modifiers = {},
                 .notes = line.notes};
  for (const JsonValue& raw : line.modifiers) {
    if (auto modifier = qr_modifier_view(raw)) out.modifiers.push_back(std::move(*modifier));
  }
  return out;
}

// Past this many minutes the window no longer fits the clock's nanoseconds.
constexpr std::int64_t kLongestCountableMinutes =
    std::chrono::duration_cast<std::chrono::minutes>(pos::Instant::duration::max()).count();

bool still_pending(const std::string& first_seen, pos::Instant now, std::int64_t expire_minutes) {
  if (expire_minutes >= kLongestCountableMinutes) return true;
  const auto received = pos::parse_rfc3339(first_seen);
  if (!received) return true;
  // Both far inside the clock's range, so the difference cannot overflow.
  const auto elapsed = now - received->instant;
  return elapsed <= std::chrono::minutes(expire_minutes);
}

}  // namespace

pos::JsonResult<QrModifierView> read_qr_modifier_view(const JsonValue& value) {
  QrModifierView out;
  TRY(pos::read_record(value, form("struct QrModifierView"), pos::field("group", out.group),
                       pos::field("option", out.option), pos::field("name", out.name),
                       pos::field("priceDelta", out.price_delta), pos::field("itemCode", out.item_code),
                       pos::field("qty", out.qty)));
  return out;
}

pos::JsonResult<QrLineView> read_qr_line_view(const JsonValue& value) {
  QrLineView out;
  TRY(pos::read_record(value, form("struct QrLineView"), pos::field("lineNo", out.line_no),
                       pos::field("itemCode", out.item_code), pos::field("itemName", out.item_name),
                       pos::field("itemNameAr", out.item_name_ar), pos::field("qty", out.qty),
                       pos::field("uom", out.uom), pos::field("rate", out.rate), pos::field("amount", out.amount),
                       pos::field("modifiers", out.modifiers,
                                  [](const JsonValue& list) { return pos::read_list(list, read_qr_modifier_view); }),
                       pos::field("notes", out.notes)));
  return out;
}

pos::JsonResult<QrRequestView> read_qr_request_view(const JsonValue& value) {
  QrRequestView out;
  TRY(pos::read_record(
      value, form("struct QrRequestView"), pos::field("name", out.name), pos::field("kind", out.kind),
      pos::field("status", out.status), pos::field("requestNo", out.request_no), pos::field("table", out.table),
      pos::field("tableLabel", out.table_label), pos::field("guestName", out.guest_name),
      pos::field("guestPhone", out.guest_phone), pos::field("language", out.language),
      pos::field("lines", out.lines, [](const JsonValue& list) { return pos::read_list(list, read_qr_line_view); }),
      pos::field("subtotal", out.subtotal), pos::field("total", out.total), pos::field("receivedAt", out.received_at),
      pos::field("decidedBy", out.decided_by), pos::field("rejectReason", out.reject_reason),
      pos::field("orderLocalId", out.order_local_id), pos::field("pendingSync", out.pending_sync)));
  return out;
}

pos::JsonResult<std::vector<QrRequestView>> read_qr_request_views(const JsonValue& value) {
  return pos::read_list(value, read_qr_request_view);
}

pos::JsonResult<QrApproveInput> read_qr_approve_input(const JsonValue& value) {
  QrApproveInput out;
  TRY(pos::read_record(value, form("struct QrApproveInput"), pos::field("request", out.request),
                       pos::field("lines", out.lines, read_qr_line_edits), pos::field("targetOrder", out.target_order),
                       pos::field("covers", out.covers)));
  return out;
}

pos::JsonResult<QrApproveResult> read_qr_approve_result(const JsonValue& value) {
  QrApproveResult out;
  TRY(pos::read_record(value, form("struct QrApproveResult"), pos::field("request", out.request, read_qr_request_view),
                       pos::field("order", out.order, read_order_record),
                       pos::defaulted("printed", out.printed, read_printed_kots),
                       pos::defaulted("fireError", out.fire_error)));
  return out;
}

JsonValue qr_request_view_json(const QrRequestView& view) {
  JsonValue out = JsonValue::object();
  out.set("name", view.name);
  out.set("kind", view.kind);
  out.set("status", view.status);
  out.set("requestNo", view.request_no);
  out.set("table", pos::json_or_null(view.table));
  out.set("tableLabel", pos::json_or_null(view.table_label));
  out.set("guestName", pos::json_or_null(view.guest_name));
  out.set("guestPhone", pos::json_or_null(view.guest_phone));
  out.set("language", pos::json_or_null(view.language));
  out.set("lines", pos::list_json(view.lines, line_json));
  out.set("subtotal", view.subtotal);
  out.set("total", view.total);
  out.set("receivedAt", view.received_at);
  out.set("decidedBy", pos::json_or_null(view.decided_by));
  out.set("rejectReason", pos::json_or_null(view.reject_reason));
  out.set("orderLocalId", pos::json_or_null(view.order_local_id));
  out.set("pendingSync", view.pending_sync);
  return out;
}

JsonValue qr_request_views_json(const std::vector<QrRequestView>& views) {
  return pos::list_json(views, qr_request_view_json);
}

JsonValue qr_approve_input_json(const QrApproveInput& input) {
  JsonValue out = JsonValue::object();
  out.set("request", input.request);
  if (input.lines) {
    out.set("lines", pos::list_json(*input.lines, [](const QrLineEdit& edit) {
              JsonValue line = JsonValue::object();
              line.set("lineNo", edit.line_no);
              line.set("qty", edit.qty);
              return line;
            }));
  } else {
    out.set("lines", JsonValue());
  }
  out.set("targetOrder", pos::json_or_null(input.target_order));
  out.set("covers", input.covers ? JsonValue(*input.covers) : JsonValue());
  return out;
}

std::string serialize_qr_approve_result(const QrApproveResult& result) {
  std::string out = R"({"request":)";
  pos::write_json(qr_request_view_json(result.request), out);
  serialize_order_entry(out, result.order);
  serialize_printed_entry(out, result.printed);
  out += R"(,"fireError":)";
  pos::write_json(pos::json_or_null(result.fire_error), out);
  out += '}';
  return out;
}

std::int64_t qr_expire_minutes(std::optional<std::int64_t> setting) {
  return setting && *setting > 0 ? *setting : kDefaultQrExpireMinutes;
}

std::optional<std::string> json_text_field(const JsonValue& value, std::string_view key) {
  const JsonValue* member = value.is_object() ? value.find(key) : nullptr;
  if (member == nullptr) return std::nullopt;
  if (member->is_string()) return member->as_string();
  if (member->is_number()) return pos::number_text(*member);
  return std::nullopt;
}

std::optional<QrModifierView> qr_modifier_view(const JsonValue& value) {
  auto group = json_text_field(value, "group");
  auto option = json_text_field(value, "option");
  if (!group || !option) return std::nullopt;
  return QrModifierView{.group = std::move(*group),
                        .option = std::move(*option),
                        .name = json_text_field(value, "name"),
                        .price_delta = json_text_field(value, "price_delta").value_or("0"),
                        .item_code = json_text_field(value, "item_code"),
                        .qty = json_text_field(value, "qty").value_or("1")};
}

QrRequestView build_qr_request_view(const QrStoredRequest& stored, pos::Instant now, std::int64_t expire_minutes) {
  const QrRecord& record = stored.record;
  const QrDecision* decision = stored.decision ? &*stored.decision : nullptr;
  std::string status = stored.local_status.value_or(stored.status);
  if (status == "pending" && !still_pending(stored.first_seen, now, expire_minutes)) status = "expired";
  QrRequestView view{
      .name = record.name,
      .kind = record.kind,
      .status = std::move(status),
      .request_no = record.request_no,
      .table = record.table,
      .table_label = record.table_label,
      .guest_name = record.guest_name,
      .guest_phone = record.guest_phone,
      .language = record.language,
      .lines = {},
      .subtotal = record.subtotal,
      .total = record.total,
      .received_at = stored.first_seen,
      .decided_by = decision && decision->by ? decision->by : record.decided_by,
      .reject_reason = decision && decision->reason ? decision->reason : record.reject_reason,
      .order_local_id = decision && decision->order_local_id ? decision->order_local_id : record.order_local_id,
      .pending_sync = stored.local_status.has_value(),
  };
  view.lines.reserve(record.lines.size());
  for (const QrRecordLine& line : record.lines) view.lines.push_back(line_view(line));
  return view;
}

}  // namespace restaurant
