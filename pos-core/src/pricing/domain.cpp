#include "pos-core/src/pricing/domain.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/pricing/exact_sums.hpp"

namespace pos {
namespace {

Result<Decimal> add(const Decimal& a, const Decimal& b) { return amount_in_range(a.add(b)); }
Result<Decimal> sub(const Decimal& a, const Decimal& b) { return amount_in_range(a.sub(b)); }
Result<Decimal> mul(const Decimal& a, const Decimal& b) { return amount_in_range(a.mul(b)); }
Result<Decimal> div(const Decimal& a, const Decimal& b) { return amount_in_range(a.div(b)); }

std::expected<void, CoreError> add_to(Decimal& sum, const Decimal& value) {
  const auto result = sum.add(value);
  if (!result) return std::unexpected(amount_in_range(result).error());
  sum = *result;
  return {};
}

// count minor units at that precision: count * 10^-places.
Result<Decimal> minor_units(std::int64_t count, std::uint32_t places) {
  return amount_in_range(Decimal::from_minor_units(count, places));
}

const Decimal kOne = Decimal::from_int(1);
const Decimal kHundredth = *Decimal::from_minor_units(1, 2);

// x * percent / 100, exact while the result fits 28 places.
Result<Decimal> percent_of(const Decimal& x, const Decimal& percent) {
  TRY_ASSIGN(const Decimal product, mul(x, percent));
  return mul(product, kHundredth);
}

// 1 + percent / 100
Result<Decimal> one_plus(const Decimal& percent) {
  TRY_ASSIGN(const Decimal fraction, mul(percent, kHundredth));
  return add(kOne, fraction);
}

// The entry with the largest absolute tax, the last among equals.
template <class Entry>
Entry& largest_tax(std::span<Entry> entries) {
  Entry* best = &entries.front();
  for (Entry& entry : entries) {
    if (entry.tax.abs() >= best->tax.abs()) best = &entry;
  }
  return *best;
}

struct Sums {
  Decimal taxable;
  Decimal tax;
};

// The sums of each rate, ascending by rate and keyed by the normalised rate,
// so 15 and 15.0 meet. A cart has few rates: they are kept in one vector.
class RateGroups {
 public:
  std::expected<void, CoreError> add(const Decimal& rate, const Decimal& taxable, const Decimal& tax) {
    const Decimal key = rate.normalized();
    auto at = std::ranges::lower_bound(groups_, key, {}, &Group::first);
    if (at == groups_.end() || at->first != key) at = groups_.insert(at, Group{key, Sums{}});
    TRY(add_to(at->second.taxable, taxable));
    return add_to(at->second.tax, tax);
  }

  auto begin() const { return groups_.begin(); }
  auto end() const { return groups_.end(); }

 private:
  using Group = std::pair<Decimal, Sums>;
  std::vector<Group> groups_;
};

// What a line's tax rows make of any amount: the rows' rates, their sum, and
// what an amount with inclusive rows inside is divided by to leave the net.
struct LineRates {
  std::vector<Decimal> rates;
  Decimal tax_rate;
  std::optional<Decimal> divisor;  // none without inclusive rows
};

Result<LineRates> line_rates(const TaxContext& context, std::vector<Decimal> rates) {
  LineRates out;
  Decimal inclusive;
  for (std::size_t i = 0; i < rates.size(); ++i) {
    if (context.taxes[i].included_in_print_rate) TRY(add_to(inclusive, rates[i]));
    TRY(add_to(out.tax_rate, rates[i]));
  }
  if (!inclusive.is_zero()) {
    TRY_ASSIGN(const Decimal divisor, one_plus(inclusive));
    out.divisor = divisor;
  }
  out.rates = std::move(rates);
  return out;
}

// The rates of lines, made once per item tax template: a cart repeats its
// templates. A template's rates are found by their index.
class TemplateRates {
 public:
  explicit TemplateRates(const TaxContext& context) : context_(&context) {}

  Result<std::size_t> index_of(const std::optional<std::string>& item_tax_template) {
    const auto known = std::ranges::find(templates_, item_tax_template);
    if (known != templates_.end()) return static_cast<std::size_t>(known - templates_.begin());
    TRY_ASSIGN(LineRates rates, line_rates(*context_, line_tax_rates(*context_, item_tax_template)));
    templates_.push_back(item_tax_template);
    rates_.push_back(std::move(rates));
    return rates_.size() - 1;
  }

  const LineRates& operator[](std::size_t index) const { return rates_[index]; }

 private:
  const TaxContext* context_;
  std::vector<std::optional<std::string>> templates_;
  std::vector<LineRates> rates_;
};

// The line's figures at `base`, the unit price after the line discount; `out`
// keeps the room its row taxes had.
std::expected<void, CoreError> price_at(const TaxContext& context, const LineRates& rates, const Decimal& qty,
                                        const Decimal& base, LineTaxes& out) {
  const std::uint32_t p = context.precision;
  out.tax_rate = rates.tax_rate;
  out.rate = base.round_dp(p);
  TRY_ASSIGN(const Decimal amount, mul(qty, out.rate));
  out.amount = amount.round_dp(p);

  out.net_amount = out.amount;
  if (rates.divisor) {
    TRY_ASSIGN(out.net_amount, amount_in_range(out.amount.div_round_dp(*rates.divisor, p)));
  }

  // Inclusive rows take their tax out of the amount; exclusive rows add theirs.
  Decimal exclusive;
  out.row_taxes.clear();
  out.row_taxes.reserve(rates.rates.size());
  for (std::size_t i = 0; i < rates.rates.size(); ++i) {
    TRY_ASSIGN(const Decimal tax, percent_of(out.net_amount, rates.rates[i]));
    if (!context.taxes[i].included_in_print_rate) TRY(add_to(exclusive, tax));
    out.row_taxes.push_back(tax);
  }
  TRY_ASSIGN(const Decimal inside, sub(out.amount, out.net_amount));
  TRY_ASSIGN(out.tax_amount, add(inside, exclusive.round_dp(p)));
  return {};
}

Result<LineTaxes> price_line(const TaxContext& context, const TaxedLine& line, const LineRates& rates) {
  // A fixed rate takes the line discount too.
  Decimal base = line.rate.value_or(line.price_list_rate);
  if (!line.discount_percentage.is_zero()) {
    TRY_ASSIGN(const Decimal off, mul(line.discount_percentage, kHundredth));
    TRY_ASSIGN(const Decimal kept, sub(kOne, off));
    TRY_ASSIGN(base, mul(base, kept));
  }
  LineTaxes out;
  TRY(price_at(context, rates, line.qty, base, out));
  return out;
}

// The grand total and the amount due from the lines' sums; the rounded row
// totals go to `row_totals` when given. The rounding adjustment is left to a
// full pricing: the bill discount's trials read only the amount due.
std::expected<void, CoreError> finish_totals(const TaxContext& context, std::span<const Decimal> row_sums,
                                             InvoiceTaxes& out, std::vector<Decimal>* row_totals) {
  const std::uint32_t p = context.precision;
  const std::size_t rows = context.taxes.size();
  bool any_inclusive = false;
  Decimal total_taxes;
  Decimal exclusive_totals;
  if (row_totals) row_totals->reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const Decimal row_total = row_sums[i].round_dp(p);
    TRY(add_to(total_taxes, row_total));
    if (context.taxes[i].included_in_print_rate) {
      any_inclusive = true;
    } else {
      TRY(add_to(exclusive_totals, row_total));
    }
    if (row_totals) row_totals->push_back(row_total);
  }
  out.total_taxes = total_taxes;
  TRY_ASSIGN(out.grand_total, add(out.net_total, out.total_taxes));

  // Inclusive prices are what the guest saw: a few minor units of rounding
  // between the row totals and the line amounts go to the grand total.
  if (any_inclusive) {
    TRY_ASSIGN(const Decimal shown, add(out.total, exclusive_totals));
    TRY_ASSIGN(const Decimal difference, sub(shown, out.grand_total));
    TRY_ASSIGN(const Decimal bound, minor_units(5, p));
    if (difference.abs() <= bound) out.grand_total = shown;
  }

  if (context.disable_rounded_total) {
    out.rounded_total = out.grand_total;
  } else {
    const Decimal unit = context.rounding_unit > Decimal() ? context.rounding_unit : kOne;
    TRY_ASSIGN(const Decimal units, amount_in_range(out.grand_total.div_round_dp(unit, 0)));
    TRY_ASSIGN(const Decimal rounded, mul(units, unit));
    out.rounded_total = rounded.round_dp(p);
  }
  return {};
}

enum class Detail : std::uint8_t { totals, full };  // full: with the breakdown and the tax row shares

// The breakdown by rate and the tax row shares, from the totals already in
// `out` and the parts: `each_part(f)` calls f(taxes, rates) for every priced
// part in line order.
template <class EachPart>
std::expected<void, CoreError> add_detail(const TaxContext& context, const EachPart& each_part, InvoiceTaxes& out) {
  const std::uint32_t p = context.precision;
  const std::size_t rows = context.taxes.size();
  std::vector<RateGroups> row_groups(rows);
  RateGroups line_groups;
  std::expected<void, CoreError> grouped;
  each_part([&](const LineTaxes& taxes, const LineRates& rates) {
    for (std::size_t i = 0; i < rows && grouped; ++i) {
      grouped = row_groups[i].add(rates.rates[i], taxes.net_amount, taxes.row_taxes[i]);
    }
    if (grouped) grouped = line_groups.add(taxes.tax_rate, taxes.net_amount, taxes.tax_amount);
  });
  TRY(grouped);

  const std::string label_base = tax_label_base(context.taxes);
  Decimal breakdown_tax;
  for (const auto& [rate, sums] : line_groups) {
    out.breakdown.push_back({format_tax_label(label_base, rate), rate, sums.taxable, sums.tax});
    TRY(add_to(breakdown_tax, sums.tax));
  }
  TRY_ASSIGN(const Decimal breakdown_rest, sub(out.total_taxes, breakdown_tax));
  if (!breakdown_rest.is_zero()) TRY(add_to(largest_tax(std::span(out.breakdown)).tax, breakdown_rest));

  for (std::size_t i = 0; i < rows; ++i) {
    const StoredTax& row = context.taxes[i];
    const std::size_t first = out.tax_rows.size();
    Decimal shares_tax;
    for (const auto& [rate, sums] : row_groups[i]) {
      out.tax_rows.push_back({tax_row_label(row, rate), row.account_head, i, rate, sums.taxable, sums.tax.round_dp(p)});
      TRY(add_to(shares_tax, out.tax_rows.back().tax));
    }
    TRY_ASSIGN(const Decimal rest, sub(out.row_totals[i], shares_tax));
    if (!rest.is_zero()) TRY(add_to(largest_tax(std::span(out.tax_rows).subspan(first)).tax, rest));
  }
  return {};
}

// The figures of lines priced already: `priced[k]` is line k priced at the
// rates `rates_of[k]` points to. The lines are summed in their order.
Result<InvoiceTaxes> tally(const TaxContext& context, std::span<const TaxedLine> lines, std::vector<LineTaxes> priced,
                           std::span<const LineRates* const> rates_of, Detail detail) {
  const std::size_t rows = context.taxes.size();
  InvoiceTaxes out;

  std::vector<Decimal> row_sums(rows);
  for (std::size_t k = 0; k < priced.size(); ++k) {
    const LineTaxes& taxes = priced[k];
    for (std::size_t i = 0; i < rows; ++i) TRY(add_to(row_sums[i], taxes.row_taxes[i]));
    TRY(add_to(out.total_qty, lines[k].qty));
    TRY(add_to(out.total, taxes.amount));
    TRY(add_to(out.net_total, taxes.net_amount));
  }
  out.lines = std::move(priced);

  TRY(finish_totals(context, row_sums, out, &out.row_totals));
  if (!context.disable_rounded_total) {
    TRY_ASSIGN(out.rounding_adjustment, sub(out.rounded_total, out.grand_total));
  }
  if (detail == Detail::full) {
    TRY(add_detail(
        context,
        [&](const auto& f) {
          for (std::size_t k = 0; k < out.lines.size(); ++k) f(out.lines[k], *rates_of[k]);
        },
        out));
  }
  return out;
}

Result<InvoiceTaxes> compute(const TaxContext& context, std::span<const TaxedLine> lines, Detail detail) {
  TemplateRates template_rates(context);
  std::vector<std::size_t> rates_index;
  std::vector<LineTaxes> priced;
  rates_index.reserve(lines.size());
  priced.reserve(lines.size());
  for (const TaxedLine& line : lines) {
    TRY_ASSIGN(const std::size_t index, template_rates.index_of(line.item_tax_template));
    TRY_ASSIGN(LineTaxes taxes, price_line(context, line, template_rates[index]));
    rates_index.push_back(index);
    priced.push_back(std::move(taxes));
  }
  std::vector<const LineRates*> rates_of;
  rates_of.reserve(lines.size());
  for (const std::size_t index : rates_index) rates_of.push_back(&template_rates[index]);
  return tally(context, lines, std::move(priced), rates_of, detail);
}

// Every line with two or more batch quantities becomes one part per batch;
// counts[k] is the number of parts of line k.
std::vector<TaxedLine> batch_parts(std::span<const TaxedLine> lines, std::span<const std::vector<Decimal>> batches,
                                   std::vector<std::size_t>& counts) {
  std::vector<TaxedLine> parts;
  parts.reserve(lines.size());
  counts.clear();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k < batches.size() && batches[k].size() >= 2) {
      for (const Decimal& qty : batches[k]) {
        parts.push_back(lines[k]);
        parts.back().qty = qty;
      }
      counts.push_back(batches[k].size());
    } else {
      parts.push_back(lines[k]);
      counts.push_back(1);
    }
  }
  return parts;
}

bool any_split(std::span<const std::vector<Decimal>> batches) {
  return std::ranges::any_of(batches, [](const std::vector<Decimal>& qtys) { return qtys.size() >= 2; });
}

// One result per line from the results of its parts, `counts[k]` for line k.
Result<SplitTaxes> merged_parts(InvoiceTaxes invoice, std::span<const std::size_t> counts) {
  SplitTaxes out;
  std::vector<LineTaxes> part_taxes = std::move(invoice.lines);
  static_cast<InvoiceTaxes&>(out) = std::move(invoice);
  out.lines.clear();
  out.lines.reserve(counts.size());
  out.parts.reserve(counts.size());
  auto next = part_taxes.begin();
  for (const std::size_t count : counts) {
    std::vector<LineTaxes> own(std::make_move_iterator(next), std::make_move_iterator(next + count));
    next += count;
    LineTaxes merged = own.front();
    for (std::size_t j = 1; j < own.size(); ++j) {
      TRY(add_to(merged.amount, own[j].amount));
      TRY(add_to(merged.net_amount, own[j].net_amount));
      TRY(add_to(merged.tax_amount, own[j].tax_amount));
      for (std::size_t i = 0; i < merged.row_taxes.size(); ++i) TRY(add_to(merged.row_taxes[i], own[j].row_taxes[i]));
    }
    out.lines.push_back(std::move(merged));
    out.parts.push_back(std::move(own));
  }
  return out;
}

Result<SplitTaxes> compute_split(const TaxContext& context, std::span<const TaxedLine> lines,
                                 std::span<const std::vector<Decimal>> batches, Detail detail) {
  // Without a split the lines are their own parts.
  std::vector<std::size_t> counts;
  std::vector<TaxedLine> parts;
  if (any_split(batches)) {
    parts = batch_parts(lines, batches, counts);
  } else {
    counts.assign(lines.size(), 1);
  }
  TRY_ASSIGN(InvoiceTaxes invoice, compute(context, parts.empty() ? lines : std::span(parts), detail));
  return merged_parts(std::move(invoice), counts);
}

template <class T>
std::expected<T, BillDiscountError> in_range(Result<T> value) {
  if (!value) return std::unexpected(BillDiscountError{BillDiscountError::Kind::out_of_range});
  return std::move(*value);
}

// A trial nearer the target: a smaller miss, or as small a miss that does not
// charge less than the target.
bool nearer(const Decimal& miss, const Decimal& than) {
  const auto size = miss.abs() <=> than.abs();
  return size < 0 || (size == 0 && miss >= Decimal() && than < Decimal());
}

// The miss no trial can better. Every amount due is a whole number of steps:
// of the rounding unit, or of the minor unit when the total is not rounded.
// The nearest multiples of the step below and above the target give the
// smallest miss there is, the one above on a tie (see `nearer`). Zero, which
// only an exact hit reaches, when the step or the target does not sit on the
// minor unit or is not held in minor units at that precision.
Decimal unbeatable_miss(const TaxContext& context, const Decimal& target) {
  const std::uint32_t p = context.precision;
  std::int64_t step_minor = 1;
  if (!context.disable_rounded_total) {
    const Decimal unit = context.rounding_unit > Decimal() ? context.rounding_unit : kOne;
    if (unit.round_dp(p) != unit) return {};
    const auto minor = to_minor_units(unit, p);
    if (!minor || *minor <= 0) return {};
    step_minor = *minor;
  }
  if (target.round_dp(p) != target) return {};
  const auto target_minor = to_minor_units(target, p);
  if (!target_minor) return {};
  std::int64_t below = *target_minor % step_minor;  // target less the multiple below it
  if (below < 0) below += step_minor;
  if (below == 0) return {};
  const std::int64_t above = step_minor - below;
  return Decimal::from_minor_units(above <= below ? above : -below, p).value_or(Decimal());
}

// The amount due while trial rates change one line at a time. Every part is
// priced once; a trial reprices only the parts of the line it changes and
// sums the parts in line order, as a full pricing does, so that its total is
// the one a full pricing would give. When no sum can round (`ExactSums`) the
// parts of the other lines come as one sum, kept per line until the parts
// change (`others_`): the same decimals, in fewer additions. A trial prices
// into `own_`, sums into `sums_` and totals into `totals_`, room reused from
// trial to trial.
class DueTrials {
 public:
  static Result<DueTrials> start(const TaxContext& context, std::span<const TaxedLine> lines,
                                 std::span<const std::vector<Decimal>> batches, std::span<const Decimal> rates) {
    DueTrials trials(context);
    std::vector<TaxedLine> repriced;
    const std::size_t count = std::min(lines.size(), rates.size());
    repriced.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      repriced.push_back({lines[k].item_tax_template, lines[k].qty, lines[k].price_list_rate, Decimal(), rates[k]});
    }
    std::vector<std::size_t> counts;
    if (any_split(batches)) {
      trials.parts_ = batch_parts(repriced, batches, counts);
    } else {
      counts.assign(repriced.size(), 1);
      trials.parts_ = std::move(repriced);
    }
    trials.first_.reserve(counts.size() + 1);
    trials.first_.push_back(0);
    for (const std::size_t n : counts) trials.first_.push_back(trials.first_.back() + n);
    trials.rates_of_.reserve(counts.size());
    trials.priced_.reserve(trials.parts_.size());
    for (std::size_t k = 0; k < counts.size(); ++k) {
      const std::size_t first = trials.first_[k];
      TRY_ASSIGN(const std::size_t rates, trials.template_rates_.index_of(trials.parts_[first].item_tax_template));
      trials.rates_of_.push_back(rates);
      for (std::size_t j = first; j < trials.first_[k + 1]; ++j) {
        TRY_ASSIGN(LineTaxes taxes, price_line(context, trials.parts_[j], trials.template_rates_[rates]));
        trials.priced_.push_back(std::move(taxes));
      }
    }
    TRY(trials.sum_from(0));
    TRY_ASSIGN(trials.due_, trials.total(trials.first_.size(), {}));
    return trials;
  }

  const Decimal& due() const { return due_; }

  // The amount due with line `line` at `rate` instead.
  Result<Decimal> due_with(std::size_t line, const Decimal& rate) const {
    TRY_ASSIGN(const std::size_t count, price(line, rate));
    return total(line, std::span(own_).first(count));
  }

  std::expected<void, CoreError> keep(std::size_t line, const Decimal& rate) {
    TRY_ASSIGN(due_, due_with(line, rate));
    for (std::size_t j = first_[line]; j < first_[line + 1]; ++j) {
      parts_[j].rate = rate;
      std::swap(priced_[j], own_[j - first_[line]]);
    }
    return sum_from(first_[line]);
  }

  // The calculation of the lines at their rates now, from the parts as priced.
  Result<SplitTaxes> taxes(Detail detail) && {
    std::vector<const LineRates*> rates_of;
    std::vector<std::size_t> counts;
    rates_of.reserve(parts_.size());
    counts.reserve(rates_of_.size());
    for (std::size_t k = 0; k < rates_of_.size(); ++k) {
      counts.push_back(first_[k + 1] - first_[k]);
      rates_of.insert(rates_of.end(), counts.back(), &template_rates_[rates_of_[k]]);
    }
    TRY_ASSIGN(InvoiceTaxes invoice, tally(*context_, parts_, std::move(priced_), rates_of, detail));
    return merged_parts(std::move(invoice), counts);
  }

 private:
  explicit DueTrials(const TaxContext& context) : context_(&context), template_rates_(context) {}

  // Prices the parts of `line` at `rate` into the first of `own_`; gives their count.
  Result<std::size_t> price(std::size_t line, const Decimal& rate) const {
    const std::size_t count = first_[line + 1] - first_[line];
    if (own_.size() < count) own_.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
      TRY(price_at(*context_, template_rates_[rates_of_[line]], parts_[first_[line] + j].qty, rate, own_[j]));
    }
    return count;
  }

  // Sums of parts: each tax row's, then the amounts' and the net amounts'.
  // Many are kept side by side in one vector (`SumTable`), so that summing
  // the parts again allocates nothing.
  using Cells = std::span<Decimal>;

  static std::expected<void, CoreError> take(Cells sums, const LineTaxes& taxes) {
    const std::size_t rows = sums.size() - 2;
    for (std::size_t i = 0; i < rows; ++i) TRY(add_to(sums[i], taxes.row_taxes[i]));
    TRY(add_to(sums[rows], taxes.amount));
    return add_to(sums[rows + 1], taxes.net_amount);
  }

  static std::expected<void, CoreError> take(Cells sums, std::span<const Decimal> other) {
    for (std::size_t i = 0; i < sums.size(); ++i) TRY(add_to(sums[i], other[i]));
    return {};
  }

  // Sums at points 0..n-1, every point `width` decimals wide.
  class SumTable {
   public:
    void resize(std::size_t points, std::size_t width) {
      width_ = width;
      cells_.resize(points * width);
    }
    std::size_t size() const { return width_ == 0 ? 0 : cells_.size() / width_; }
    Cells operator[](std::size_t point) { return Cells(cells_).subspan(point * width_, width_); }
    std::span<const Decimal> operator[](std::size_t point) const {
      return std::span<const Decimal>(cells_).subspan(point * width_, width_);
    }
    void clear() { cells_.clear(); }

   private:
    std::size_t width_ = 0;
    std::vector<Decimal> cells_;
  };

  // Whether every sum of the parts and of a line's trial parts `own` is exact.
  bool exact_with(std::span<const LineTaxes> own) const {
    if (!parts_bound_.exact()) return false;
    ExactSums bound = parts_bound_;
    for (const LineTaxes& taxes : own) bound.take(taxes);
    return bound.exact();
  }

  // The sums before each part from part `from` on, after its parts changed,
  // and the sums after each part when no sum of the parts rounds.
  std::expected<void, CoreError> sum_from(std::size_t from) {
    const std::size_t width = context_->taxes.size() + 2;
    if (before_.size() == 0) {
      before_.resize(parts_.size() + 1, width);
      std::ranges::fill(before_[0], Decimal());
    }
    for (std::size_t j = from; j < parts_.size(); ++j) {
      std::ranges::copy(before_[j], before_[j + 1].begin());
      TRY(take(before_[j + 1], priced_[j]));
    }
    parts_bound_ = ExactSums();
    for (const LineTaxes& taxes : priced_) parts_bound_.take(taxes);
    others_.clear();
    after_.clear();
    if (!parts_bound_.exact()) return {};
    after_.resize(parts_.size() + 1, width);
    std::ranges::fill(after_[parts_.size()], Decimal());
    for (std::size_t j = parts_.size(); j-- > 0;) {
      std::ranges::copy(after_[j + 1], after_[j].begin());
      TRY(take(after_[j], priced_[j]));
    }
    return {};
  }

  // The sums of every part but those of `line`, kept until the parts change;
  // only while no sum of the parts rounds.
  Result<std::span<const Decimal>> others(std::size_t line) const {
    if (others_.empty()) others_.resize(first_.size() - 1);
    std::vector<Decimal>& kept = others_[line];
    if (kept.empty()) {
      const auto before = before_[first_[line]];
      std::vector<Decimal> sums(before.begin(), before.end());
      TRY(take(sums, after_[first_[line + 1]]));
      kept = std::move(sums);
    }
    return std::span<const Decimal>(kept);
  }

  // The parts of `line` are taken from `own`; a line past the last takes none.
  // When no sum can round, the parts of the other lines come as their kept
  // sum: exact sums have the same value and scale in any order. Else the parts
  // before the line are summed already and the rest are added in line order,
  // as a full pricing adds them.
  Result<Decimal> total(std::size_t line, std::span<const LineTaxes> own) const {
    const bool replaces = line + 1 < first_.size();
    std::vector<Decimal>& sums = sums_;
    const auto start_from = [&](std::span<const Decimal> from) { sums.assign(from.begin(), from.end()); };
    if (replaces && exact_with(own)) {
      TRY_ASSIGN(const std::span<const Decimal> rest, others(line));
      start_from(rest);
      for (const LineTaxes& taxes : own) TRY(take(sums, taxes));
    } else {
      start_from(before_[replaces ? first_[line] : parts_.size()]);
      if (replaces) {
        for (const LineTaxes& taxes : own) TRY(take(sums, taxes));
        for (std::size_t j = first_[line + 1]; j < parts_.size(); ++j) TRY(take(sums, priced_[j]));
      }
    }
    const std::size_t rows = sums.size() - 2;
    InvoiceTaxes& totals = totals_;
    totals.total = sums[rows];
    totals.net_total = sums[rows + 1];
    TRY(finish_totals(*context_, std::span<const Decimal>(sums).first(rows), totals, nullptr));
    return totals.rounded_total;
  }

  const TaxContext* context_;
  std::vector<TaxedLine> parts_;
  std::vector<std::size_t> first_;  // line k's parts are [first_[k], first_[k + 1])
  TemplateRates template_rates_;
  std::vector<std::size_t> rates_of_;  // line k's rates are template_rates_[rates_of_[k]]
  std::vector<LineTaxes> priced_;
  SumTable before_;        // before_[j]: the sums of parts [0, j)
  ExactSums parts_bound_;  // over every part's sums
  SumTable after_;         // after_[j]: the sums of parts [j, end); none unless every sum is exact
  Decimal due_;
  // A trial's room: its line's parts and its sums.
  mutable std::vector<LineTaxes> own_;
  mutable std::vector<std::vector<Decimal>> others_;  // others_[k]: the sums of every part not line k's
  mutable std::vector<Decimal> sums_;
  mutable InvoiceTaxes totals_;  // only its totals
};

}  // namespace

TaxContext build_tax_context(const Bootstrap& bootstrap, std::vector<StoredTax> taxes) {
  TaxContext context;
  context.taxes = std::move(taxes);
  for (const auto& item_template : bootstrap.item_tax_templates) {
    auto& rates = context.item_rates[item_template.name];
    for (const auto& row : item_template.taxes) rates.insert_or_assign(row.tax_type, row.tax_rate);
  }
  context.rounding_unit = bootstrap.profile.smallest_currency_fraction_value;
  context.precision = held_currency_precision(bootstrap.profile.currency_precision);
  context.disable_rounded_total = bootstrap.profile.disable_rounded_total;
  return context;
}

std::vector<Decimal> line_tax_rates(const TaxContext& context, const std::optional<std::string>& item_tax_template) {
  const std::map<std::string, Decimal, std::less<>>* overrides = nullptr;
  if (item_tax_template) {
    const auto found = context.item_rates.find(*item_tax_template);
    if (found != context.item_rates.end()) overrides = &found->second;
  }
  std::vector<Decimal> rates;
  rates.reserve(context.taxes.size());
  for (const StoredTax& row : context.taxes) {
    const Decimal* rate = &row.rate;
    if (overrides) {
      const auto found = overrides->find(row.account_head);
      if (found != overrides->end()) rate = &found->second;
    }
    rates.push_back(*rate);
  }
  return rates;
}

Result<InvoiceTaxes> compute_invoice_taxes(const TaxContext& context, std::span<const TaxedLine> lines) {
  return compute(context, lines, Detail::full);
}

Result<SplitTaxes> compute_split_invoice_taxes(const TaxContext& context, std::span<const TaxedLine> lines,
                                               std::span<const std::vector<Decimal>> batches) {
  return compute_split(context, lines, batches, Detail::full);
}

Result<SplitTaxes> compute_split_invoice_totals(const TaxContext& context, std::span<const TaxedLine> lines,
                                                std::span<const std::vector<Decimal>> batches) {
  return compute_split(context, lines, batches, Detail::totals);
}

std::expected<void, CoreError> add_invoice_detail(const TaxContext& context, std::span<const TaxedLine> lines,
                                                  SplitTaxes& taxes) {
  TemplateRates template_rates(context);
  std::vector<std::size_t> rates_of;
  rates_of.reserve(lines.size());
  for (const TaxedLine& line : lines) {
    TRY_ASSIGN(const std::size_t index, template_rates.index_of(line.item_tax_template));
    rates_of.push_back(index);
  }
  return add_detail(
      context,
      [&](const auto& f) {
        for (std::size_t k = 0; k < taxes.parts.size() && k < rates_of.size(); ++k) {
          for (const LineTaxes& part : taxes.parts[k]) f(part, template_rates[rates_of[k]]);
        }
      },
      taxes);
}

Result<Decimal> rounded_total_with_rates(const TaxContext& context, std::span<const TaxedLine> lines,
                                         std::span<const std::vector<Decimal>> batches,
                                         std::span<const Decimal> rates) {
  TRY_ASSIGN(const DueTrials trials, DueTrials::start(context, lines, batches, rates));
  return trials.due();
}

bool can_take_bill_discount(std::span<const TaxedLine> lines, std::span<const LineTaxes> merged, std::size_t line) {
  return line < lines.size() && line < merged.size() && lines[line].qty > Decimal() && merged[line].amount > Decimal();
}

namespace {

// The rates of distribute_bill_discount, with the trials that found them when
// a search ran.
struct Spread {
  std::vector<Decimal> rates;
  std::optional<DueTrials> trials;
};

std::expected<Spread, BillDiscountError> search_bill_discount(const TaxContext& context,
                                                              std::span<const TaxedLine> lines,
                                                              std::span<const std::vector<Decimal>> batches,
                                                              const InvoiceTaxes& invoice, const Decimal& discount) {
  using Kind = BillDiscountError::Kind;
  const std::uint32_t p = context.precision;
  std::vector<Decimal> old;
  old.reserve(invoice.lines.size());
  for (const LineTaxes& line : invoice.lines) old.push_back(line.rate);

  if (discount <= Decimal()) return Spread{std::move(old), std::nullopt};
  if (discount > invoice.rounded_total) return std::unexpected(BillDiscountError{Kind::discount_too_large});
  TRY_ASSIGN(const Decimal target, in_range(sub(invoice.rounded_total, discount)));

  std::vector<std::size_t> eligible;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (can_take_bill_discount(lines, invoice.lines, k)) eligible.push_back(k);
  }
  if (eligible.empty()) return std::unexpected(BillDiscountError{Kind::discount_too_large});
  const auto amount = [&](std::size_t k) -> const Decimal& { return invoice.lines[k].amount; };
  std::stable_sort(eligible.begin(), eligible.end(),
                   [&](std::size_t a, std::size_t b) { return amount(a) > amount(b); });

  // Shares by amount; the largest line takes what rounding leaves.
  Decimal eligible_total;
  for (const std::size_t k : eligible) {
    TRY_ASSIGN(eligible_total, in_range(add(eligible_total, amount(k))));
  }
  std::vector<Decimal> share(lines.size());
  Decimal others;
  for (std::size_t j = 1; j < eligible.size(); ++j) {
    const std::size_t k = eligible[j];
    TRY_ASSIGN(const Decimal weighted, in_range(mul(discount, amount(k))));
    TRY_ASSIGN(share[k], in_range(amount_in_range(weighted.div_round_dp(eligible_total, p))));
    TRY_ASSIGN(others, in_range(add(others, share[k])));
  }
  TRY_ASSIGN(share[eligible.front()], in_range(sub(discount, others)));

  // The exclusive taxes a unit of rate brings with it, worked out once for
  // each item tax template the cart repeats.
  std::vector<Decimal> factor;
  factor.reserve(lines.size());
  std::vector<std::pair<const std::optional<std::string>*, Decimal>> template_factors;
  for (const TaxedLine& line : lines) {
    const auto known = std::ranges::find_if(template_factors,
                                            [&](const auto& entry) { return *entry.first == line.item_tax_template; });
    if (known != template_factors.end()) {
      factor.push_back(known->second);
      continue;
    }
    const std::vector<Decimal> rates = line_tax_rates(context, line.item_tax_template);
    Decimal exclusive;
    for (std::size_t i = 0; i < rates.size(); ++i) {
      if (!context.taxes[i].included_in_print_rate) {
        TRY_ASSIGN(exclusive, in_range(add(exclusive, rates[i])));
      }
    }
    TRY_ASSIGN(const Decimal f, in_range(one_plus(exclusive)));
    template_factors.emplace_back(&line.item_tax_template, f);
    factor.push_back(f);
  }

  std::vector<Decimal> rates = old;
  for (const std::size_t k : eligible) {
    TRY_ASSIGN(const Decimal before_tax, in_range(div(share[k], factor[k])));
    TRY_ASSIGN(const Decimal left, in_range(sub(amount(k), before_tax)));
    TRY_ASSIGN(const Decimal r, in_range(amount_in_range(left.div_round_dp(lines[k].qty, p))));
    if (r < Decimal()) return std::unexpected(BillDiscountError{Kind::line_too_small, k});
    rates[k] = std::min(r, old[k]);
  }

  // Rounded rates and the rounded total can miss the target: nudge the
  // largest lines a few minor units at a time.
  TRY_ASSIGN(DueTrials trials, in_range(DueTrials::start(context, lines, batches, rates)));
  struct Trial {
    std::size_t line;
    Decimal rate;
    Decimal miss;
  };
  // The search ends once a miss cannot be bettered: the first trial reaching
  // it is the one a search of every candidate would keep.
  const Decimal closest = unbeatable_miss(context, target);
  constexpr std::size_t kLinesTried = 8;
  constexpr int kChanges = 4;
  for (int change = 0; change < kChanges; ++change) {
    TRY_ASSIGN(const Decimal diff, in_range(sub(trials.due(), target)));
    if (diff == closest) break;
    std::optional<Trial> best;
    for (std::size_t j = 0; j < std::min(kLinesTried, eligible.size()); ++j) {
      const std::size_t k = eligible[j];
      TRY_ASSIGN(const Decimal per_unit, in_range(mul(lines[k].qty, factor[k])));
      TRY_ASSIGN(const Decimal step, in_range(div(diff, per_unit)));
      TRY_ASSIGN(const Decimal moved, in_range(sub(rates[k], step)));
      const Decimal centre = moved.round_dp(p);
      for (int w = -2; w <= 2; ++w) {
        TRY_ASSIGN(const Decimal offset, in_range(minor_units(w, p)));
        TRY_ASSIGN(const Decimal c, in_range(add(centre, offset)));
        if (c < Decimal() || c > old[k] || c == rates[k]) continue;
        TRY_ASSIGN(const Decimal due, in_range(trials.due_with(k, c)));
        TRY_ASSIGN(const Decimal d, in_range(sub(due, target)));
        if (!best || nearer(d, best->miss)) best = Trial{k, c, d};
        if (best->miss == closest) break;
      }
      if (best && best->miss == closest) break;
    }
    if (!best || !nearer(best->miss, diff)) break;
    rates[best->line] = best->rate;
    if (!trials.keep(best->line, best->rate)) return std::unexpected(BillDiscountError{Kind::out_of_range});
  }
  return Spread{std::move(rates), std::move(trials)};
}

}  // namespace

std::expected<std::vector<Decimal>, BillDiscountError> distribute_bill_discount(
    const TaxContext& context, std::span<const TaxedLine> lines, std::span<const std::vector<Decimal>> batches,
    const Decimal& discount) {
  TRY_ASSIGN(const SplitTaxes invoice, in_range(compute_split(context, lines, batches, Detail::totals)));
  TRY_ASSIGN(Spread spread, search_bill_discount(context, lines, batches, invoice, discount));
  return std::move(spread.rates);
}

std::expected<SpreadBillDiscount, BillDiscountError> spread_bill_discount(const TaxContext& context,
                                                                          std::span<const TaxedLine> lines,
                                                                          std::span<const std::vector<Decimal>> batches,
                                                                          const InvoiceTaxes& priced,
                                                                          const Decimal& discount) {
  TRY_ASSIGN(Spread spread, search_bill_discount(context, lines, batches, priced, discount));
  SpreadBillDiscount out{.rates = std::move(spread.rates), .taxes = {}};
  if (spread.trials) {
    TRY_ASSIGN(out.taxes, in_range(std::move(*spread.trials).taxes(Detail::full)));
    return out;
  }
  std::vector<TaxedLine> at_rates(lines.begin(), lines.end());
  for (std::size_t k = 0; k < at_rates.size() && k < out.rates.size(); ++k) {
    at_rates[k].rate = out.rates[k];
    at_rates[k].discount_percentage = Decimal();
  }
  TRY_ASSIGN(out.taxes, in_range(compute_split(context, at_rates, batches, Detail::full)));
  return out;
}

Result<PaymentPlan> allocate_payments(const Decimal& payable, std::span<const PaymentEntry> entries,
                                      const CurrencyRules& rules) {
  const auto refuse = [](std::string message) { return std::unexpected(CoreError::validation(std::move(message))); };
  if (payable < Decimal()) return refuse("payable must not be negative for a sale");
  std::set<std::string_view> seen;
  for (const PaymentEntry& entry : entries) {
    if (entry.amount < Decimal()) return refuse(fmt::format("{}: amount must not be negative", entry.mode_of_payment));
    if (!seen.insert(entry.mode_of_payment).second)
      return refuse(fmt::format("{} entered twice", entry.mode_of_payment));
  }

  PaymentPlan plan;
  std::vector<bool> cash;
  for (const PaymentEntry& entry : entries) {
    if (entry.amount.is_zero()) continue;
    plan.payments.push_back({entry.mode_of_payment, Decimal(), entry.amount});
    cash.push_back(entry.is_cash);
  }
  Decimal remaining = payable;
  for (const bool cash_turn : {false, true}) {
    for (std::size_t i = 0; i < plan.payments.size(); ++i) {
      if (cash[i] != cash_turn) continue;
      PaymentApplied& payment = plan.payments[i];
      payment.applied = std::min(payment.amount, remaining);
      TRY_ASSIGN(remaining, sub(remaining, payment.applied));
    }
  }
  if (!remaining.is_zero()) return refuse(fmt::format("Payment is short by {}", format_amount(remaining, rules)));

  Decimal tendered;
  Decimal cash_tendered;
  for (std::size_t i = 0; i < plan.payments.size(); ++i) {
    TRY(add_to(tendered, plan.payments[i].amount));
    if (cash[i]) TRY(add_to(cash_tendered, plan.payments[i].amount));
  }
  TRY_ASSIGN(plan.change, sub(tendered, payable));
  if (plan.change > Decimal()) {
    if (cash_tendered.is_zero()) return refuse("Change can only be given when paying with cash");
    if (plan.change > cash_tendered) return refuse("Non-cash payments cannot exceed the amount due");
  }
  return plan;
}

std::string tax_name_stem(std::string_view text) {
  // A word ends where the rest starts with white space, that is where trim()
  // would cut it: one code point is read, not the whole rest.
  const auto starts_with_space = [](std::string_view rest) {
    std::size_t end = 0;
    const auto c = next_code_point(rest, end);
    return c && is_white_space(*c);
  };
  const auto ends_stem = [](std::string_view word) {
    return word == "-" ||
           std::ranges::any_of(word, [](char c) { return (c >= '0' && c <= '9') || c == '%' || c == '@'; });
  };
  std::string stem;
  std::string_view rest = trim(text);
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !starts_with_space(rest.substr(end))) {
      ++end;
      while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xc0) == 0x80) ++end;
    }
    const std::string_view word = rest.substr(0, end);
    if (ends_stem(word)) break;
    if (!stem.empty()) stem += ' ';
    stem += word;
    rest = trim(rest.substr(end));
  }
  return stem;
}

std::string format_tax_label(std::string_view name, const Decimal& rate) {
  const std::string_view trimmed = trim(name);
  std::string label(trimmed);
  if (!label.empty()) label += ' ';
  label += rate.to_normalized_string();
  label += '%';
  return label;
}

std::string tax_row_label(const StoredTax& row, const Decimal& rate) {
  const std::string_view description = trim(row.description);
  if (rate == row.rate && !description.empty()) return std::string(description);
  std::string stem = tax_name_stem(description);
  if (stem.empty()) stem = tax_name_stem(row.account_head);
  return format_tax_label(stem, rate);
}

}  // namespace pos
