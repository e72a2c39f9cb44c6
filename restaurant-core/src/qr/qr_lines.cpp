/*
 * Converts a stored QR request into order lines and derives from them what an approval sends and
 * records. The quantities are settled once, in `qr_order_lines`, and the other builders read its
 * result, so the items, the added lines, the fired ids and the decision summary agree. Nothing is
 * kept between calls. The edit count check stands apart and has to be called separately.
 */
#include "restaurant-core/src/qr/qr_lines.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/text.hpp"

namespace restaurant {

namespace {

RestaurantError invalid(std::string message) { return RestaurantError(ErrorCode::validation, std::move(message)); }

pos::JsonValue order_line(const std::string& request, const QrRecordLine& line, const pos::Decimal& qty) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("line_id", fmt::format("qr-{}-{}", request, line.line_no));
  out.set("item_code", line.item_code);
  out.set("item_name", line.item_name.value_or(line.item_code));
  // Written as normalized text, so "2.0" and "2" give the same quantity.
  out.set("qty", qty.to_normalized_string());
  out.set("rate", line.rate);
  pos::JsonValue modifiers = pos::JsonValue::array();
  for (const pos::JsonValue& modifier : line.modifiers) modifiers.push_back(modifier);
  out.set("modifiers", std::move(modifiers));
  out.set("source", "qr");
  if (line.uom && !line.uom->empty()) out.set("uom", *line.uom);
  if (line.notes && !line.notes->empty()) out.set("notes", *line.notes);
  return out;
}

const std::string* line_id_of(const QrOrderLine& line) {
  const pos::JsonValue* id = line.line.find("line_id");
  return id != nullptr && id->is_string() ? &id->as_string() : nullptr;
}

}  // namespace

Result<void> check_qr_line_edit_count(const QrApproveInput& input) {
  if (input.lines && input.lines->size() > kMaxQrLineEdits) {
    return std::unexpected(invalid(fmt::format("A QR approval changes at most {} lines", kMaxQrLineEdits)));
  }
  return {};
}

Result<std::vector<QrOrderLine>> qr_order_lines(const QrStoredRequest& stored,
                                                const std::optional<std::vector<QrLineEdit>>& edits,
                                                std::optional<std::int64_t> max_qty) {
  // Holds pointers into `edits`, which must outlive the loop below. A later edit of the same line
  // overwrites the earlier one.
  std::map<std::int64_t, const QrLineEdit*> edit_of;
  if (edits) {
    for (const QrLineEdit& edit : *edits) edit_of[edit.line_no] = &edit;
  }
  // A missing, zero or negative maximum means no limit.
  const std::optional<pos::Decimal> maximum =
      max_qty && *max_qty > 0 ? std::optional(pos::Decimal::from_int(*max_qty)) : std::nullopt;

  std::vector<QrOrderLine> out;
  for (const QrRecordLine& line : stored.record.lines) {
    pos::Decimal qty;
    // An edit replaces the stored quantity instead of adding to it: stored "3" with edit "1" gives
    // 1. Unreadable edit text fails the whole request.
    if (const auto edit = edit_of.find(line.line_no); edit != edit_of.end()) {
      auto read = pos::Decimal::parse(pos::trim(edit->second->qty));
      if (!read)
        return std::unexpected(invalid(fmt::format("line {}: {} is not a quantity", line.line_no, edit->second->qty)));
      qty = *read;
    } else {
      // Unlike an edit, a stored quantity that cannot be read counts as zero, so its line is left
      // out without an error.
      qty = pos::Decimal::parse(pos::trim(line.qty)).value_or(pos::Decimal());
    }
    if (qty.is_zero()) continue;
    // Normalizing first lets "2.0" through as 2, while "2.5" keeps a decimal place and is refused.
    if (qty.is_negative() || qty.normalized().scale() > 0) {
      return std::unexpected(invalid(fmt::format("line {}: the quantity must be a whole number", line.line_no)));
    }
    // The limit applies to each line by itself, so with a maximum of 5 a 6 is refused, but two
    // lines of the same dish with 4 each pass.
    if (maximum && qty > *maximum) {
      return std::unexpected(invalid(fmt::format("line {}: at most {} of one dish", line.line_no, *max_qty)));
    }
    out.push_back({line.line_no, order_line(stored.record.name, line, qty)});
  }
  // Reached when the request has no lines or every quantity came to zero.
  if (out.empty()) return std::unexpected(invalid("Keep at least one dish, or reject the order with a reason"));
  return out;
}

pos::JsonValue qr_line_items(std::span<const QrOrderLine> lines) {
  pos::JsonValue items = pos::JsonValue::array();
  for (const QrOrderLine& line : lines) items.push_back(line.line);
  return items;
}

pos::JsonValue qr_add_line_ops(std::span<const QrOrderLine> lines, const OrderState& target) {
  pos::JsonValue ops = pos::JsonValue::array();
  for (const QrOrderLine& line : lines) {
    const std::string* id = line_id_of(line);
    // Skipping ids the order already holds makes a repeated approval add nothing twice. A line
    // without a text id cannot be matched and is always added.
    if (id != nullptr && std::ranges::find(target.lines, *id, &Line::line_id) != target.lines.end()) continue;
    pos::JsonValue op = pos::JsonValue::object();
    op.set("op", "add");
    op.set("line", line.line);
    ops.push_back(std::move(op));
  }
  return ops;
}

std::vector<std::string> qr_line_ids(std::span<const QrOrderLine> lines) {
  std::vector<std::string> ids;
  for (const QrOrderLine& line : lines) {
    if (const std::string* id = line_id_of(line)) ids.push_back(*id);
  }
  return ids;
}

pos::JsonValue qr_decision_lines(std::span<const QrOrderLine> lines) {
  pos::JsonValue out = pos::JsonValue::array();
  for (const QrOrderLine& line : lines) {
    pos::JsonValue entry = pos::JsonValue::object();
    entry.set("line_no", line.line_no);
    // The id and quantity are copied as they stand in the line object, so the summary shows the
    // edited quantity, not the one the guest sent.
    const pos::JsonValue* id = line.line.find("line_id");
    entry.set("line_id", id != nullptr ? *id : pos::JsonValue());
    const pos::JsonValue* qty = line.line.find("qty");
    entry.set("qty", qty != nullptr ? *qty : pos::JsonValue());
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace restaurant
