/*
 * Prices a cart: each line is checked and priced from the catalogue, then pricing rules add
 * discounts and free items, batches are allocated, taxes worked out, and the bill discount is
 * limited, approved and spread over the lines. A line that fails its checks stays in the answer as
 * a view with its message, while an error in the Result refuses the whole cart. The order matters,
 * since taxes read the batch shares and the bill discount starts from the taxed total. Catalogue
 * reads and the last priced cart are kept on the connection, and the approval context gathers what
 * the discounts need along the way.
 */
#include "pos-core/src/service/sales.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/connection_memo.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/pricing/promotions.hpp"
#include "pos-core/src/records/device/settings.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/records/staff/approval.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/item_rate.hpp"
#include "pos-core/src/repo/pricing_rule.hpp"
#include "pos-core/src/repo/unsynced_stock.hpp"
#include "pos-core/src/service/batches.hpp"

namespace pos {
namespace {

// Measured in bytes of the trimmed code, unlike the batch limit below, which counts code points,
// so a code in a multi-byte script reaches it with fewer characters.
constexpr std::size_t kMaxItemCodeBytes = 140;
constexpr std::size_t kMaxBatchChars = 140;
constexpr std::uint32_t kMaxNotesChars = 500;
constexpr std::uint32_t kMaxQtyDecimals = 6;

const Decimal kHundred = Decimal::from_int(100);

CoreError validation(std::string message) { return CoreError::validation(std::move(message)); }

// Step 2: every parent a line names is another line of the cart, and no
// chain of parents comes back to a line met on the way.
Result<void> check_parent_lines(std::span<const CartLineInput> lines) {
  // Line numbers are 1-based throughout: line n is lines[n - 1], and a parent of 0 is as invalid
  // as one past the end.
  const auto count = static_cast<std::uint32_t>(lines.size());
  for (std::uint32_t n = 1; n <= count; ++n) {
    const auto& parent = lines[n - 1].parent_line_no;
    if (!parent) continue;
    if (*parent == n) return std::unexpected(validation(fmt::format("Line {} cannot belong to itself", n)));
    if (*parent == 0 || *parent > count) {
      return std::unexpected(
          validation(fmt::format("Line {} belongs to line {}, which is not in the cart", n, *parent)));
    }
    std::set<std::uint32_t> met = {n};
    for (std::optional<std::uint32_t> at = parent; at;) {
      if (!met.insert(*at).second) {
        return std::unexpected(validation(fmt::format("Line {}: its parent lines form a loop", n)));
      }
      const auto& next = lines[*at - 1].parent_line_no;
      // A bad parent number further up ends this walk instead of indexing outside the cart; it
      // gets its own message when the outer loop reaches the line that names it.
      at = next && *next >= 1 && *next <= count ? next : std::nullopt;
    }
  }
  return {};
}

// The view of a line that failed its checks.
QuotedLine invalid_view(std::uint32_t line_no, std::string_view code, const CartLineInput& input,
                        const std::optional<ItemRow>& item, std::string message) {
  // The quantity and unit are echoed as entered, since they may be the very texts that did not
  // read. Without an item row the code stands in for the name.
  QuotedLine view;
  view.line_no = line_no;
  view.item_code = std::string(code);
  view.item_name = item ? item->item_name : std::string(code);
  if (item) {
    view.item_name_ar = item->item_name_ar;
    view.tax_code = item->tax_code;
  }
  view.qty = input.qty;
  view.uom = input.uom;
  // The money and quantity texts are filled with zeros, so a reader of the view finds a number in
  // each of them even though nothing was calculated.
  for (std::string* money : {&view.price_list_rate, &view.discount_percentage, &view.rate, &view.amount, &view.tax_rate,
                             &view.net_amount, &view.tax_amount, &view.stock_units, &view.bill_discount}) {
    *money = "0";
  }
  view.conversion_factor = "1";
  view.error = std::move(message);
  return view;
}

// What the lines of carts read of the catalogue, by item code and by item
// code and unit: a cart repeats its items, and the next cart mostly the same
// ones. Kept for the connection while the pricing version, the currency and
// the day stay the same.
struct CatalogueReads {
  // An empty optional is a kept answer too: the item, factor or rate was looked up and there is
  // none, so a repeated unknown code does not go back to the database.
  std::map<std::string, std::optional<ItemRow>, std::less<>> items;
  std::map<std::pair<std::string, std::string>, std::optional<Decimal>, std::less<>> factors;
  std::map<std::pair<std::string, std::string>, std::optional<Decimal>, std::less<>> rates;
  ItemUnits units;
};

// The entry itself is const, but it points at reads that can still grow: later carts under the
// same key go on filling the same maps.
struct KeptCatalogue {
  PricingKey key;
  std::shared_ptr<CatalogueReads> reads;
};

// Its address is the key of the kept entry; the value is not read.
constexpr char kKeptCatalogue = 0;

// Gives the reads kept under the same key, or an empty set that replaces them. The rates depend on
// currency, precision and day, which is why these belong to the key here and not to the maps' own
// keys.
Result<std::shared_ptr<CatalogueReads>> kept_catalogue(Connection& connection,
                                                       const std::optional<PricingVersion>& version,
                                                       const std::string& currency, std::uint32_t precision,
                                                       std::string_view today) {
  const auto kept = std::static_pointer_cast<const KeptCatalogue>(kept_for_connection(connection, &kKeptCatalogue));
  if (version && kept && kept->key.matches(*version, currency, precision, today)) return kept->reads;
  auto reads = std::make_shared<CatalogueReads>();
  // Without a version nothing could tell later whether the reads are stale, so they serve this one
  // cart and are not kept.
  if (!version) return reads;
  // The entry is stored while still empty; because it shares the pointer that is returned, what
  // this cart reads next lands in the kept maps.
  keep_for_connection(
      connection, &kKeptCatalogue,
      std::make_shared<const KeptCatalogue>(KeptCatalogue{
          .key =
              PricingKey{
                  .version = *version, .currency = currency, .precision = precision, .today = std::string(today)},
          .reads = reads}));
  return reads;
}

// What each line step needs, held by reference: the connection, the approvals and the reads must
// outlive it. The reads and approvals are changed through it as the lines are priced.
struct LineEnv {
  Connection& connection;
  const std::string& currency;
  std::uint32_t precision;
  PriceChangeFlags flags;
  std::string_view today;
  ApprovalContext& approvals;
  CatalogueReads& reads;
};

// A failed read returns before the emplace, so errors are not remembered and the next line tries
// again; a missing item is remembered.
Result<std::optional<ItemRow>> read_item(LineEnv& env, std::string_view code) {
  if (const auto found = env.reads.items.find(code); found != env.reads.items.end()) return found->second;
  TRY_ASSIGN(auto item, item_by_code(env.connection, code));
  return env.reads.items.emplace(std::string(code), std::move(item)).first->second;
}

Result<std::optional<Decimal>> read_factor(LineEnv& env, const ItemRow& item, const std::string& uom) {
  // Keyed by the code on the item row rather than the text typed for the line, together with the
  // unit after its default was filled in.
  auto key = std::make_pair(item.item_code, uom);
  if (const auto found = env.reads.factors.find(key); found != env.reads.factors.end()) return found->second;
  TRY_ASSIGN(const auto factor, uom_conversion_factor(env.connection, item, uom));
  return env.reads.factors.emplace(std::move(key), factor).first->second;
}

// An empty result means the item has no listed price in this unit, which the caller may still make
// good with a typed rate.
Result<std::optional<Decimal>> read_rate(LineEnv& env, const ItemRow& item, const std::string& uom) {
  auto key = std::make_pair(item.item_code, uom);
  if (const auto found = env.reads.rates.find(key); found != env.reads.rates.end()) return found->second;
  TRY_ASSIGN(const auto rate, resolve_item_rate(env.connection, item, uom, env.currency, env.precision, env.today));
  return env.reads.rates.emplace(std::move(key), rate).first->second;
}

// A priced line, or the message of a line that stays invalid.
using LineOutcome = std::variant<PricedLine, std::string>;

// Gives the refusal text for the line, or nothing when the typed rate may stand. The descriptor
// ties the check to this line number and this rate.
Result<std::optional<std::string>> rate_change(LineEnv& env, std::uint32_t line_no, const Decimal& typed) {
  const ApprovalChange change{.discount_allowed = env.flags.discount_allowed,
                              .rate_change_allowed = env.flags.rate_change_allowed};
  return check_rate_change(env.approvals, change, rate_change_descriptor(line_no, typed));
}

// The line steps for line `n`; `item` receives the item once it is read.
Result<LineOutcome> price_line(LineEnv& env, const CartLineInput& input, std::uint32_t n, std::string_view code,
                               std::optional<ItemRow>& item) {
  // There are three ways out of this function: an error in the Result ends the pricing of the
  // whole cart, a text leaves just this line invalid, and a PricedLine goes on. The item is handed
  // out through the parameter so that a refusal after this read can still show its name and tax
  // code.
  if (code.empty() || code.size() > kMaxItemCodeBytes) return LineOutcome{"Unknown item"};
  TRY_ASSIGN(item, read_item(env, code));
  if (!item) return LineOutcome{"Unknown item"};
  if (item->disabled) return LineOutcome{"Item is disabled"};

  const auto qty = parse_decimal_field(input.qty, "qty");
  if (!qty) return LineOutcome{"Invalid quantity"};
  if (qty->is_zero() || qty->is_negative()) return LineOutcome{"Quantity must be greater than zero"};
  // One million itself is accepted. Decimals are counted on the normalized value, not on the text
  // as typed.
  if (*qty > Decimal::from_int(1000000) || qty->normalized().scale() > kMaxQtyDecimals) {
    return LineOutcome{"Invalid quantity"};
  }

  // Blank text leaves the discount at zero; a text that does not read is refused rather than taken
  // as zero.
  Decimal discount;
  if (const std::string_view text = trim(input.discount_percentage); !text.empty()) {
    const auto parsed = parse_decimal_field(text, "discount");
    if (!parsed || parsed->is_negative() || *parsed > kHundred) {
      return LineOutcome{"Discount must be between 0 and 100"};
    }
    discount = *parsed;
  }
  // A zero discount changes no price and so skips the profile's permission and the approval
  // policy. For any other the check may refuse the line here or leave its mark in the approval
  // context for the single approval asked later.
  if (!discount.is_zero()) {
    TRY_ASSIGN(const ApprovalChange change, discount_check_input(discount, env.flags));
    if (auto refusal = note_discount_check(env.approvals, change)) return LineOutcome{std::move(*refusal)};
  }

  const std::string_view typed_uom = trim(input.uom);
  const std::string uom = typed_uom.empty() ? item->stock_uom : std::string(typed_uom);
  TRY_ASSIGN(const auto factor, read_factor(env, *item, uom));
  if (!factor) return LineOutcome{"Unknown UOM"};
  // Checked on the quantity in the selling unit, before any conversion to stock units.
  TRY_ASSIGN(auto not_whole, require_whole_quantity(env.connection, uom, *qty));
  if (not_whole) return LineOutcome{std::move(*not_whole)};

  // An absent rate and a blank one mean the same: the listed price applies.
  std::optional<Decimal> typed_rate;
  if (input.rate && !is_blank(*input.rate)) {
    const auto parsed = parse_amount_text(*input.rate, "rate", env.precision);
    if (!parsed || parsed->is_negative()) return LineOutcome{"Invalid rate"};
    typed_rate = *parsed;
  }

  Decimal price_list_rate;
  std::optional<Decimal> rate_override;
  // A fixed rate takes the place of the list price, so there is no catalogue lookup, no
  // rate-change check and no override. The line is still marked as manually priced when the rules
  // are applied.
  if (input.fixed_rate) {
    if (!typed_rate) return LineOutcome{"A fixed-rate line needs a rate"};
    price_list_rate = *typed_rate;
  } else {
    TRY_ASSIGN(const auto listed, read_rate(env, *item, uom));
    if (!listed && !typed_rate) return LineOutcome{"No price"};
    price_list_rate = listed.value_or(typed_rate.value_or(Decimal{}));
    // Typing the listed price is no change: it needs no permission and leaves the line open to
    // pricing rules. With 10 listed and 8 typed, the list rate stays 10 and the override becomes
    // 8. With nothing listed, 8 becomes both, and it still has to pass the rate-change check.
    if (typed_rate && (!listed || *typed_rate != *listed)) {
      TRY_ASSIGN(auto refusal, rate_change(env, n, *typed_rate));
      if (refusal) return LineOutcome{std::move(*refusal)};
      rate_override = typed_rate;
    }
  }

  bool batch_tracked = false;
  // The flag decides who looks after the line's stock: tracked lines are passed over by the stock
  // check at the end. The database is asked about batch support just for stock items that have
  // batches.
  if (item->has_batch && item->is_stock_item) {
    TRY_ASSIGN(batch_tracked, batches_supported(env.connection));
  }
  std::optional<std::string> batch_no;
  // A batch number sent for a line that is not tracked is dropped without a message.
  if (batch_tracked && input.batch_no) {
    const std::string_view trimmed = trim(*input.batch_no);
    if (code_point_count(trimmed) > kMaxBatchChars) return LineOutcome{"Invalid batch"};
    if (!trimmed.empty()) batch_no = std::string(trimmed);
  }

  TRY_ASSIGN(auto notes, clean_text(input.notes, kMaxNotesChars, "Line notes"));

  // The item row is moved into the line, so the caller's `item` is of no further use after
  // success; it matters to the invalid view alone.
  return LineOutcome{PricedLine{.item = std::move(*item),
                                .uom = uom,
                                .batch_no = std::move(batch_no),
                                .notes = std::move(notes),
                                .parent_line_no = input.parent_line_no,
                                .qty = *qty,
                                .conversion_factor = *factor,
                                .price_list_rate = price_list_rate,
                                .discount_percentage = discount,
                                .rate_override = rate_override,
                                .line_no = n,
                                .batch_tracked = batch_tracked,
                                .fixed_rate = input.fixed_rate}};
}

// The result keeps the order of `lines`, and the tax figures come back in that order too. Later
// steps rely on it to pair lines[i] with taxes.lines[i].
std::vector<TaxedLine> taxed_lines(std::span<const PricedLine> lines) {
  std::vector<TaxedLine> out;
  out.reserve(lines.size());
  for (const PricedLine& line : lines) {
    out.push_back({.item_tax_template = line.item.item_tax_template,
                   .qty = line.qty,
                   .price_list_rate = line.price_list_rate,
                   .discount_percentage = line.discount_percentage,
                   .rate = line.rate_override});
  }
  return out;
}

// One entry per line in the same order; an empty entry stands for a line that is not split over
// batches.
std::vector<std::vector<Decimal>> batch_quantities(std::span<const PricedLine> lines) {
  std::vector<std::vector<Decimal>> out;
  out.reserve(lines.size());
  for (const PricedLine& line : lines) {
    std::vector<Decimal> shares;
    for (const BatchShare& share : line.batches) shares.push_back(share.qty);
    out.push_back(std::move(shares));
  }
  return out;
}

// The line's quantity at `price`, rounded as its calculation rounds it: per
// batch share when it is split over batches.
Result<Decimal> listed_amount(const PricedLine& line, const Decimal& price, std::uint32_t precision) {
  // Rounding the whole and rounding the shares can differ. At two decimals, 0.6 at 0.11 is 0.066
  // and gives 0.07, while two shares of 0.3 give 0.03 each and 0.06 together. Using the wrong one
  // would show a saving nobody was given.
  if (line.batches.empty()) {
    TRY_ASSIGN(const Decimal listed, amount_in_range(line.qty.mul(price)));
    return listed.round_dp(precision);
  }
  Decimal total;
  for (const BatchShare& share : line.batches) {
    TRY_ASSIGN(const Decimal listed, amount_in_range(share.qty.mul(price)));
    TRY_ASSIGN(total, amount_in_range(total.add(listed.round_dp(precision))));
  }
  return total;
}

// A line message for a view, by line number.
struct LineNote {
  // An error marks the view as failed and can end up as the cart's first error; anything else is
  // shown as a warning.
  std::string text;
  bool is_error = false;
};

void add_note(std::multimap<std::uint32_t, LineNote>& notes, std::uint32_t line_no, std::optional<std::string> text,
              bool is_error) {
  if (text) notes.emplace(line_no, LineNote{std::move(*text), is_error});
}

// Must run before the taxes are calculated, because these are worked out per batch share. A
// problem becomes a line error and a note a warning.
Result<void> allocate(Connection& connection, const Bootstrap& bootstrap, std::vector<PricedLine>& lines,
                      std::string_view today, std::multimap<std::uint32_t, LineNote>& notes) {
  TRY_ASSIGN(auto outcomes, allocate_batches(connection, bootstrap, lines, today));
  for (auto& [line_no, outcome] : outcomes) {
    add_note(notes, line_no, std::move(outcome.problem), true);
    add_note(notes, line_no, std::move(outcome.note), false);
  }
  return {};
}

// The figures before the bill discount, without their breakdown: a bill
// discount spread over the lines gives figures of its own.
Result<SplitTaxes> calculate(const TaxContext& context, std::vector<PricedLine>& lines) {
  const auto taxed = taxed_lines(lines);
  const auto batches = batch_quantities(lines);
  TRY_ASSIGN(SplitTaxes taxes, compute_split_invoice_totals(context, taxed, batches));
  // The `true` records each line's amount as the one before the bill discount. The shown bill
  // discount and the savings are measured from it later.
  apply_line_taxes(lines, taxes, true);
  return taxes;
}

std::uint32_t next_line_no(std::span<const PricedLine> lines, std::size_t cart_lines) {
  // Starts from the size of the cart and not from the valid lines, because invalid lines keep
  // their numbers. In a cart of three whose last line failed, `lines` ends at 2, but the next free
  // item gets number 4.
  std::uint32_t highest = static_cast<std::uint32_t>(cart_lines);
  for (const PricedLine& line : lines) highest = std::max(highest, line.line_no);
  return highest + 1;
}

// Step 6: the line rules, their free items and their notes.
Result<void> apply_rules(Connection& connection, const EnabledRules& enabled, const PricingContext& pricing,
                         const CurrencyRules& currency, CatalogueReads& reads, std::vector<PricedLine>& lines,
                         std::size_t cart_lines, std::string_view today,
                         std::multimap<std::uint32_t, LineNote>& notes) {
  std::vector<CandidateLine> inputs;
  std::vector<RuledLine> ruled;
  inputs.reserve(lines.size());
  ruled.reserve(lines.size());
  for (const PricedLine& line : lines) {
    // Holds a pointer to the item inside `lines`, so that vector must not grow while the rules
    // run. A fixed rate, a changed rate or a discount of the cashier's own marks the line as
    // manually priced.
    inputs.push_back({.item = &line.item,
                      .uom = line.uom,
                      .qty = line.qty,
                      .conversion_factor = line.conversion_factor,
                      .rate = line.price_list_rate,
                      .manually_priced = line.fixed_rate || line.rate_override || !line.discount_percentage.is_zero()});
    // The rules work on these copies, one per line in the same order, which start from what the
    // cashier set.
    ruled.push_back({.line_no = line.line_no,
                     .discount_percentage = line.discount_percentage,
                     .rate_override = line.rate_override});
  }
  TRY_ASSIGN(const auto candidates, pricing_candidates(connection, inputs, reads.units));

  // Free lines are gathered aside and appended once the rules are done: appending at once could
  // move the items that the inputs point at, and would break the pairing of `ruled` with `lines`.
  std::vector<PricedLine> free_lines;
  const FreeItemLineMaker make_free = [&](const FreeItemGrant& grant,
                                          std::uint32_t line_no) -> Result<std::optional<std::string>> {
    TRY_ASSIGN(auto made, free_item_line(connection, currency, enabled.rules, grant, line_no, today));
    // A text says why no free line was made and is handed back as a note; an empty optional means
    // the line was made.
    if (auto* note = std::get_if<std::string>(&made)) return std::optional<std::string>(std::move(*note));
    free_lines.push_back(std::get<PricedLine>(std::move(made)));
    return std::optional<std::string>();
  };
  TRY_ASSIGN(auto rule_notes, apply_pricing_rules(pricing, enabled.rules, candidates, ruled,
                                                  next_line_no(lines, cart_lines), make_free));

  // Done before the free lines are appended, while both vectors still match index by index.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].discount_percentage = ruled[i].discount_percentage;
    lines[i].rate_override = ruled[i].rate_override;
    lines[i].promotion_priced = ruled[i].promotion_priced;
    lines[i].pricing_rules = std::move(ruled[i].pricing_rules);
    lines[i].promotions = std::move(ruled[i].promotions);
  }
  for (auto& [line_no, note] : rule_notes) add_note(notes, line_no, std::move(note), false);
  std::move(free_lines.begin(), free_lines.end(), std::back_inserter(lines));
  return {};
}

// Describes the cart to the line rules at list prices, since neither discounts nor taxes are
// settled yet. An empty price list or warehouse in the profile stays unset instead of being passed
// on as an empty name.
PricingContext pricing_context(const Bootstrap& bootstrap, const EnabledRules& enabled, const CurrencyRules& currency,
                               std::span<const PricedLine> lines, std::string_view today, const SaleParty& party) {
  PricingContext context;
  context.sale.posting_date = std::string(today);
  context.sale.customer = party.customer;
  context.sale.customer_group = party.customer_group;
  context.sale.currency = currency;
  context.free_item_rates = enabled.free_item_rates;
  context.group_parents = enabled.group_parents;
  if (!bootstrap.profile.selling_price_list.empty()) context.price_list = bootstrap.profile.selling_price_list;
  if (!bootstrap.profile.warehouse.empty()) context.warehouse = bootstrap.profile.warehouse;
  for (const PricedLine& line : lines) {
    // An overflow here does not fail the cart: a sum that does not fit leaves the total as it was,
    // and a product that does not fit counts as zero.
    context.sale.total_qty = context.sale.total_qty.add(line.qty).value_or(context.sale.total_qty);
    const Decimal amount = line.price_list_rate.mul(line.qty).value_or(Decimal{});
    context.sale.total_amount = context.sale.total_amount.add(amount).value_or(context.sale.total_amount);
    context.sale.item_prices.emplace(line.item.item_code, line.price_list_rate);
  }
  return context;
}

// Step 8's bill promotion amount for a percentage or an amount off.
Result<Decimal> bill_promotion_amount(const TransactionPromotion& promotion, const Decimal& bill,
                                      std::uint32_t precision) {
  // A negative bill counts as zero, so a promotion cannot grow out of it. On a bill of 80, 10
  // percent gives 80 × 10 / 100 = 8.
  const Decimal base = std::max(bill, Decimal{});
  if (const auto* percent = std::get_if<PercentOff>(&promotion.benefit)) {
    TRY_ASSIGN(const Decimal share, amount_in_range(base.mul(percent->percentage)));
    TRY_ASSIGN(const Decimal amount, amount_in_range(share.div(kHundred)));
    return amount.round_dp(precision);
  }
  const auto& off = std::get<AmountOff>(promotion.benefit);
  // Capped at the bill: 15 off a bill of 12 gives 12.
  return std::min(off.amount.round_dp(precision), base);
}

// Step 10: the effective discount of each line of its own under the bill discount.
Result<void> check_line_discount_limits(std::span<const PricedLine> lines, const ValidatedBillDiscount& bill,
                                        ApprovalContext& approvals) {
  const auto& maximum = approvals.policy.max_discount_percent;
  // Without a bill discount there is nothing to combine, and each line's own discount was already
  // checked when the line was priced.
  if (bill.amount.is_zero() || !maximum) return {};
  // effective = 100 − (100 − d) × (1 − num / den) is above the maximum when
  // (100 − d) × (den − num) < (100 − max) × den: decided without dividing, so
  // a discount exactly at the maximum passes.
  TRY_ASSIGN(const Decimal kept, amount_in_range(bill.denominator.sub(bill.numerator)));
  TRY_ASSIGN(const Decimal allowed_left, amount_in_range(kHundred.sub(*maximum)));
  TRY_ASSIGN(const Decimal allowed, amount_in_range(allowed_left.mul(bill.denominator)));
  for (const PricedLine& line : lines) {
    // Free items, lines priced by a promotion and lines without a discount of their own are left
    // out; the limit is on the cashier's discount combined with the bill's.
    if (line.is_free_item || line.promotion_priced || line.discount_percentage.is_zero()) continue;
    TRY_ASSIGN(const Decimal paid, amount_in_range(kHundred.sub(line.discount_percentage)));
    TRY_ASSIGN(const Decimal left, amount_in_range(paid.mul(kept)));
    // With a maximum of 20, a line discount of 10 and a bill discount of 15 out of 100, the left
    // side is 90 × 85 = 7650 and the right side 80 × 100 = 8000. The line is over: its effective
    // discount is 23.5 percent.
    if (!(left < allowed)) continue;
    // When the policy lets a manager approve, the need is just noted, so that one approval covers
    // the whole cart; otherwise the cart is refused here.
    if (approvals.policy.needs(ApprovalAction::discount_over_limit)) {
      approvals.discount_needs_approval = true;
    } else {
      return std::unexpected(validation(
          fmt::format("Line {}: A discount above {}% is not allowed", line.line_no, maximum->to_normalized_string())));
    }
  }
  return {};
}

CoreError spreading_error(const BillDiscountError& error, std::span<const PricedLine> lines) {
  switch (error.kind) {
    case BillDiscountError::Kind::line_too_small:
      // The error carries an index into the valid lines, which is not the cart's number once an
      // invalid line was left out, so the number is taken from the line itself.
      return validation(fmt::format("Line {}: the discount is larger than the line",
                                    error.line < lines.size() ? lines[error.line].line_no : error.line + 1));
    case BillDiscountError::Kind::discount_too_large: return validation("Discount is more than the bill total");
    case BillDiscountError::Kind::out_of_range: break;
  }
  return validation("amount out of range");
}

// A view shows one error and one warning, and the first of each stays. Notes for the same line
// number come in the order they were added, which a multimap keeps for equal keys.
void attach_notes(std::vector<QuotedLine>& views, const std::multimap<std::uint32_t, LineNote>& notes) {
  for (QuotedLine& view : views) {
    const auto [first, last] = notes.equal_range(view.line_no);
    for (auto it = first; it != last; ++it) {
      if (it->second.is_error) {
        if (!view.error) view.error = it->second.text;
      } else if (!view.warning) {
        view.warning = it->second.text;
      }
    }
  }
}

}  // namespace

void apply_line_taxes(std::span<PricedLine> lines, const InvoiceTaxes& taxes, bool before_bill_discount) {
  // Pairs lines and figures by index and stops at the shorter of the two.
  for (std::size_t i = 0; i < lines.size() && i < taxes.lines.size(); ++i) {
    lines[i].tax_row_amounts = taxes.lines[i].row_taxes;
    // The first pass sets the amount before the bill discount, which makes the shown discount
    // zero. The pass after spreading leaves it alone: with 50.00 kept and 47.50 now calculated,
    // the line shows 2.50.
    if (before_bill_discount) lines[i].amount_before_bill_discount = taxes.lines[i].amount;
    lines[i].bill_discount_shown = lines[i].amount_before_bill_discount.sub(taxes.lines[i].amount).value_or(Decimal{});
  }
}

// Rate, amounts and tax come from the calculation and not from the line, so the view shows them
// after discounts. Money is written at the currency's precision, while quantities, percentages and
// factors keep their own decimals.
QuotedLine build_quoted_line(const PricedLine& line, const LineTaxes& calc, std::uint32_t precision) {
  QuotedLine view;
  view.line_no = line.line_no;
  view.item_code = line.item.item_code;
  view.item_name = line.item.item_name;
  view.item_name_ar = line.item.item_name_ar;
  view.tax_code = line.item.tax_code;
  view.qty = line.qty.to_string();
  view.uom = line.uom;
  view.price_list_rate = line.price_list_rate.to_fixed_string(precision);
  view.discount_percentage = line.discount_percentage.to_string();
  view.rate = calc.rate.to_fixed_string(precision);
  view.amount = calc.amount.to_fixed_string(precision);
  view.tax_rate = calc.tax_rate.to_string();
  view.net_amount = calc.net_amount.to_fixed_string(precision);
  view.tax_amount = calc.tax_amount.to_fixed_string(precision);
  view.conversion_factor = line.conversion_factor.to_string();
  // Two units with a factor of 12 show as 24 stock units; a product that does not fit shows as 0
  // rather than failing the view.
  view.stock_units = line.qty.mul(line.conversion_factor).value_or(Decimal{}).to_string();
  view.bill_discount = line.bill_discount_shown.to_fixed_string(precision);
  view.promotions = line.promotions;
  view.is_free_item = line.is_free_item;
  for (const BatchShare& share : line.batches) view.batches.push_back(batch_allocation(share));
  return view;
}

// Follows the order of the views, so an error on a cart line is reported ahead of one on a free
// item, which comes after the cart.
std::optional<std::string> first_line_error(std::span<const QuotedLine> views) {
  for (const QuotedLine& view : views) {
    if (view.error) return fmt::format("Line {}: {}", view.line_no, *view.error);
  }
  return std::nullopt;
}

Result<void> line_stock_check(Connection& connection, std::string_view warehouse, std::span<const PricedLine> lines,
                              std::span<QuotedLine> views) {
  // Tracked lines have their stock settled by the batch allocation, so a cart without any other
  // stock item needs no reads here.
  if (std::none_of(lines.begin(), lines.end(),
                   [](const PricedLine& line) { return line.item.is_stock_item && !line.batch_tracked; })) {
    return {};
  }
  // The policy matters only to a line short of stock: read at the first one.
  std::optional<bool> blocks;
  // The balance left for each item, shared by all its lines and lowered as they are met. Checking
  // each line against the full stock would let two lines of 3 pass with 5 on hand.
  std::map<std::string, std::optional<Decimal>, std::less<>> available;  // none: stock unknown
  for (const PricedLine& line : lines) {
    if (!line.item.is_stock_item || line.batch_tracked) continue;
    auto found = available.find(line.item.item_code);
    if (found == available.end()) {
      TRY_ASSIGN(const auto snapshot, latest_stock_qty(connection, line.item.item_code, warehouse));
      std::optional<Decimal> stock;
      if (snapshot) {
        // A missing or unreadable snapshot leaves the stock unknown, and the item's lines then
        // pass without a message. A known one is reduced by what unsynced documents use, since the
        // snapshot does not hold that yet.
        if (const auto actual = Decimal::parse(trim(*snapshot))) {
          TRY_ASSIGN(const Decimal used, unsynced_stock_use(connection, line.item.item_code, warehouse));
          TRY_ASSIGN(stock, amount_in_range(actual->sub(used)));
        }
      }
      found = available.emplace(line.item.item_code, stock).first;
    }
    if (!found->second) continue;
    // Compared in stock units, because the balance is held in them.
    TRY_ASSIGN(const Decimal need, amount_in_range(line.qty.mul(line.conversion_factor)));
    if (need > *found->second) {
      if (!blocks) {
        TRY_ASSIGN(const Settings settings, Settings::load(connection));
        blocks = settings.stock_policy == StockPolicy::block;
      }
      const std::string message =
          fmt::format("Only {} in stock", std::max(*found->second, Decimal{}).to_normalized_string());
      for (QuotedLine& view : views) {
        // Matched by line number and not by position, as the views also hold the invalid lines. An
        // error or warning already there is kept.
        if (view.line_no != line.line_no) continue;
        if (*blocks) {
          if (!view.error) view.error = message;
        } else if (!view.warning) {
          view.warning = message;
        }
      }
    }
    // Taken off even when the line was short, so the balance can go below zero. With 5 in stock
    // and lines of 3, 4 and 1, the second line reads "Only 2 in stock" and the third "Only 0 in
    // stock", which is why the message stops at zero.
    TRY_ASSIGN(found->second, amount_in_range(found->second->sub(need)));
  }
  return {};
}

namespace {

// As price_cart; `party_read` tells whether any rule weighed the party.
Result<PricedCart> price_reading_party(Connection& connection, const Bootstrap& bootstrap, const CartInput& cart,
                                       std::string_view today, const SaleParty& party, ApprovalContext& approvals,
                                       bool& party_read) {
  // This and the parent check refuse the cart as a whole, before the approval context is touched
  // or anything is read.
  if (cart.lines.size() > kMaxCartLines) {
    return std::unexpected(validation(fmt::format("A cart is limited to {} lines", kMaxCartLines)));
  }
  TRY(check_parent_lines(cart.lines));
  // What this cart's approval is asked and given for; nothing carried over
  // from a cart priced before on the same context.
  approvals.discount_descriptor = discount_descriptor(cart);
  approvals.discount_needs_approval = false;
  approvals.used.clear();

  const std::uint32_t precision = held_currency_precision(bootstrap.profile.currency_precision);
  const CurrencyRules currency = currency_rules(bootstrap);

  PricedCart out;
  std::optional<std::string_view> template_name;
  if (cart.tax_template && !is_blank(*cart.tax_template)) template_name = trim(*cart.tax_template);
  TRY_ASSIGN(out.tax_template, tax_template(bootstrap, template_name));
  out.tax_context = build_tax_context(bootstrap, out.tax_template.rows);

  const PriceChangeFlags flags{.discount_allowed = bootstrap.profile.allow_discount_change,
                               .rate_change_allowed = bootstrap.profile.allow_rate_change};
  // The version is taken before anything is read under it: a change committed
  // meanwhile by another connection moves it past this one.
  TRY_ASSIGN(const std::optional<PricingVersion> version, pricing_version(connection));
  TRY_ASSIGN(const std::shared_ptr<CatalogueReads> reads,
             kept_catalogue(connection, version, bootstrap.profile.currency, precision, today));
  // Refers to the reads through `reads`, which keeps them alive until pricing ends even if the
  // connection's entry is replaced meanwhile.
  LineEnv env{connection, bootstrap.profile.currency, precision, flags, today, approvals, *reads};

  // Step 5: the lines; a slot per cart line holds the view of an invalid line.
  std::vector<std::optional<QuotedLine>> invalid(cart.lines.size());
  std::vector<PricedLine>& lines = out.lines;
  lines.reserve(cart.lines.size());
  for (std::uint32_t n = 1; n <= cart.lines.size(); ++n) {
    const CartLineInput& input = cart.lines[n - 1];
    const std::string_view code = trim(input.item_code);
    std::optional<ItemRow> item;
    TRY_ASSIGN(LineOutcome outcome, price_line(env, input, n, code, item));
    if (auto* message = std::get_if<std::string>(&outcome)) {
      invalid[n - 1] = invalid_view(n, code, input, item, std::move(*message));
    } else {
      lines.push_back(std::get<PricedLine>(std::move(outcome)));
    }
  }

  // Steps 6 and 7: rules and free items, then batches and line taxes.
  std::multimap<std::uint32_t, LineNote> notes;        // of the rules
  std::multimap<std::uint32_t, LineNote> batch_notes;  // of the last allocation
  const EnabledRules no_rules;                         // without a valid line to apply them to
  // Owns the rules that `enabled` refers to below, so it has to live as long as they are used.
  std::shared_ptr<const EnabledRules> kept_rules;
  if (!lines.empty()) {
    TRY_ASSIGN(kept_rules, kept_enabled_rules(connection, currency, today, version));
  }
  const EnabledRules& enabled = kept_rules ? *kept_rules : no_rules;
  // Lets the kept cart be reused for another customer when no rule looks at the party.
  party_read = std::ranges::any_of(enabled.rules, rule_reads_party);
  if (!enabled.rules.empty() && !lines.empty()) {
    const PricingContext pricing = pricing_context(bootstrap, enabled, currency, lines, today, party);
    TRY(apply_rules(connection, enabled, pricing, currency, *reads, lines, cart.lines.size(), today, notes));
  }
  // Comes after the rules because free items may need batches too, and before the taxes, which are
  // rounded per batch share.
  TRY(allocate(connection, bootstrap, lines, today, batch_notes));
  TRY_ASSIGN(out.taxes, calculate(out.tax_context, lines));

  // Step 8: the transaction rule.
  if (!enabled.rules.empty() && !lines.empty()) {
    // This rule weighs the cart as it stands after the line rules: its total is the rounded total
    // with taxes, and its quantity leaves out free items, so that a gift cannot help to reach a
    // threshold.
    CartContext sale;
    sale.total_amount = out.taxes.rounded_total;
    sale.posting_date = std::string(today);
    sale.customer = party.customer;
    sale.customer_group = party.customer_group;
    sale.currency = currency;
    for (const PricedLine& line : lines) {
      if (!line.is_free_item) {
        TRY_ASSIGN(sale.total_qty, amount_in_range(sale.total_qty.add(line.qty)));
      }
      sale.item_prices.emplace(line.item.item_code, line.price_list_rate);
    }
    if (const auto promotion = choose_transaction_rule(enabled.rules, sale)) {
      if (const auto* gift = std::get_if<FreeItem>(&promotion->benefit)) {
        const FreeItemGrant grant{.rule = promotion->rule_name,
                                  .item_code = gift->item_code,
                                  .uom = gift->uom,
                                  .qty = gift->qty,
                                  .rate = gift->rate};
        TRY_ASSIGN(auto made, free_item_line(connection, currency, enabled.rules, grant,
                                             next_line_no(lines, cart.lines.size()), today));
        if (auto* line = std::get_if<PricedLine>(&made)) {
          lines.push_back(std::move(*line));
          // The new line may draw on the same batches, so the allocation and the taxes are done
          // again for all lines. The earlier notes are dropped first, or they would show beside
          // those of the new allocation.
          batch_notes.clear();
          TRY(allocate(connection, bootstrap, lines, today, batch_notes));
          TRY_ASSIGN(out.taxes, calculate(out.tax_context, lines));
        }
      } else {
        TRY_ASSIGN(out.bill_promotion_amount, bill_promotion_amount(*promotion, out.taxes.rounded_total, precision));
        // A promotion that comes to nothing on this bill is neither named nor counted.
        if (out.bill_promotion_amount > Decimal{}) {
          const auto rule = std::find_if(enabled.rules.begin(), enabled.rules.end(),
                                         [&](const StoredPricingRule& r) { return r.name == promotion->rule_name; });
          if (rule != enabled.rules.end()) out.bill_promotion = describe_promotion(*rule, currency);
        } else {
          out.bill_promotion_amount = Decimal{};
        }
      }
    }
  }
  // The bill amount is the amount due: what the spreading takes the bill-level
  // discounts off.
  const Decimal bill_before = out.taxes.rounded_total;

  // Steps 9 to 11: the bill discount, the line limits under it, and the one approval.
  TRY_ASSIGN(const Decimal base, amount_in_range(bill_before.sub(out.bill_promotion_amount)));
  TRY_ASSIGN(out.bill_discount, validate_bill_discount(cart, base, precision, flags, approvals));
  TRY(check_line_discount_limits(lines, out.bill_discount, approvals));
  // Asked once, after the line, bill and combined checks have had their chance to raise the flag;
  // a refusal ends the pricing of the cart.
  if (approvals.discount_needs_approval) TRY(require_discount_approval(approvals));

  // Step 12: spreading the bill-level discounts over the lines.
  TRY_ASSIGN(const Decimal spread, amount_in_range(out.bill_promotion_amount.add(out.bill_discount.amount)));
  // The promotion and the cashier's discount are spread as one sum, 10 and 9 as 19, so there is a
  // single round of rounding over the lines.
  if (!spread.is_zero() && !lines.empty()) {
    const std::vector<TaxedLine> taxed = taxed_lines(lines);
    const auto batches = batch_quantities(lines);
    auto spread_out = spread_bill_discount(out.tax_context, taxed, batches, out.taxes, spread);
    if (!spread_out) return std::unexpected(spreading_error(spread_out.error(), lines));
    out.taxes = std::move(spread_out->taxes);
    // The `false` keeps the amounts from before the spreading, so that the difference becomes each
    // line's part of the bill discount.
    apply_line_taxes(lines, out.taxes, false);
    for (PricedLine& line : lines) {
      // Set just for lines that took a part; on the others it stays as it was.
      if (!line.bill_discount_shown.is_zero()) line.bill_discount_share = line.bill_discount_shown;
    }
  } else {
    // With nothing to spread, the figures from the earlier calculation stand and get here the
    // breakdown that it left out.
    TRY(add_invoice_detail(out.tax_context, taxed_lines(lines), out.taxes));
  }

  // Step 13: what the lines' own discounts and the promotions took off the price list.
  TRY_ASSIGN(const Decimal taken, amount_in_range(bill_before.sub(out.taxes.rounded_total)));
  out.promotion_discount = std::min(out.bill_promotion_amount, std::max(taken, Decimal{}));
  for (const PricedLine& line : lines) {
    // A free item is valued at its list price where one is known, so that the saving shows what
    // the gift is worth and not what is charged for it.
    const Decimal price = line.is_free_item && line.price_list_value ? *line.price_list_value : line.price_list_rate;
    TRY_ASSIGN(const Decimal listed, listed_amount(line, price, precision));
    TRY_ASSIGN(Decimal saving, amount_in_range(listed.sub(line.amount_before_bill_discount)));
    // A price raised above the list is not a negative saving: 10 listed and 12 charged gives -2,
    // which counts as 0. For a negative quantity the signs turn round.
    saving = line.qty.is_negative() ? std::min(saving, Decimal{}) : std::max(saving, Decimal{});
    // Savings from free items and rule prices go to the promotions, the rest to the lines' own
    // discounts. The bill discount is in neither, as the saving is measured before it.
    Decimal& total = line.is_free_item || line.promotion_priced ? out.promotion_discount : out.line_discount;
    TRY_ASSIGN(total, amount_in_range(total.add(saving)));
  }

  // Steps 14 to 16: the views, stock and the first line error.
  out.views.reserve(lines.size() +
                    static_cast<std::size_t>(std::ranges::count_if(
                        invalid, [](const std::optional<QuotedLine>& view) { return view.has_value(); })));
  // Puts the views back in cart order: each slot gives its invalid view or takes the next valid
  // line, which works because the valid lines were added in that order.
  std::size_t next_valid = 0;
  for (std::size_t i = 0; i < cart.lines.size(); ++i) {
    if (invalid[i]) {
      out.views.push_back(std::move(*invalid[i]));
    } else {
      out.views.push_back(build_quoted_line(lines[next_valid], out.taxes.lines[next_valid], precision));
      ++next_valid;
    }
  }
  // What remains are the free items, which were appended after the cart's lines and have no slot
  // of their own.
  for (; next_valid < lines.size(); ++next_valid) {
    out.views.push_back(build_quoted_line(lines[next_valid], out.taxes.lines[next_valid], precision));
  }
  notes.merge(batch_notes);
  attach_notes(out.views, notes);
  // Runs after the notes are attached, so a stock message does not replace one from the rules or
  // the batches. The first error is looked for last, once the views are final.
  TRY(line_stock_check(connection, bootstrap.profile.warehouse, lines, out.views));
  out.first_error = first_line_error(out.views);
  return out;
}

// The last cart priced on the connection with everything it was priced
// from: the database's mark, the profile, the cart, the day, the party and
// the approvals asked with it; and what pricing left in the approvals. The
// party counts only when a rule weighed it.
struct KeptCart {
  DataMark mark;
  Bootstrap bootstrap;
  CartInput cart;
  std::string today;
  SaleParty party;
  // Starts as true, the careful side: a party that may have been read must match.
  bool party_read = true;
  ApprovalPolicy policy;
  std::vector<Approval> supplied;
  // The context as pricing left it, with what was used and what needs approval; `policy` and
  // `supplied` above are what it was asked with.
  ApprovalContext approvals;
  PricedCart priced;

  bool priced_from(const Bootstrap& b, const CartInput& c, std::string_view t, const SaleParty& p,
                   const ApprovalContext& a) const {
    // Compares the inputs of the approval context and not its results, which the last pricing may
    // have left in the caller's context.
    return today == t && cart == c && (!party_read || party == p) && supplied == a.supplied && policy == a.policy &&
           bootstrap == b;
  }
};

constexpr char kKeptCart = 0;

// A cart priced now that could not be kept, or the kept one it shares.
struct CartPriced {
  // When this is set, `own` is empty and must not be used; when it is null, the cart is in `own`.
  std::shared_ptr<const PricedCart> kept;
  PricedCart own;
};

Result<CartPriced> priced_or_kept(Connection& connection, const Bootstrap& bootstrap, const CartInput& cart,
                                  std::string_view today, const SaleParty& party, ApprovalContext& approvals) {
  // Outside a transaction the mark read for the kept cart also opens the
  // pricing's window; inside one it is read only for a cart priced alike.
  const bool reads_alone = !connection.in_transaction();
  std::optional<DataMark> mark;
  if (auto kept = std::static_pointer_cast<const KeptCart>(kept_for_connection(connection, &kKeptCart))) {
    if (reads_alone) {
      TRY_ASSIGN(mark, data_mark(connection));
    }
    // Outside a transaction the mark is already known and is compared first. Inside one it is
    // still empty, so the inputs are compared and the mark is read only if they match.
    if ((!mark || *mark == kept->mark) && kept->priced_from(bootstrap, cart, today, party, approvals)) {
      if (!mark) {
        TRY_ASSIGN(mark, data_mark(connection));
      }
      if (*mark == kept->mark) {
        // Restores what pricing would have written, so the caller finds the used approvals and the
        // descriptor just as after a fresh pricing.
        approvals = kept->approvals;
        const PricedCart* priced = &kept->priced;
        // The pointer given out aims at the cart inside the entry but shares ownership of the
        // whole entry, so it stays valid after the connection drops or replaces it. The address is
        // taken before `kept` is moved from.
        return CartPriced{.kept = std::shared_ptr<const PricedCart>(std::move(kept), priced), .own = {}};
      }
    }
    // A mark that moved does not come back.
    if (mark && *mark != kept->mark) keep_for_connection(connection, &kKeptCart, nullptr);
  }
  // Kept only when priced outside a transaction and nothing was written
  // since the mark before it; pricing writes nothing. Outside one, its reads
  // share a read transaction of their own: they see one state of the tables,
  // and SQLite's locks are taken once rather than once a statement. One that
  // cannot begin leaves each read on its own.
  std::optional<Transaction> reading;
  if (reads_alone) {
    (void)sqlite_guarded([&] { reading.emplace(connection, TransactionKind::deferred); });
    if (!mark) {
      TRY_ASSIGN(mark, data_mark(connection));
    }
  }
  // Copied beforehand because pricing writes to the same context, and the entry must be matched by
  // what was asked.
  const ApprovalPolicy policy = approvals.policy;
  const std::vector<Approval> supplied = approvals.supplied;
  bool party_read = true;
  TRY_ASSIGN(PricedCart priced, price_reading_party(connection, bootstrap, cart, today, party, approvals, party_read));
  // Inside the caller's transaction the reads may include its own uncommitted writes, which a
  // rollback would undo, so the result goes to this caller alone.
  if (!reads_alone) return CartPriced{.kept = nullptr, .own = std::move(priced)};
  // Read while the read transaction is still open, so that it belongs to the same state of the
  // tables as the pricing.
  TRY_ASSIGN(const DataMark after, data_mark(connection));
  if (reading) {
    (void)sqlite_guarded([&] { reading->commit(); });
    reading.reset();
  }
  // A cart whose two marks do not prove that the data stood still is still a good answer for this
  // call, but is not offered to the next one.
  if (!keepable_between(connection, *mark, after)) return CartPriced{.kept = nullptr, .own = std::move(priced)};
  auto kept = std::make_shared<const KeptCart>(KeptCart{.mark = after,
                                                        .bootstrap = bootstrap,
                                                        .cart = cart,
                                                        .today = std::string(today),
                                                        .party = party,
                                                        .party_read = party_read,
                                                        .policy = policy,
                                                        .supplied = supplied,
                                                        .approvals = approvals,
                                                        .priced = std::move(priced)});
  // Replaces the entry before it: one cart is kept per connection.
  keep_for_connection(connection, &kKeptCart, kept);
  const PricedCart* shared = &kept->priced;
  return CartPriced{.kept = std::shared_ptr<const PricedCart>(std::move(kept), shared), .own = {}};
}

}  // namespace

// Prices afresh and neither looks at the kept cart nor replaces it, though the kept catalogue
// reads and rules still serve it.
Result<PricedCart> price_cart(Connection& connection, const Bootstrap& bootstrap, const CartInput& cart,
                              std::string_view today, const SaleParty& party, ApprovalContext& approvals) {
  bool party_read = false;
  return price_reading_party(connection, bootstrap, cart, today, party, approvals, party_read);
}

Result<PricedCart> kept_or_priced_cart(Connection& connection, const Bootstrap& bootstrap, const CartInput& cart,
                                       std::string_view today, const SaleParty& party, ApprovalContext& approvals) {
  TRY_ASSIGN(CartPriced priced, priced_or_kept(connection, bootstrap, cart, today, party, approvals));
  // Copied, because the kept cart is shared and const while this caller gets one of its own to
  // change.
  if (priced.kept) return *priced.kept;
  return std::move(priced.own);
}

Result<std::shared_ptr<const PricedCart>> shared_priced_cart(Connection& connection, const Bootstrap& bootstrap,
                                                             const CartInput& cart, std::string_view today,
                                                             const SaleParty& party, ApprovalContext& approvals) {
  TRY_ASSIGN(CartPriced priced, priced_or_kept(connection, bootstrap, cart, today, party, approvals));
  // Hands out the shared cart without a copy. One that could not be kept is wrapped in a pointer
  // of its own, so the caller need not tell the two apart.
  if (priced.kept) return std::move(priced.kept);
  return std::make_shared<const PricedCart>(std::move(priced.own));
}

}  // namespace pos
