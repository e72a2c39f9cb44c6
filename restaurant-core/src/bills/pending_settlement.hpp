#pragma once

// The settlement a paid bill part hands to the settle hook, built from what
// the settle flow knows once the payment closes the part.

#include <cstddef>
#include <optional>
#include <string_view>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/bills/settlement_record.hpp"
#include "restaurant-core/src/bills/split_bill.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// A bill part lists more distinct lines than this: the extension names none.
inline constexpr std::size_t kMaxExtensionLineIds = 500;

struct SettledPart {
  const OrderState& order;
  std::string_view part_id;
  // The lines the payment settles (an equal share: the whole bill's).
  const BillPart& part;
  // The order's stored bill, when it has one.
  const std::optional<StoredBill>& stored;
  bool equal_split = false;
  // The bill was taken from this till's own copy of the order.
  bool from_own_copy = false;
  std::optional<ServiceRow> service_row{};
  std::optional<pos::JsonValue> credit{};
  pos::JsonValue request{};  // the bill request in force
  pos::Decimal amount{};     // the part's amount due
  std::size_t unpaid_parts_before = 0;
};

// Equal shares recorded before give the stored paid parts and amount (an
// amount that does not read counts as zero); the extension holds the base
// members, which the settle flow adds to. Fails only when a line of the
// order's own copy cannot be priced ("amount out of range").
Result<PendingSettlement> pending_settlement(const SettledPart& settled);

}  // namespace restaurant
