#include "restaurant-core/src/qr/qr_records.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/records/value_readers.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

pos::JsonResult<std::vector<JsonValue>> read_raw_list(const JsonValue& value) {
  return pos::read_list(value, pos::read_as<JsonValue>);
}

JsonValue line_json(const QrRecordLine& line) {
  JsonValue out = JsonValue::object();
  out.set("line_no", line.line_no);
  out.set("item_code", line.item_code);
  out.set("item_name", pos::json_or_null(line.item_name));
  out.set("item_name_ar", pos::json_or_null(line.item_name_ar));
  out.set("qty", line.qty);
  out.set("uom", pos::json_or_null(line.uom));
  out.set("rate", line.rate);
  out.set("amount", line.amount);
  JsonValue modifiers = JsonValue::array();
  for (const JsonValue& modifier : line.modifiers) modifiers.push_back(modifier);
  out.set("modifiers", std::move(modifiers));
  out.set("notes", pos::json_or_null(line.notes));
  return out;
}

}  // namespace

pos::JsonResult<QrRecordLine> read_qr_record_line(const JsonValue& value) {
  QrRecordLine out;
  TRY(pos::read_record(
      value, {.expecting = "struct QrRecordLine"}, pos::defaulted("line_no", out.line_no, deserialize_lenient_i64),
      pos::field("item_code", out.item_code), pos::field("item_name", out.item_name),
      pos::field("item_name_ar", out.item_name_ar), pos::defaulted("qty", out.qty, deserialize_lenient_text),
      pos::field("uom", out.uom), pos::defaulted("rate", out.rate, deserialize_lenient_text),
      pos::defaulted("amount", out.amount, deserialize_lenient_text),
      pos::defaulted("modifiers", out.modifiers, read_raw_list), pos::field("notes", out.notes)));
  return out;
}

pos::JsonResult<QrRecord> read_qr_record(const JsonValue& value) {
  QrRecord out;
  TRY(pos::read_record(
      value, {.expecting = "struct QrRecord"}, pos::field("name", out.name), pos::defaulted("kind", out.kind),
      pos::defaulted("status", out.status), pos::defaulted("request_no", out.request_no, deserialize_lenient_i64),
      pos::field("table", out.table), pos::field("table_label", out.table_label),
      pos::field("guest_name", out.guest_name), pos::field("guest_phone", out.guest_phone),
      pos::field("language", out.language),
      pos::defaulted("lines", out.lines,
                     [](const JsonValue& lines) { return pos::read_list(lines, read_qr_record_line); }),
      pos::defaulted("subtotal", out.subtotal, deserialize_lenient_text),
      pos::defaulted("total", out.total, deserialize_lenient_text), pos::field("created_at", out.created_at),
      pos::field("expires_at", out.expires_at), pos::field("decided_at", out.decided_at),
      pos::field("decided_by", out.decided_by), pos::field("reject_reason", out.reject_reason),
      pos::field("order_local_id", out.order_local_id), pos::field("modified", out.modified)));
  return out;
}

pos::JsonResult<QrDecision> read_qr_decision(const JsonValue& value) {
  QrDecision out;
  TRY(pos::read_record(value, {.expecting = "struct QrDecision"}, pos::field("status", out.status),
                       pos::field("by", out.by), pos::field("at", out.at),
                       pos::field("order_local_id", out.order_local_id), pos::defaulted("line_ids", out.line_ids),
                       pos::field("reason", out.reason)));
  return out;
}

pos::JsonResult<QrLineEdit> read_qr_line_edit(const JsonValue& value) {
  QrLineEdit out;
  TRY(pos::read_record(value, {.expecting = "struct QrLineEdit", .last_value_wins = true},
                       pos::field("lineNo", out.line_no), pos::field("qty", out.qty)));
  return out;
}

pos::JsonResult<std::optional<std::vector<QrLineEdit>>> read_qr_line_edits(const JsonValue& value) {
  return pos::read_optional(value, [](const JsonValue& edits) { return pos::read_list(edits, read_qr_line_edit); });
}

JsonValue qr_record_json(const QrRecord& record) {
  JsonValue out = JsonValue::object();
  out.set("name", record.name);
  out.set("kind", record.kind);
  out.set("status", record.status);
  out.set("request_no", record.request_no);
  out.set("table", pos::json_or_null(record.table));
  out.set("table_label", pos::json_or_null(record.table_label));
  out.set("guest_name", pos::json_or_null(record.guest_name));
  out.set("guest_phone", pos::json_or_null(record.guest_phone));
  out.set("language", pos::json_or_null(record.language));
  JsonValue lines = JsonValue::array();
  for (const QrRecordLine& line : record.lines) lines.push_back(line_json(line));
  out.set("lines", std::move(lines));
  out.set("subtotal", record.subtotal);
  out.set("total", record.total);
  out.set("created_at", pos::json_or_null(record.created_at));
  out.set("expires_at", pos::json_or_null(record.expires_at));
  out.set("decided_at", pos::json_or_null(record.decided_at));
  out.set("decided_by", pos::json_or_null(record.decided_by));
  out.set("reject_reason", pos::json_or_null(record.reject_reason));
  out.set("order_local_id", pos::json_or_null(record.order_local_id));
  out.set("modified", pos::json_or_null(record.modified));
  return out;
}

JsonValue qr_decision_json(const QrDecision& decision) {
  JsonValue out = JsonValue::object();
  out.set("status", decision.status);
  out.set("by", pos::json_or_null(decision.by));
  out.set("at", decision.at);
  out.set("order_local_id", pos::json_or_null(decision.order_local_id));
  out.set("line_ids", pos::texts_json(decision.line_ids));
  out.set("reason", pos::json_or_null(decision.reason));
  return out;
}

std::string write_qr_record(const QrRecord& record) { return pos::write_json(qr_record_json(record)); }

std::string write_qr_decision(const QrDecision& decision) { return pos::write_json(qr_decision_json(decision)); }

Result<std::string> normalize_reject_reason(std::string_view typed) {
  pos::CollapsedText reason = pos::collapse_white_space(typed, kMaxRejectReason + 1);
  if (reason.characters < kMinRejectReason || reason.characters > kMaxRejectReason) {
    return std::unexpected(RestaurantError(
        ErrorCode::validation,
        fmt::format("Give the guest a reason of {} to {} characters", kMinRejectReason, kMaxRejectReason)));
  }
  return std::move(reason.text);
}

}  // namespace restaurant
