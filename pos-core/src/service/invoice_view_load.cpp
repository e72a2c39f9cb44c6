/*
 * Rebuilds the display view of a stored invoice from its database rows, without pricing it again.
 * load_invoice_view reads the head, lines, payments and cached profile and hands them to
 * stored_invoice_view, where a caller that already holds the rows can enter directly and supply
 * the tax rows or shown lines itself. Lines become one view per row and are then merged where a
 * batch split them, while their sums are taken from the unmerged rows. The head carries the
 * precision the other amounts are read at, so it is read first.
 */
#include "pos-core/src/service/invoice_view_load.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/pricing/promotions.hpp"
#include "pos-core/src/receipt/receipt_qr.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/bootstrap/taxes.hpp"
#include "pos-core/src/records/device/settings.hpp"
#include "pos-core/src/repo/pricing_rule.hpp"
#include "pos-core/src/service/batches.hpp"
#include "pos-core/src/service/priced_line.hpp"
#include "pos-core/src/service/sales.hpp"
#include "pos-core/src/service/tax_rows.hpp"

namespace pos {

// Fills a PricedLine from the stored columns and sends it through build_quoted_line, with the
// stored figures standing in for a calculation. Nothing is recomputed except the stock units and
// the near-expiry flag.
QuotedLine invoice_line_view(const PromotedInvoiceLine& promoted, std::uint32_t precision,
                             std::string_view posting_date, std::uint32_t near_expiry_days) {
  const StoredInvoiceLine& stored = promoted.first;
  // A product that leaves the decimal's range shows as 0 rather than failing the whole view.
  // Otherwise 2.50 of a unit holding 12 gives 30.00, normalized to 30.
  const Decimal stock_units = stored.qty.mul(stored.conversion_factor).value_or(Decimal{}).normalized();
  PricedLine line;
  line.line_no = static_cast<std::uint32_t>(stored.line_no);
  line.item.item_code = stored.item_code;
  line.item.item_name = stored.item_name;
  line.item.item_name_ar = stored.item_name_ar;
  line.item.tax_code = stored.tax_code;
  line.uom = stored.uom;
  line.qty = stored.qty.normalized();
  line.conversion_factor = stored.conversion_factor.normalized();
  line.price_list_rate = stored.price_list_rate;
  line.discount_percentage = stored.discount_percentage.normalized();
  line.bill_discount_shown = stored.bill_discount;
  line.promotions = promoted.second;
  line.is_free_item = stored.is_free_item;
  // A stored row names at most one batch, and that batch takes the row's whole quantity.
  // merge_batch_lines depends on this shape, because it folds a view only when it has exactly one
  // batch.
  if (stored.batch_no && !stored.batch_no->empty()) {
    line.batches.push_back(BatchShare{
        .batch_no = *stored.batch_no,
        .expiry_date = stored.batch_expiry,
        .qty = line.qty,
        .stock_qty = stock_units,
        .near_expiry = batch_expiry_status(stored.batch_expiry, posting_date, near_expiry_days).near_expiry,
    });
  }
  // row_taxes stays empty because the tax amounts per row belong to the invoice, where
  // stored_invoice_view sets them.
  const LineTaxes figures{
      .row_taxes = {},
      .rate = stored.rate,
      .amount = stored.amount,
      .net_amount = stored.net_amount,
      .tax_amount = stored.tax_amount,
      .tax_rate = stored.tax_rate.normalized(),
  };
  QuotedLine view = build_quoted_line(line, figures, precision);
  // Replaces whatever the build put there with the product worked out above, as plain decimal text
  // that fold_line can parse and add.
  view.stock_units = stock_units.to_string();
  return view;
}

namespace {

// Quantity, stock units, amounts and bill discount are left out on purpose: they differ between
// the parts of a split line and are what fold_line adds up. Conversion factor, discount and tax
// rate are compared as texts, so both views must have been formatted alike; "5" and "5.00" would
// keep two lines apart.
bool priced_alike(const QuotedLine& a, const QuotedLine& b) {
  return a.item_code == b.item_code && a.uom == b.uom && a.conversion_factor == b.conversion_factor &&
         a.price_list_rate == b.price_list_rate && a.rate == b.rate && a.discount_percentage == b.discount_percentage &&
         a.tax_rate == b.tax_rate && a.tax_code == b.tax_code && a.is_free_item == b.is_free_item &&
         a.promotions == b.promotions;
}

// The sum of two decimal texts; none when either is no decimal or the sum
// leaves the decimal's range.
std::optional<Decimal> text_sum(const std::string& a, const std::string& b) {
  const auto left = Decimal::parse(a);
  const auto right = Decimal::parse(b);
  if (!left || !right) return std::nullopt;
  const auto sum = left->add(*right);
  if (!sum) return std::nullopt;
  return *sum;
}

// Folds `next` into `into` when every sum holds; false leaves `into` as it was.
bool fold_line(QuotedLine& into, const QuotedLine& next, std::uint32_t precision) {
  // All six sums are formed before the first assignment, so a failure in the last one cannot leave
  // a new quantity beside an old amount. Folding 3 for 15.00 into 2 for 10.00 gives 5 for 25.00.
  const auto qty = text_sum(into.qty, next.qty);
  const auto stock_units = text_sum(into.stock_units, next.stock_units);
  const auto amount = text_sum(into.amount, next.amount);
  const auto net_amount = text_sum(into.net_amount, next.net_amount);
  const auto tax_amount = text_sum(into.tax_amount, next.tax_amount);
  const auto bill_discount = text_sum(into.bill_discount, next.bill_discount);
  if (!qty || !stock_units || !amount || !net_amount || !tax_amount || !bill_discount) return false;
  into.qty = qty->to_normalized_string();
  into.stock_units = stock_units->to_normalized_string();
  into.amount = amount->to_fixed_string(precision);
  into.net_amount = net_amount->to_fixed_string(precision);
  into.tax_amount = tax_amount->to_fixed_string(precision);
  into.bill_discount = bill_discount->to_fixed_string(precision);
  // front() needs a batch to be there; merge_batch_lines calls this only for a view holding
  // exactly one.
  into.batches.push_back(next.batches.front());
  return true;
}

// The stored breakdown; a text that does not read as one shows none.
std::vector<TaxBreakdownRow> stored_breakdown(std::string_view text) {
  const auto value = parse_json(text);
  if (!value) return {};
  auto rows = read_tax_breakdown(*value);
  if (!rows) return {};
  return std::move(*rows);
}

// The subtotal before the bill discount, and the lines' own discounts against
// the price list. Free items and lines a price rule still stands for carry no
// line discount; a raised price counts as none, and a return's discount keeps
// the return's sign.
Result<LineSums> line_sums(std::span<const StoredInvoiceLine> lines, const std::vector<bool>& rule_priced,
                           std::uint32_t precision) {
  LineSums sums;
  const Decimal zero;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const StoredInvoiceLine& line = lines[i];
    // The stored amount is already net of the line's share of the bill discount, so the share is
    // added back: 45.00 with a share of 5.00 was charged at 50.00 before the bill discount.
    TRY_ASSIGN(const Decimal charged, amount_in_range(line.amount.add(line.bill_discount)));
    TRY_ASSIGN(sums.subtotal, amount_in_range(sums.subtotal.add(charged)));
    // The skip comes after the subtotal is raised, so free items and rule-priced lines still count
    // there and are left out of the line discount alone.
    if (line.is_free_item || (i < rule_priced.size() && rule_priced[i])) continue;
    TRY_ASSIGN(const Decimal gross, amount_in_range(line.qty.mul(line.price_list_rate)));
    // The list value is rounded to the currency's places before the comparison, or its extra
    // digits would show up as a discount. At 2 places, 3 at 3.333 make 9.999, taken as 10.00; a
    // charge of 9.00 then leaves 1.00.
    TRY_ASSIGN(const Decimal discount, amount_in_range(gross.round_dp(precision).sub(charged)));
    // On a sale of 2 at 10.00, a charge of 18.00 counts 2.00, while 22.00 gives -2.00 and counts
    // 0. On a return of -2 the list value is -20.00, so a charge of -18.00 counts -2.00 and one of
    // -22.00 gives 2.00 and counts 0.
    const Decimal counted = line.qty.is_negative() ? std::min(discount, zero) : std::max(discount, zero);
    TRY_ASSIGN(sums.line_discount, amount_in_range(sums.line_discount.add(counted)));
  }
  return sums;
}

// One view per stored line, in order.
std::vector<QuotedLine> build_invoice_line_views(std::span<const PromotedInvoiceLine> lines, std::uint32_t precision,
                                                 std::string_view posting_date, std::uint32_t near_expiry_days) {
  std::vector<QuotedLine> views;
  views.reserve(lines.size());
  for (const PromotedInvoiceLine& line : lines) {
    views.push_back(invoice_line_view(line, precision, posting_date, near_expiry_days));
  }
  return views;
}

}  // namespace

// Compacts the vector in place. Each view is compared with the last kept one, not with its
// neighbour in the input, so a line split over three batches gathers into one. With views X, X, Y
// where the second folds into the first, `kept` stays 1, Y moves from position 2 to position 1,
// and the last two slots are erased.
std::vector<QuotedLine> merge_batch_lines(std::vector<QuotedLine> views, std::uint32_t precision) {
  // The first `kept` views are the merged ones so far; a view moves only
  // once one before it was folded.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    QuotedLine& view = views[i];
    if (kept > 0 && view.batches.size() == 1) {
      QuotedLine& previous = views[kept - 1];
      const std::string& batch_no = view.batches.front().batch_no;
      // A batch the previous line already lists marks a separate line of the same item, not
      // another part of a split, so the two stay apart.
      const bool listed = std::ranges::any_of(previous.batches,
                                              [&](const BatchAllocation& batch) { return batch.batch_no == batch_no; });
      // fold_line has to stand last in this chain because it changes `previous` when it succeeds.
      // If one of its sums fails, the view is kept as a line of its own.
      if (!previous.batches.empty() && !listed && priced_alike(previous, view) &&
          fold_line(previous, view, precision)) {
        continue;
      }
    }
    // The test avoids moving a view onto itself, which could empty its texts. Until the first
    // fold, `kept` equals `i` and nothing moves.
    if (kept != i) views[kept] = std::move(view);
    ++kept;
  }
  views.erase(views.begin() + static_cast<std::ptrdiff_t>(kept), views.end());
  return views;
}

// Promotions are loaded for all lines in one call and matched back by position. The same result
// also tells which lines a price rule still stands for, which decides whose discount counts in the
// sums.
Result<InvoiceLinesShown> show_invoice_lines(Connection& connection, std::span<const StoredInvoiceLine> lines,
                                             const CurrencyRules& currency, std::uint32_t precision,
                                             std::string_view posting_date) {
  std::vector<StoredLineRules> line_rules;
  line_rules.reserve(lines.size());
  for (const StoredInvoiceLine& line : lines) {
    line_rules.push_back({.pricing_rules = line.pricing_rules, .is_free_item = line.is_free_item});
  }
  TRY_ASSIGN(const std::vector<LinePromotions> promotions, load_line_promotions(connection, line_rules, currency));
  TRY_ASSIGN(const Settings settings, Settings::load(connection));

  std::vector<PromotedInvoiceLine> promoted;
  promoted.reserve(lines.size());
  std::vector<bool> rule_priced(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line beyond the end of the loaded promotions shows none and counts as not rule-priced, so
    // its gap to the price list is summed as a line discount.
    promoted.emplace_back(lines[i], i < promotions.size() ? promotions[i].promotions : std::vector<AppliedPromotion>{});
    rule_priced[i] = i < promotions.size() && promotions[i].price_rule_exists;
  }
  std::vector<QuotedLine> views = merge_batch_lines(
      build_invoice_line_views(promoted, precision, posting_date, settings.near_expiry_days), precision);
  // Summed over the stored lines, not the merged views: `rule_priced` is indexed by stored line,
  // and merging shifts the positions.
  TRY_ASSIGN(const LineSums sums, line_sums(lines, rule_priced, precision));
  return InvoiceLinesShown{.views = std::move(views), .sums = sums};
}

// An empty optional tells the caller to build the lines from the database instead, while an error
// is a real failure of the sums. `views` is taken by value, so giving up halfway through the loop
// leaves the caller's rows and lines untouched.
Result<std::optional<InvoiceLinesShown>> priced_invoice_lines(std::span<const PricedLine> lines,
                                                              std::vector<QuotedLine> views,
                                                              std::span<const StoredInvoiceLine> rows,
                                                              std::uint32_t precision) {
  if (lines.size() != rows.size() || views.size() != rows.size()) return std::nullopt;
  // A line's item rules are found among the enabled rules it was priced
  // with: its price-kind promotions are the price rules that still stand.
  std::vector<bool> rule_priced(rows.size(), false);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StoredInvoiceLine& row = rows[i];
    QuotedLine& view = views[i];
    // Equal counts alone do not prove that view and row belong together, so the item code at each
    // position is checked as well.
    if (view.item_code != row.item_code) return std::nullopt;
    // Its quantities and rates as the row reads back, and no pricing notes.
    view.line_no = static_cast<std::uint32_t>(row.line_no);
    // These texts are written the way invoice_line_view writes them, so a just-sold invoice and
    // the same invoice loaded later show the same digits: a quantity stored as 2.500 reads 2.5 in
    // both.
    view.qty = row.qty.normalized().to_string();
    view.discount_percentage = row.discount_percentage.normalized().to_string();
    view.conversion_factor = row.conversion_factor.normalized().to_string();
    view.tax_rate = row.tax_rate.normalized().to_string();
    view.stock_units = row.qty.mul(row.conversion_factor).value_or(Decimal{}).normalized().to_string();
    view.error.reset();
    view.warning.reset();
    rule_priced[i] = std::ranges::any_of(
        lines[i].promotions, [](const AppliedPromotion& promotion) { return promotion.kind == PromotionKind::price; });
  }
  TRY_ASSIGN(const LineSums sums, line_sums(rows, rule_priced, precision));
  return InvoiceLinesShown{.views = merge_batch_lines(std::move(views), precision), .sums = sums};
}

// Lines and payments are read at the precision the head was stored with, not the profile's present
// one, so a later change of the profile does not rescale old amounts.
Result<std::optional<InvoiceView>> load_invoice_view(Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(std::optional<StoredInvoice> found, load_sales_invoice(connection, local_id));
  if (!found) return std::nullopt;
  StoredSalesInvoice stored{.invoice = std::move(*found), .lines = {}, .payments = {}};
  const std::uint32_t precision = stored.invoice.currency_precision;
  TRY_ASSIGN(stored.lines, load_invoice_lines(connection, local_id, precision));
  TRY_ASSIGN(const std::optional<Bootstrap> profile, Bootstrap::load_cached(connection));
  TRY_ASSIGN(stored.payments, load_invoice_payments(connection, local_id, precision));
  return stored_invoice_view(connection, std::move(stored), profile ? &*profile : nullptr);
}

// `stored` comes by value and is used up: its texts are moved into the view. Whatever still needs
// the posting date, currency or local id, namely the currency rules, the lines and the tax rows,
// has to run before the summary is filled.
Result<InvoiceView> stored_invoice_view(Connection& connection, StoredSalesInvoice stored, const Bootstrap* profile,
                                        std::optional<ShownTaxes> taxes, std::optional<InvoiceLinesShown> lines_shown) {
  StoredInvoice& invoice = stored.invoice;
  const std::uint32_t precision = invoice.currency_precision;
  const std::vector<StoredInvoiceLine>& lines = stored.lines;
  const CurrencyRules rules = profile ? currency_rules_for(*profile, invoice.currency, precision)
                                      : default_currency_rules(invoice.currency, precision);

  InvoiceLinesShown shown;
  if (lines_shown) {
    shown = std::move(*lines_shown);
  } else {
    TRY_ASSIGN(shown, show_invoice_lines(connection, lines, rules, precision, invoice.posting_date));
  }

  std::vector<InvoicePayment> payments = std::move(stored.payments);
  // Loyalty is held on the head, not among the payment rows, so it is appended after them.
  // Tendered equals amount, so the row implies no change. The test is for non-zero, so a negative
  // amount gets a row too.
  if (invoice.loyalty_amount_minor != 0) {
    const std::string loyalty = format_minor(invoice.loyalty_amount_minor, precision);
    payments.push_back({.mode_of_payment = "Loyalty points", .amount = loyalty, .tendered = loyalty});
  }

  std::vector<TaxRowTotal> tax_rows;
  if (taxes) {
    tax_rows = std::move(taxes->tax_rows);
  } else {
    TRY_ASSIGN(tax_rows, tax_rows_for_invoice(connection, invoice.local_id, invoice.tax_rows_json, lines, precision));
  }

  InvoiceView view;
  // The summary's grand_total is the rounded total, while the totals below carry both figures. An
  // invoice of 99.97 rounded to 100.00 shows 100.00 here and 99.97 as totals.grand_total.
  view.summary = InvoiceSummary{
      .shift_local_id = std::move(invoice.shift_local_id),
      .local_id = std::move(invoice.local_id),
      .offline_number = std::move(invoice.offline_number),
      .erp_name = std::move(invoice.erp_name),
      .is_return = invoice.is_return,
      .return_against = std::move(invoice.return_against),
      .customer_name = std::move(invoice.customer_name),
      .posting_date = std::move(invoice.posting_date),
      .posting_time = std::move(invoice.posting_time),
      .grand_total = format_minor(invoice.rounded_total_minor, precision),
      .currency = std::move(invoice.currency),
      .sync_state = invoice.sync_state,
      .sync_error = std::move(invoice.sync_error),
  };
  // Either a status or a document id is enough; a check time with neither gives no block.
  if (invoice.fawtara_status || invoice.fawtara_document_id) {
    view.fawtara = FawtaraInfo{
        .status = std::move(invoice.fawtara_status),
        .document_id = std::move(invoice.fawtara_document_id),
        .checked_at = std::move(invoice.fawtara_checked_at),
    };
  }
  view.customer_local_id = std::move(invoice.customer_local_id);
  view.customer_tax_id = std::move(invoice.customer_tax_id);
  view.cashier = std::move(invoice.cashier);
  view.lines = std::move(shown.views);
  // Moving the tax rows out of `taxes` above left the optional itself engaged, so the same test
  // still picks the caller's breakdown over the stored text.
  view.totals = InvoiceTotals{
      .total_qty = std::move(invoice.total_qty),
      .net_total = format_minor(invoice.net_total_minor, precision),
      .total_taxes = format_minor(invoice.total_taxes_minor, precision),
      .grand_total = format_minor(invoice.grand_total_minor, precision),
      .rounding_adjustment = format_minor(invoice.rounding_adjustment_minor, precision),
      .rounded_total = format_minor(invoice.rounded_total_minor, precision),
      .tax_breakdown = taxes ? std::move(taxes->breakdown) : stored_breakdown(invoice.tax_breakdown_json),
      .tax_rows = std::move(tax_rows),
      .subtotal = shown.sums.subtotal.to_fixed_string(precision),
      .bill_discount = format_minor(invoice.bill_discount_minor, precision),
      .line_discount = shown.sums.line_discount.to_fixed_string(precision),
      .tax_template = std::move(invoice.taxes_and_charges),
      .promotion_discount = format_minor(invoice.promotion_discount_minor, precision),
  };
  view.payments = std::move(payments);
  view.change_amount = format_minor(invoice.change_amount_minor, precision);
  view.remarks = std::move(invoice.remarks);
  view.created_at = std::move(invoice.created_at);
  // The server's grand total decides whether the block appears at all. When it came without a
  // rounded total, the grand total is shown for both.
  if (invoice.server_grand_total_minor) {
    view.server_totals = ServerTotals{
        .grand_total = format_minor(*invoice.server_grand_total_minor, precision),
        .rounded_total =
            format_minor(invoice.server_rounded_total_minor.value_or(*invoice.server_grand_total_minor), precision),
    };
  }
  view.on_account = format_minor(invoice.on_account_minor, precision);
  // Comes last because the finished view is handed over whole. Without a profile the view is
  // returned with no code attached.
  if (profile) return attach_zatca_qr(*profile, std::move(view));
  return view;
}

}  // namespace pos
