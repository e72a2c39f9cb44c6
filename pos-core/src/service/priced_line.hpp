#pragma once

// One valid cart line once priced: its item and unit, the rules and
// promotions that touched it, its batch shares and tax-row amounts, and the
// figures its calculation starts from. Cart pricing forms it; batch
// allocation and free-item grants fill or make it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/records/sales/quoted_line.hpp"
#include "pos-core/src/repo/catalog.hpp"

namespace pos {

// One batch share of a line.
struct BatchShare {
  std::string batch_no;
  std::optional<std::string> expiry_date;  // as stored for the batch
  Decimal qty;                             // in the line's unit
  Decimal stock_qty;                       // in the item's stock unit
  bool near_expiry = false;

  bool operator==(const BatchShare&) const = default;
};

struct PricedLine {
  ItemRow item{};
  std::string uom{};
  std::vector<std::string> pricing_rules{};
  std::vector<AppliedPromotion> promotions{};
  std::vector<BatchShare> batches{};       // empty until allocation
  std::vector<Decimal> tax_row_amounts{};  // per tax row of the cart, once the line is calculated
  std::optional<std::string> batch_no{};   // the batch the cashier named, on a batch-tracked line
  std::optional<std::string> notes{};
  std::optional<std::uint32_t> parent_line_no{};
  Decimal qty{};                // in `uom`
  Decimal conversion_factor{};  // stock units per `uom`
  Decimal price_list_rate{};    // of one `uom`
  Decimal discount_percentage{};
  Decimal amount_before_bill_discount{};
  Decimal bill_discount_shown{};
  std::optional<Decimal> rate_override{};        // in place of the price-list rate
  std::optional<Decimal> bill_discount_share{};  // the part of the bill discount on this line
  std::optional<Decimal> price_list_value{};     // on a free-item line: what the gift is worth
  std::uint32_t line_no = 0;                     // from 1 in the cart; free items after the last
  bool is_free_item = false;
  bool promotion_priced = false;  // a price rule set the rate or the discount
  bool batch_tracked = false;
  bool fixed_rate = false;

  bool operator==(const PricedLine&) const = default;
};

}  // namespace pos
