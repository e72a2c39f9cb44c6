#pragma once

// A priced line as the sales documents' tests quote it: two promotions and
// one batch, every optional text but the warning left out.

#include <optional>

#include "pos-core/src/records/sales/quoted_line.hpp"

namespace pos::testing {

inline QuotedLine sample_quoted_line() {
  return {.line_no = 3,
          .item_code = "TEA",
          .item_name = "Tea",
          .tax_code = "S",
          .qty = "1.5",
          .uom = "Cup",
          .price_list_rate = "2.000",
          .discount_percentage = "0",
          .rate = "2.000",
          .amount = "3.000",
          .tax_rate = "16",
          .net_amount = "2.586",
          .tax_amount = "0.414",
          .conversion_factor = "1",
          .stock_units = "1.5",
          .bill_discount = "0",
          .warning = "low stock",
          .promotions = {{"PR-1", "Tea time", PromotionKind::free_item, "One free"},
                         {"PR-2", "Happy hour", PromotionKind::price, "10% off"}},
          .batches = {{"B1", std::nullopt, "1.5", true}}};
}

}  // namespace pos::testing
