#pragma once

// Voiding an order or some of its lines: the approving manager proven before
// the void goes down the order road, and the "order_voided" audit row the
// business-day report counts voided quantities and amounts from.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// A terminal names a manager whose PIN the outlet hub has not checked for it
// since the last void that manager approved.
inline constexpr std::string_view kHubMustCheckVoidPin =
    "Enter the manager's PIN again: the outlet hub has to check it for this void";

// The lines the void cancelled, in the order of `after`'s lines: cancelled
// now, present before under the same id with another status. Each as it was
// before the void, since that is what was voided.
std::vector<OrderLineRecord> voided_lines(const OrderRecord& before, const OrderRecord& after);

// The sums of the lines' quantity and amount texts; a text that is not a
// decimal adds nothing. Internal error only when the sum cannot be held.
Result<pos::Decimal> sum_line_qty(std::span<const OrderLineRecord> lines);
Result<pos::Decimal> sum_line_amount(std::span<const OrderLineRecord> lines);

// The detail of the "order_voided" row: order, lines, qty (trailing zeros
// dropped), amount (at the scale of its sum), whole_order, approved_by.
Result<pos::JsonValue> order_voided_detail(const OrderRecord& after, std::span<const OrderLineRecord> lines,
                                           const std::optional<std::string>& approver);

// Writes the "order_voided" audit row of the order on one database job.
Result<void> record_order_voided(pos::PosApp& app, std::string_view order_local_id,
                                 const std::optional<std::string>& actor, const pos::JsonValue& detail,
                                 pos::Instant at);

}  // namespace restaurant
