#pragma once

// Cart pricing: one read-only pass over a cart that validates its lines,
// finds their units and price-list rates, applies pricing rules and
// promotions, allocates batches, validates and spreads the bill discount,
// collects the approvals the cart needs, computes every line's figures and
// taxes and checks stock. A line that fails keeps its message in its view
// rather than failing the cart. Runs on the caller's connection inside its
// database job and writes nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/pricing/tax_template.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/sales/cart_input.hpp"
#include "pos-core/src/records/sales/quoted_line.hpp"
#include "pos-core/src/service/approvals.hpp"
#include "pos-core/src/service/priced_line.hpp"

namespace pos {

inline constexpr std::size_t kMaxCartLines = 500;

// Who the sale is for, as the caller looked the customer up.
struct SaleParty {
  std::optional<std::string> customer;
  std::optional<std::string> customer_group;

  bool operator==(const SaleParty&) const = default;
};

struct PricedCart {
  std::vector<QuotedLine> views;  // cart lines in order, then free-item lines
  std::vector<PricedLine> lines;  // the valid ones, free items last
  TaxTemplate tax_template;
  TaxContext tax_context;
  SplitTaxes taxes;  // one calculation per entry of `lines`
  ValidatedBillDiscount bill_discount;
  std::optional<AppliedPromotion> bill_promotion;  // a transaction rule's bill discount
  Decimal bill_promotion_amount;
  Decimal line_discount;       // the lines' own discounts against the price list
  Decimal promotion_discount;  // price rules, free items and the bill promotion
  std::optional<std::string> first_error;
};

// Prices `cart` for the cached profile on `today` ("%Y-%m-%d"). Whole-cart
// validation errors, the approval-required error and "database error: {}"
// end the call; line messages stay on their views.
Result<PricedCart> price_cart(Connection& connection, const Bootstrap& bootstrap, const CartInput& cart,
                              std::string_view today, const SaleParty& party, ApprovalContext& approvals);

// As price_cart, but a cart priced again with the same arguments (the party
// only when a rule weighed it) while the database is as it was (its DataMark, read inside the caller's
// transaction if one is open) is the one priced last: a quote the cashier
// settles at once is not priced twice. A cart is kept only when it was priced
// outside a transaction and nothing was written meanwhile.
Result<PricedCart> kept_or_priced_cart(Connection& connection, const Bootstrap& bootstrap, const CartInput& cart,
                                       std::string_view today, const SaleParty& party, ApprovalContext& approvals);

// As kept_or_priced_cart, for a caller that only reads the cart: the kept
// cart is shared rather than copied.
Result<std::shared_ptr<const PricedCart>> shared_priced_cart(Connection& connection, const Bootstrap& bootstrap,
                                                             const CartInput& cart, std::string_view today,
                                                             const SaleParty& party, ApprovalContext& approvals);

// Stores each line's calculation: its tax-row amounts, and (before the bill
// discount is spread) its amount before the bill discount.
void apply_line_taxes(std::span<PricedLine> lines, const InvoiceTaxes& taxes, bool before_bill_discount);

// Gives each stock line that is not batch-tracked "Only {} in stock" when it
// needs more than the warehouse still holds after earlier lines of the item
// and unsynced sales, as an error under the block stock policy, else as a
// warning. Items without a readable snapshot are not checked.
Result<void> line_stock_check(Connection& connection, std::string_view warehouse, std::span<const PricedLine> lines,
                              std::span<QuotedLine> views);

// "Line {n}: {error}" of the first view with an error.
std::optional<std::string> first_line_error(std::span<const QuotedLine> views);

// The view of a valid line from its calculation, money at `precision`.
QuotedLine build_quoted_line(const PricedLine& line, const LineTaxes& calc, std::uint32_t precision);

}  // namespace pos
