#pragma once

// The figures of an order's bill: each part's service charge, tip and cart,
// the priced part as the bill screen shows it, and the bill summed up from
// its parts. Pure calculations: the pricing itself is the caller's.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/sales/cart_input.hpp"
#include "pos-core/src/service/cart_quote.hpp"
#include "restaurant-core/src/bills/bill_lines.hpp"
#include "restaurant-core/src/bills/bill_quote.hpp"
#include "restaurant-core/src/bills/settlement_record.hpp"
#include "restaurant-core/src/bills/split_bill.hpp"
#include "restaurant-core/src/engine/holds.hpp"
#include "restaurant-core/src/engine/state/line_values.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/records/bills/bill_view.hpp"

namespace restaurant {

using PartQuote = PartQuoteView;
using HoldView = BillHoldView;

inline constexpr std::string_view kServiceChargeKey = "service_charge";
inline constexpr std::string_view kTipKey = "tip";

// The service charge and the tip one part carries.
struct PartCharges {
  std::optional<std::string> service_charge_item;  // charged as a line of its own
  pos::Decimal service_charge_percent;
  bool taxable = false;
  std::optional<std::string> service_charge_tax_template;  // charged as a tax row instead
  std::optional<std::string> tip_item;                     // set only for a tip above 0
  pos::Decimal tip;

  // The service charge item with its percent without trailing zeros, as a
  // settled part hands it on; none without a service charge item.
  std::optional<ServiceRow> service_row() const;

  bool operator==(const PartCharges&) const = default;
};

// What the charges of a part read of the bill.
struct ChargeSource {
  const pos::JsonValue& settings;  // the outlet's restaurant settings
  std::string_view order_type;
  const BillRequest& request;  // the request in force
};

// Validation "The outlet's Service Charge Item is not set in ERPNext", "Tips
// are off for this outlet", or the tip's "Tip is not a valid amount: {}".
Result<PartCharges> part_charges(const ChargeSource& source, std::string_view part_id);

// A part as a cart: its lines keyed "{line id}#{n}" and "{line id}#{n}+{modifier
// index}", then "service_charge" and "tip".
struct PartCart {
  pos::CartInput cart;
  std::vector<std::string> keys;  // one per cart line, in cart order
  std::size_t item_lines = 0;     // the item and modifier lines, first in the cart
};

// The part line's line_total_with_modifiers over its quantity, rate and
// modifier shares (each share at its rate).
std::expected<pos::Decimal, pos::DecimalError> line_total_with_modifiers(const PartLine& line, std::uint32_t places);

// Part lines whose order line is gone are left out. The lines' rates are the
// order's own and stand as given. An amount out of the decimal's range fails
// with validation "amount out of range", as every figure of the bill below.
Result<PartCart> build_part_cart(std::span<const PartLine> part_lines, std::span<const BillLine> order_lines,
                                 const PartCharges& charges, const BillPrecision& precision);

// The message of a cart the pricing would not sell: "{item name}: {problem}"
// of each line with a problem, joined with "; ", or "The bill cannot be
// priced"; none for a priced cart.
std::optional<std::string> unpriced_message(const pos::CartQuote& quote);

// What the bill screen shows of a priced part. `inclusive` maps the account
// heads of the part's tax template to their inclusive flag.
Result<PartQuote> part_quote_view(const pos::CartQuote& quote, std::span<const std::string> keys,
                                  std::size_t item_lines, const PartCharges& charges,
                                  const std::map<std::string, bool>& inclusive,
                                  const std::set<std::string>& service_charge_heads, std::uint32_t money_precision);

// The quote of a part with nothing to price: every amount 0 at the money
// precision, "totalQty" "0".
PartQuote empty_part_quote(std::uint32_t money_precision);

struct PricedPart {
  BillPart part;
  PartQuote quote;
};

// The stored bill's payment state as the bill reads it.
struct PaidState {
  PaidParts paid;                          // part id -> invoice local id ("" when none yet)
  std::optional<std::string> paid_amount;  // none without a stored bill
};

// The bill of the priced parts, without holds and House Account use. Parts
// without lines are dropped except in an item split, where each guest bill
// stays.
Result<BillView> assemble_bill(std::string_view order_local_id, const SplitRequest& split,
                               std::span<const PricedPart> parts, std::span<const BillLine> order_lines,
                               const PaidState& paid, const std::map<std::string, std::string>& share_problems,
                               std::uint32_t money_precision);

// The bill's parts in its order with their payable amounts as due, and its
// equal amounts, for the lookups of settlement and reservations.
BillQuote bill_quote(const BillView& bill, std::span<const PricedPart> parts);

// "cashierName" is the hold's cashier name, else its cashier; "mine" when the
// hold's device id is `this_device_id`, byte for byte.
HoldView hold_view(const Hold& hold, std::string_view this_device_id);

}  // namespace restaurant
