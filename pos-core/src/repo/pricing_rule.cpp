#include "pos-core/src/repo/pricing_rule.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"

namespace pos {

namespace {

template <class E, std::size_t N>
std::optional<E> match_kind(std::string_view text, const std::array<std::string_view, N>& names) {
  text = trim(text);
  const auto at = std::find(names.begin(), names.end(), text);
  if (at == names.end()) return std::nullopt;
  return static_cast<E>(at - names.begin());
}

constexpr std::array<std::string_view, 4> kApplyOnNames = {"Item Code", "Item Group", "Brand", "Transaction"};
constexpr std::array<std::string_view, 2> kKindNames = {"Price", "Product"};
constexpr std::array<std::string_view, 3> kRateOrDiscountNames = {"Rate", "Discount Percentage", "Discount Amount"};

// Column positions in kPricingRuleColumns.
enum Column : int {
  kName,
  kTitle,
  kDisabled,
  kPriority,
  kApplyOn,
  kItems,
  kItemGroups,
  kBrands,
  kMixedConditions,
  kIsCumulative,
  kApplicableFor,
  kCustomer,
  kCustomerGroup,
  kMinQty,
  kMaxQty,
  kMinAmt,
  kMaxAmt,
  kValidFrom,
  kValidUpto,
  kPriceOrProduct,
  kRateOrDiscount,
  kRate,
  kDiscountPercentage,
  kDiscountAmount,
  kApplyDiscountOnRate,
  kApplyMultiple,
  kForPriceList,
  kWarehouse,
  kThresholdPercentage,
  kSameItem,
  kFreeItem,
  kFreeQty,
  kFreeItemUom,
  kFreeItemRate,
  kRoundFreeQty,
  kIsRecursive,
  kRecurseFor,
  kApplyRecursionOver,
  kPromotionalScheme,
};

std::vector<std::string> stored_texts(const std::string& json) {
  auto read = read_json_text(json, [](const JsonValue& value) { return read_list(value, read_string); });
  return read ? std::move(*read) : std::vector<std::string>{};
}

Decimal stored_decimal(const std::string& text) { return Decimal::parse(text).value_or(Decimal{}); }

}  // namespace

Result<std::optional<StoredPricingRule>> read_pricing_rule_row(const Row& row, std::uint32_t precision) {
  return sqlite_guarded([&]() -> Result<std::optional<StoredPricingRule>> {
    const auto apply_on = match_kind<PricingRuleApplyOn>(row.get<std::string>(kApplyOn), kApplyOnNames);
    const auto kind = match_kind<PricingRuleKind>(row.get<std::string>(kPriceOrProduct), kKindNames);
    if (!apply_on || !kind) return std::nullopt;

    const std::uint32_t places = std::min(precision, Decimal::kMaxScale);
    // An int64 at 28 places or fewer always fits the coefficient.
    const auto amount = [&](int column) { return *Decimal::from_minor_units(row.get<std::int64_t>(column), places); };
    const auto decimal = [&](int column) { return stored_decimal(row.get<std::string>(column)); };
    const auto text = [&](int column) { return row.get<std::optional<std::string>>(column); };
    const auto flag = [&](int column) { return row.get<bool>(column); };

    StoredPricingRule r;
    r.apply_on = *apply_on;
    r.price_or_product_discount = *kind;
    auto items = read_json_text(row.get<std::string>(kItems), pricing_rule_item_rows);
    if (items) r.items = std::move(*items);
    r.name = row.get<std::string>(kName);
    r.title = text(kTitle);
    r.disabled = flag(kDisabled);
    r.priority = row.get<std::int64_t>(kPriority);
    r.item_groups = stored_texts(row.get<std::string>(kItemGroups));
    r.brands = stored_texts(row.get<std::string>(kBrands));
    r.mixed_conditions = flag(kMixedConditions);
    r.is_cumulative = flag(kIsCumulative);
    r.applicable_for = text(kApplicableFor);
    r.customer = text(kCustomer);
    r.customer_group = text(kCustomerGroup);
    r.min_qty = decimal(kMinQty);
    r.max_qty = decimal(kMaxQty);
    r.min_amt = amount(kMinAmt);
    r.max_amt = amount(kMaxAmt);
    r.valid_from = text(kValidFrom);
    r.valid_upto = text(kValidUpto);
    if (const auto stored = text(kRateOrDiscount)) {
      r.rate_or_discount = match_kind<RateOrDiscount>(*stored, kRateOrDiscountNames);
    }
    r.rate = amount(kRate);
    r.discount_percentage = decimal(kDiscountPercentage);
    r.discount_amount = amount(kDiscountAmount);
    r.apply_discount_on_rate = flag(kApplyDiscountOnRate);
    r.apply_multiple_pricing_rules = flag(kApplyMultiple);
    r.for_price_list = text(kForPriceList);
    r.warehouse = text(kWarehouse);
    r.threshold_percentage = decimal(kThresholdPercentage);
    r.same_item = flag(kSameItem);
    r.free_item = text(kFreeItem);
    r.free_qty = decimal(kFreeQty);
    r.free_item_uom = text(kFreeItemUom);
    r.free_item_rate = amount(kFreeItemRate);
    r.round_free_qty = flag(kRoundFreeQty);
    r.is_recursive = flag(kIsRecursive);
    r.recurse_for = decimal(kRecurseFor);
    r.apply_recursion_over = decimal(kApplyRecursionOver);
    r.promotional_scheme = text(kPromotionalScheme);
    return r;
  });
}

}  // namespace pos
