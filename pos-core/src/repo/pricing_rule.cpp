/*
 * Turns pricing_rule rows into rules for the promotions engine and keeps the enabled set in memory
 * per connection. A row passes through read_pricing_rule_row, then read_rules, and the enabled
 * ones are completed with group parents and free-item rates. The kept set is served only while the
 * pricing version, currency and precision it was loaded under still hold, so a caller reads
 * pricing_version first and loads afterwards. Pricing a cart builds candidates from its lines,
 * while stored invoices look their rules up by name, from the kept set where it covers them all
 * and otherwise from the table.
 */
#include "pos-core/src/repo/pricing_rule.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/connection_memo.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/repo/item_rate.hpp"
#include "pos-core/src/repo/row_readers.hpp"

namespace pos {

namespace {

// Gives the enumerator whose numeric value is the position of the trimmed text in `names`: " Brand
// " is found at index 2 of kApplyOnNames and becomes the enumerator with value 2. The match is
// exact in case, and text not in the list gives none.
template <class E, std::size_t N>
std::optional<E> match_kind(std::string_view text, const std::array<std::string_view, N>& names) {
  text = trim(text);
  const auto at = std::find(names.begin(), names.end(), text);
  if (at == names.end()) return std::nullopt;
  return static_cast<E>(at - names.begin());
}

// The order has to follow the values of PricingRuleApplyOn, because match_kind casts the position.
// The two arrays below are tied to their enums in the same way.
constexpr std::array<std::string_view, 4> kApplyOnNames = {"Item Code", "Item Group", "Brand", "Transaction"};
constexpr std::array<std::string_view, 2> kKindNames = {"Price", "Product"};
constexpr std::array<std::string_view, 3> kRateOrDiscountNames = {"Rate", "Discount Percentage", "Discount Amount"};

// Column positions in kPricingRuleColumns.
enum Column : int {
  // Counts from 0 in step with the SELECT list: `items_json` is the sixth column, so kItems is 5.
  // A column added or moved in kPricingRuleColumns needs the same change here, or every later
  // field reads its neighbour's value.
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

// A list that does not parse, or is not a list of strings, comes back empty, so the rule is still
// read.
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
    // Without these two kinds the rule cannot be applied at all, so the whole row is given up
    // before anything else is read; read_rules then leaves it out without an error.
    if (!apply_on || !kind) return std::nullopt;

    // Amounts are stored as whole minor units, so the scale decides their value: 1250 at 2 places
    // is 12.50. The cap keeps the scale within what the dereference in `amount` relies on.
    const std::uint32_t places = std::min(precision, Decimal::kMaxScale);
    // An int64 at 28 places or fewer always fits the coefficient.
    const auto amount = [&](int column) { return *Decimal::from_minor_units(row.get<std::int64_t>(column), places); };
    const auto decimal = [&](int column) { return stored_decimal(row.get<std::string>(column)); };
    const auto text = [&](int column) { return row.get<std::optional<std::string>>(column); };
    const auto flag = [&](int column) { return row.get<bool>(column); };

    StoredPricingRule r;
    r.apply_on = *apply_on;
    r.price_or_product_discount = *kind;
    // On unreadable JSON `items` keeps its empty default and the rest of the rule is still read.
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
    // Unlike the two kinds above, a null or unknown text here does not drop the rule; it only
    // leaves the field without a value.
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

namespace {

// Reads the rows of a statement already bound, leaving out the unknown kinds.
Result<void> read_rules(Statement& statement, std::uint32_t precision, std::vector<StoredPricingRule>& out) {
  // Appends to `out`, so load_line_promotions can gather several chunks in one vector. Both
  // callers run this inside sqlite_guarded, as stepping the statement is not guarded here.
  while (statement.step()) {
    TRY_ASSIGN(auto rule, read_pricing_rule_row(statement.row(), precision));
    if (rule) out.push_back(std::move(*rule));
  }
  return {};
}

// Bounds the parameters bound to one statement: 450 names are read as 200, 200 and 50.
constexpr std::size_t kNamesPerRead = 200;

// "?1, ?2, ..., ?n".
std::string numbered_parameters(std::size_t count) {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out += ", ";
    out += fmt::format("?{}", i);
  }
  return out;
}

}  // namespace

Result<GroupParents> load_item_group_parents(Connection& connection) {
  return sqlite_guarded([&]() -> Result<GroupParents> {
    GroupParents parents;
    auto statement = connection.prepare("SELECT name, parent_item_group FROM item_group");
    while (statement.step()) {
      auto group = read_item_group_row(statement.row());
      if (group.parent_item_group) parents.emplace(std::move(group.name), std::move(*group.parent_item_group));
    }
    return parents;
  });
}

// Works in three steps: the rules, then the group tree if any rule needs it, then the free items'
// rates. Only the last depends on `today`, which is why the same rules can serve another day where
// those rates are not used.
Result<EnabledRules> load_enabled_rules(Connection& connection, const CurrencyRules& currency, std::string_view today) {
  EnabledRules out;
  TRY(sqlite_guarded([&]() -> Result<void> {
    auto statement = connection.prepare(
        fmt::format("SELECT {} FROM pricing_rule WHERE disabled = 0 ORDER BY name", kPricingRuleColumns));
    return read_rules(statement, currency.precision, out.rules);
  }));
  // Without a rule on item groups the parents stay empty and the item_group table is not read.
  if (std::ranges::any_of(out.rules, [](const auto& r) { return r.apply_on == PricingRuleApplyOn::item_group; })) {
    TRY_ASSIGN(out.group_parents, load_item_group_parents(connection));
  }
  for (const auto& rule : out.rules) {
    // Price rules, and product rules that name no free item, get no entry in free_item_rates.
    if (rule.price_or_product_discount != PricingRuleKind::product || !rule.free_item) continue;
    TRY_ASSIGN(const auto item, item_by_code(connection, *rule.free_item));
    // A free item missing from the catalogue leaves the rule in place without a rate, as does an
    // item for which no rate is found below.
    if (!item) continue;
    const std::string_view uom = rule.free_item_uom ? std::string_view(*rule.free_item_uom) : item->stock_uom;
    TRY_ASSIGN(const auto rate,
               resolve_item_rate(connection, *item, uom, currency.currency, currency.precision, today));
    if (rate) out.free_item_rates.insert_or_assign(rule.name, *rate);
  }
  return out;
}

namespace {

// The value kept on the connection: the rules with the key they were loaded under. The rules sit
// behind their own shared pointer, so a caller still holding them is unaffected when a newer set
// replaces this one.
struct KeptRules {
  PricingKey key;
  std::shared_ptr<const EnabledRules> rules;
};

// Only the address matters, as the key under which the connection keeps KeptRules. The casts from
// the untyped pointer are unchecked, so nothing of another type may be kept under it.
constexpr char kKeptRules = 0;

}  // namespace

Result<std::optional<PricingVersion>> pricing_version(Connection& connection) {
  // Plain statements: the pragma's table form prepares a statement of its
  // own at every step. Both are read before anything the caller reads under
  // them.
  return sqlite_guarded([&]() -> Result<std::optional<PricingVersion>> {
    auto row = connection.query_row<std::string>("SELECT version FROM pricing_version WHERE id = 1");
    // Without the row there is nothing to compare a kept copy with, so callers get none and
    // neither serve nor keep one.
    if (!row) return std::nullopt;
    const auto schema = connection.query_row<std::int64_t>("PRAGMA schema_version");
    return PricingVersion{.version = std::move(std::get<0>(*row)), .schema_version = std::get<0>(schema.value())};
  });
}

Result<std::shared_ptr<const EnabledRules>> kept_enabled_rules(Connection& connection, const CurrencyRules& currency,
                                                               std::string_view today,
                                                               const std::optional<PricingVersion>& version) {
  // The version was taken before the rules are read: a change committed
  // meanwhile by another connection moves it past this one, so the copy is
  // not used again.
  const auto kept = std::static_pointer_cast<const KeptRules>(kept_for_connection(connection, &kKeptRules));
  // All four parts must match. A new day alone forces a reload, since free-item rates are resolved
  // for a given date.
  if (version && kept && kept->key.matches(*version, currency.currency, currency.precision, today)) {
    return kept->rules;
  }
  TRY_ASSIGN(EnabledRules loaded, load_enabled_rules(connection, currency, today));
  auto rules = std::make_shared<const EnabledRules>(std::move(loaded));
  // Rules loaded without a version are given to this caller only; kept, they could never be told
  // from outdated ones.
  if (!version) return rules;
  keep_for_connection(connection, &kKeptRules,
                      std::make_shared<const KeptRules>(KeptRules{.key = PricingKey{.version = *version,
                                                                                    .currency = currency.currency,
                                                                                    .precision = currency.precision,
                                                                                    .today = std::string(today)},
                                                                  .rules = rules}));
  return rules;
}

namespace {

// The kept rules when they are current at the currency's precision, whatever
// day they were kept for (only their free items' rates depend on it); none
// otherwise. Nothing is loaded.
Result<std::shared_ptr<const EnabledRules>> current_kept_rules(Connection& connection, const CurrencyRules& currency) {
  const auto kept = std::static_pointer_cast<const KeptRules>(kept_for_connection(connection, &kKeptRules));
  // The cheap comparisons come first, so the version is queried only when a kept copy could serve.
  // The precision matters because the rules' amounts were scaled with it on reading.
  if (!kept || kept->key.currency != currency.currency || kept->key.precision != currency.precision) return nullptr;
  TRY_ASSIGN(const std::optional<PricingVersion> version, pricing_version(connection));
  if (!version || *version != kept->key.version) return nullptr;
  return kept->rules;
}

// Copies the enabled rules of `names` into `out`; false when one of them is
// no enabled rule.
bool all_enabled(std::span<const StoredPricingRule> enabled, std::span<const std::string> names,
                 std::vector<StoredPricingRule>& out) {
  // On false, `out` may already hold the rules found before the missing name, so the caller has to
  // clear it. An empty `names` gives true with nothing copied.
  for (const std::string& name : names) {
    const auto found = std::ranges::find(enabled, name, &StoredPricingRule::name);
    if (found == enabled.end()) return false;
    out.push_back(*found);
  }
  return true;
}

}  // namespace

Result<std::vector<RuleCandidate>> pricing_candidates(Connection& connection, std::span<const CandidateLine> lines) {
  ItemUnits units;  // a cart repeats items
  return pricing_candidates(connection, lines, units);
}

// Units are looked up once per item code: two lines of the same item cost one read, and a map
// passed in again saves even that. Each line's `item` must be set, as it is dereferenced
// unchecked.
Result<std::vector<RuleCandidate>> pricing_candidates(Connection& connection, std::span<const CandidateLine> lines,
                                                      ItemUnits& units) {
  std::vector<RuleCandidate> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    const ItemRow& item = *line.item;
    // The map is keyed by item code alone, so entries stay right only while the items' units do
    // not change; nothing here refreshes them.
    auto known = units.find(item.item_code);
    if (known == units.end()) {
      TRY_ASSIGN(auto factors, item_uom_factors(connection, item));
      known = units.emplace(item.item_code, std::move(factors)).first;
    }
    const auto amount = line.rate.mul(line.qty);
    // One line whose rate times quantity does not fit fails the whole call, so a caller never gets
    // fewer candidates than lines.
    if (!amount) return std::unexpected(CoreError::validation("amount out of range"));
    out.push_back(RuleCandidate{
        .item_code = item.item_code,
        .uom = line.uom,
        .item_group = item.item_group,
        .brand = item.brand,
        .qty = line.qty,
        .conversion_factor = line.conversion_factor,
        .rate = line.rate,
        .amount = *amount,
        .units = known->second,
        .manually_priced = line.manually_priced,
    });
  }
  return out;
}

// Collects the rule names of all lines, finds each rule once and hands the lines and rules to
// line_promotions. A name that no longer has a row, or whose row is of an unknown kind, is simply
// absent from the rules passed on.
Result<std::vector<LinePromotions>> load_line_promotions(Connection& connection, std::span<const StoredLineRules> lines,
                                                         const CurrencyRules& currency) {
  std::vector<std::string> names;
  for (const auto& line : lines) names.insert(names.end(), line.pricing_rules.begin(), line.pricing_rules.end());
  // Sorting brings equal names together so that unique can drop the repeats. Otherwise a rule
  // named by two lines would be copied twice from the kept set, or read twice when its names fell
  // into different chunks.
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::vector<StoredPricingRule> stored;
  // Rules named by a sale just priced are mostly enabled ones, kept already.
  TRY_ASSIGN(const std::shared_ptr<const EnabledRules> kept, current_kept_rules(connection, currency));
  // The kept set serves only if it holds every name. A single rule disabled since the sale sends
  // all names to the table, where the query does not filter on `disabled`.
  if (kept && all_enabled(kept->rules, names, stored)) return line_promotions(lines, stored, currency);
  // Drops what all_enabled copied before it met a missing name; those rules are read again below
  // and would otherwise appear twice.
  stored.clear();
  for (std::size_t from = 0; from < names.size(); from += kNamesPerRead) {
    const auto chunk = std::span(names).subspan(from, std::min(kNamesPerRead, names.size() - from));
    TRY(sqlite_guarded([&]() -> Result<void> {
      // Numbering starts at ?1 in each chunk, and the last chunk may be shorter, so the statement
      // is built for the chunk's own size.
      auto statement = connection.prepare(fmt::format("SELECT {} FROM pricing_rule WHERE name IN ({})",
                                                      kPricingRuleColumns, numbered_parameters(chunk.size())));
      statement.bind_texts(chunk);
      return read_rules(statement, currency.precision, stored);
    }));
  }
  return line_promotions(lines, stored, currency);
}

}  // namespace pos
