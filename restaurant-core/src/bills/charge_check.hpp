#pragma once

// Charge checks of bills taken from a till's own copy of an order: the copy
// kept per sales invoice in `rest_charge_check`, and its comparison with the
// hub's finished order. On the caller's connection inside its job; no
// transaction of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/bills/settlement_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/bills/charge_gap.hpp"

namespace restaurant {

// The lines a bill taken from this till's own copy of the order saw: every
// line not cancelled, its amount quantity x (rate + each modifier's quantity
// x price), unrounded; "amount out of range" when a line's amount cannot be
// held.
Result<std::vector<CopyLine>> copy_lines_of_order(const std::vector<Line>& lines);

// The first copy recorded for an invoice stays.
Result<void> record_charge_copy(pos::Connection& connection, std::string_view invoice_local_id,
                                std::string_view order_local_id, const std::optional<std::string>& receipt_no,
                                const std::vector<CopyLine>& copy_lines, pos::Instant now);

// What the order holds beyond the copy, amounts at `precision` places;
// "amount out of range" when a figure cannot be held.
Result<ChargeGap> charge_gap_for_order(const std::vector<CopyLine>& copy_lines, const OrderState& order,
                                       std::uint32_t precision);

// Checks the order's open copies once the order is finished (closed, paid,
// or void and merged); the invoices whose check found a gap, in row order.
Result<std::vector<std::string>> check_order_charges(pos::Connection& connection, const OrderState& order,
                                                     pos::Instant now);

}  // namespace restaurant
