#pragma once

// A QR order's lines as order lines: the staff's quantity edits checked
// against the request and the outlet's per-dish maximum, then the lists an
// approval needs (a new order's items, the adds for an open order, the line
// ids to fire, the decision's line summary). Pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/qr/qr_records.hpp"
#include "restaurant-core/src/qr/qr_views.hpp"

namespace restaurant {

// One request line as an order line object: "line_id" ("qr-{request}-{line}"),
// "item_code", "item_name", "qty", "rate", "modifiers", "source" and, when not
// empty, "uom" and "notes".
struct QrOrderLine {
  std::int64_t line_no = 0;
  pos::JsonValue line;

  bool operator==(const QrOrderLine&) const = default;
};

// A cap far above any guest's order: a longer list from the interface or a
// terminal is refused before the approval waits for the decision lock.
inline constexpr std::size_t kMaxQrLineEdits = 200;
// validation "A QR approval changes at most 200 lines".
Result<void> check_qr_line_edit_count(const QrApproveInput& input);

// The request's lines in stored order with the edits applied (the last edit
// of a line counts; edits of lines the request lacks are ignored), lines at 0
// left out. Validation "line {}: {} is not a quantity", "line {}: the
// quantity must be a whole number", "line {}: at most {} of one dish"
// (`max_qty` above 0), "Keep at least one dish, or reject the order with a
// reason"; the first failing line decides.
Result<std::vector<QrOrderLine>> qr_order_lines(const QrStoredRequest& stored,
                                                const std::optional<std::vector<QrLineEdit>>& edits,
                                                std::optional<std::int64_t> max_qty);

// The lines' objects, in order: a new order's "items".
pos::JsonValue qr_line_items(std::span<const QrOrderLine> lines);
// {"op":"add","line":...} for each line whose id `target` does not hold yet.
pos::JsonValue qr_add_line_ops(std::span<const QrOrderLine> lines, const OrderState& target);
// The lines' text "line_id"s, in order.
std::vector<std::string> qr_line_ids(std::span<const QrOrderLine> lines);
// {"line_no","line_id","qty"} of each line, a value the line lacks as null.
pos::JsonValue qr_decision_lines(std::span<const QrOrderLine> lines);

}  // namespace restaurant
