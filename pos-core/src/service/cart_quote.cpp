/*
 * Prices a cart for display and writes the result as texts. The customer key is first resolved to
 * the names that pricing rules use, then the cart is priced for the site's business date with the
 * given approvals, and the totals are formatted with the profile's currency precision. A line
 * error does not fail the quote: totals are still returned, so callers must look at first_error as
 * well.
 */
#include "pos-core/src/service/cart_quote.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/service/approvals.hpp"
#include "pos-core/src/service/sale_record.hpp"
#include "pos-core/src/service/sales.hpp"
#include "pos-core/src/service/tax_rows.hpp"

namespace pos {

namespace {

// Pricing rules name customers by their back-office name: a customer the
// back office does not know yet matches no customer or group rule.
Result<SaleParty> pricing_party(Connection& connection, const std::optional<std::string>& key) {
  if (!key) return SaleParty{};
  TRY_ASSIGN(const CustomerRow customer, find_customer(connection, *key));
  // A customer without a back-office name is priced like no customer at all, whereas a key that
  // find_customer cannot resolve fails the quote.
  if (!customer.erp_name) return SaleParty{};
  TRY_ASSIGN(std::optional<std::string> group, customer_group_of(connection, customer.local_id));
  return SaleParty{.customer = customer.erp_name, .customer_group = std::move(group)};
}

}  // namespace

Result<CartQuote> quote_cart(Connection& connection, const CartInput& cart, const std::optional<std::string>& customer,
                             std::span<const Approval> approvals, Instant now) {
  // Fails when no profile is cached, since prices, taxes and precision all come from it.
  TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
  return quote_cart(connection, bootstrap, cart, customer, approvals, now);
}

Result<CartQuote> quote_cart(Connection& connection, const Bootstrap& bootstrap, const CartInput& cart,
                             const std::optional<std::string>& customer, std::span<const Approval> approvals,
                             Instant now) {
  TRY_ASSIGN(const SaleParty party, pricing_party(connection, customer));
  const std::string today = site_date_text(bootstrap, now);

  ApprovalContext context = build_approval_context(bootstrap, approvals);
  TRY_ASSIGN(const std::shared_ptr<const PricedCart> priced,
             shared_priced_cart(connection, bootstrap, cart, today, party, context));

  // Money and tax rows share this one precision. With 2 decimals, an amount of 12.5 is written
  // "12.50", while a quantity of 2.0 is written "2".
  const std::uint32_t precision = held_currency_precision(bootstrap.profile.currency_precision);
  const InvoiceTaxes& taxes = priced->taxes;
  // The priced cart is shared and const, so its lines are copied into the quote and not moved out.
  return CartQuote{.lines = priced->views,
                   .tax_rows = tax_row_texts(taxes.tax_rows, precision),
                   .total_qty = taxes.total_qty.to_normalized_string(),
                   .total = taxes.total.to_fixed_string(precision),
                   .net_total = taxes.net_total.to_fixed_string(precision),
                   .total_taxes = taxes.total_taxes.to_fixed_string(precision),
                   .grand_total = taxes.grand_total.to_fixed_string(precision),
                   .rounding_adjustment = taxes.rounding_adjustment.to_fixed_string(precision),
                   .rounded_total = taxes.rounded_total.to_fixed_string(precision),
                   .first_error = priced->first_error};
}

}  // namespace pos
