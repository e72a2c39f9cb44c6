#pragma once

// The priced quote of a cart that is shown rather than sold, such as a bill
// held on the outlet hub: the cart priced for the cached profile on the
// business date, for an optional customer and with the approvals the caller
// holds, written as texts. Runs on the caller's connection inside its
// database job and writes nothing.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/bootstrap/taxes.hpp"
#include "pos-core/src/records/sales/cart_input.hpp"
#include "pos-core/src/records/sales/quoted_line.hpp"
#include "pos-core/src/records/staff/approval.hpp"

namespace pos {

// Amounts are written with exactly the currency's decimals (held to 0..6);
// quantities and rates without trailing zeros.
struct CartQuote {
  std::vector<QuotedLine> lines{};      // cart lines in order, then free-item lines
  std::vector<TaxRowTotal> tax_rows{};  // per tax row and rate
  std::string total_qty{};
  std::string total{};  // the lines' amounts, inclusive taxes inside
  std::string net_total{};
  std::string total_taxes{};
  std::string grand_total{};
  std::string rounding_adjustment{};
  std::string rounded_total{};  // the amount due
  // "Line {}: {}" of the first line with an error: the cart would not sell.
  std::optional<std::string> first_error{};

  bool operator==(const CartQuote&) const = default;
};

// Prices `cart` as a sale would on the business date at `now`. `customer` is
// a till's customer key (an ERPNext name or a local id); `approvals` are
// those still outstanding, none of them redeemed here. Errors: "POS Profile
// has not been downloaded yet", "Customer not found", the pricing's whole-cart
// and approval-required errors, "database error: {}". A line's own message
// stays on its line.
Result<CartQuote> quote_cart(Connection& connection, const CartInput& cart, const std::optional<std::string>& customer,
                             std::span<const Approval> approvals, Instant now);
// The same with the profile the caller has read in this transaction.
Result<CartQuote> quote_cart(Connection& connection, const Bootstrap& bootstrap, const CartInput& cart,
                             const std::optional<std::string>& customer, std::span<const Approval> approvals,
                             Instant now);

}  // namespace pos
