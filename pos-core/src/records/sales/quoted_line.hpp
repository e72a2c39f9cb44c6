#pragma once

// One priced line of a sale, with the promotions applied to it and the stock
// batches it draws on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// What a promotion gave: a changed price or an item given free.
enum class PromotionKind : std::uint8_t { price, free_item };

struct AppliedPromotion {
  std::string rule{};  // the pricing rule that applied
  std::string title{};
  PromotionKind kind = PromotionKind::price;
  std::string description{};

  bool operator==(const AppliedPromotion&) const = default;
};

struct BatchAllocation {
  std::string batch_no{};
  std::optional<std::string> expiry_date{};
  std::string qty{};  // decimal text
  bool near_expiry = false;

  bool operator==(const BatchAllocation&) const = default;
};

// Quantities, rates and amounts are decimal texts as the pricing wrote them.
struct QuotedLine {
  std::uint32_t line_no = 0;
  std::string item_code{};
  std::string item_name{};
  std::optional<std::string> item_name_ar{};
  std::optional<std::string> tax_code{};
  std::string qty{};  // in `uom`
  std::string uom{};
  std::string price_list_rate{};
  std::string discount_percentage{};
  std::string rate{};
  std::string amount{};
  std::string tax_rate{};
  std::string net_amount{};
  std::string tax_amount{};
  std::string conversion_factor{};  // from `uom` to the stock unit
  std::string stock_units{};
  std::string bill_discount{};  // the line's share of the bill discount
  std::optional<std::string> error{};
  std::optional<std::string> warning{};
  std::vector<AppliedPromotion> promotions{};
  bool is_free_item = false;
  std::vector<BatchAllocation> batches{};

  bool operator==(const QuotedLine&) const = default;
};

// Each reads an object, or an array holding every field in order (null for an
// absent optional value).
JsonResult<QuotedLine> read_quoted_line(const JsonValue& value);
JsonResult<std::vector<AppliedPromotion>> read_applied_promotions(const JsonValue& value);
JsonResult<std::vector<BatchAllocation>> read_batch_allocations(const JsonValue& value);

// All 22 keys in ascending byte order; an absent optional value is null.
JsonValue quoted_line_json(const QuotedLine& line);

}  // namespace pos
