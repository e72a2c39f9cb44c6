/*
 * Turns the parts of a split bill into carts to be priced, and the priced quotes back into the
 * figures shown. part_charges settles the service charge and tip of one part, and build_part_cart
 * adds them behind the part's own lines. The cart is priced between the two halves;
 * part_quote_view then matches the quoted lines to the cart's keys by position, so the order of
 * lines must not change on the way. assemble_bill gathers the quoted parts with what is already
 * paid, and bill_quote reduces that view to parts and amounts due. Amounts travel as text in the
 * views and as decimals in the sums.
 */
#include "restaurant-core/src/bills/bill_figures.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/bills/settle_payments.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kNoServiceChargeItem = "The outlet's Service Charge Item is not set in ERPNext";
constexpr std::string_view kTipsOff = "Tips are off for this outlet";

// A figure out of the decimal's range fails the bill rather than showing a
// wrong amount.
Result<pos::Decimal> in_range(std::expected<pos::Decimal, pos::DecimalError> value) {
  return from_core(pos::amount_in_range(value));
}

Result<pos::Decimal> plus(const pos::Decimal& a, const pos::Decimal& b) { return in_range(a.add(b)); }

std::string fixed(const pos::Decimal& value, std::uint32_t places) { return value.to_fixed_string(places); }

// Accepts a null or non-object parent and answers null, so a settings lookup can be chained
// without testing each level.
const pos::JsonValue* member(const pos::JsonValue* object, std::string_view key) {
  return object != nullptr && object->is_object() ? object->find(key) : nullptr;
}

// Only a JSON boolean counts: a 1 or the text "true" reads as false.
bool is_true(const pos::JsonValue* value) { return value != nullptr && value->is_bool() && value->as_bool(); }

// The pointer refers into the caller's span and lives only as long as that does. Null means the
// order has no such line.
const BillLine* find_line(std::span<const BillLine> lines, std::string_view line_id) {
  const auto found = std::ranges::find(lines, line_id, &BillLine::line_id);
  return found == lines.end() ? nullptr : &*found;
}

// Exactly one of item and tax_template is set: item when the charge is sold as a cart line,
// tax_template when it comes in through tax rows. taxable is read from the settings only for the
// item form.
struct ServiceCharge {
  pos::Decimal percent;
  std::optional<std::string> item;
  std::optional<std::string> tax_template;
  bool taxable = false;
};

// No value means that no charge applies; an error means that one applies but the outlet has no
// item to book it on.
Result<std::optional<ServiceCharge>> service_charge(const ChargeSource& source) {
  const pos::JsonValue* settings = source.settings.is_object() ? source.settings.find("service_charge") : nullptr;
  const pos::JsonValue* percent_value = member(settings, "percent");
  // The percent must be text, such as "12.5". Any other JSON type counts as zero, which switches
  // the charge off below.
  const pos::Decimal percent = percent_value != nullptr && percent_value->is_string()
                                   ? parse_decimal_or_zero(percent_value->as_string())
                                   : pos::Decimal();
  const pos::JsonValue* dine_in_only = member(settings, "dine_in_only");
  // Missing or non-boolean counts as true, so the charge stays limited to dine-in orders unless
  // the setting is explicitly false.
  const bool only_dine_in = dine_in_only == nullptr || !dine_in_only->is_bool() || dine_in_only->as_bool();
  if (!source.request.service_charge || percent <= pos::Decimal() || (only_dine_in && source.order_type != "dine_in")) {
    return std::nullopt;
  }
  const pos::JsonValue* mode = member(settings, "mode");
  if (mode != nullptr && mode->is_string() && mode->as_string() == "tax_row") {
    auto tax_template = json_text(member(settings, "taxes_and_charges"));
    // In tax_row mode a missing template simply means no charge, unlike the item mode below, where
    // a missing item fails the bill.
    if (!tax_template) return std::nullopt;
    return ServiceCharge{.percent = percent, .item = std::nullopt, .tax_template = std::move(tax_template)};
  }
  auto item = json_text(member(settings, "item"));
  if (!item) return std::unexpected(RestaurantError(ErrorCode::validation, kNoServiceChargeItem));
  return ServiceCharge{.percent = percent,
                       .item = std::move(item),
                       .tax_template = std::nullopt,
                       .taxable = is_true(member(settings, "taxable"))};
}

// A tip given for the part itself wins. The shared "all" entry is a fallback for equal splits
// only, so under any other split a tip keyed "all" reaches a part only if that is the part's own
// id.
const std::string* tip_text(const BillRequest& request, std::string_view part_id) {
  const auto at = request.tips.find(std::string(part_id));
  if (at != request.tips.end()) return &at->second;
  if (!std::holds_alternative<SplitEqual>(request.split)) return nullptr;
  const auto all = request.tips.find("all");
  return all == request.tips.end() ? nullptr : &all->second;
}

std::string qty_text(const pos::Decimal& value) { return value.to_normalized_string(); }

// Every bill line, item, modifier, charge or tip, enters the cart through here with a rate already
// worked out: no discount, fixed_rate set, and empty text where there is no unit.
pos::CartLineInput cart_line(std::string item_code, const pos::Decimal& qty, std::optional<std::string> uom,
                             const pos::Decimal& rate) {
  return pos::CartLineInput{.batch_no = std::nullopt,
                            .item_code = std::move(item_code),
                            .qty = qty_text(qty),
                            .uom = std::move(uom).value_or(""),
                            .rate = qty_text(rate),
                            .discount_percentage = "0",
                            .notes = std::nullopt,
                            .parent_line_no = std::nullopt,
                            .fixed_rate = true};
}

// "{line id}#{n}" of the part's n-th line.
std::string line_key(std::string_view line_id, std::size_t n) {
  std::string key;
  key.reserve(line_id.size() + 12);
  key += line_id;
  key += '#';
  key += std::to_string(n);
  return key;
}

// The amount of the priced line under `key`; none when no line has it.
std::optional<std::string> keyed_amount(const PartQuote& quote, std::string_view key) {
  const auto found = std::ranges::find(quote.lines, key, &QuoteLineView::key);
  if (found == quote.lines.end()) return std::nullopt;
  return found->amount;
}

Result<std::optional<ServiceChargeView>> service_charge_view(const PartQuote& quote, std::size_t item_lines,
                                                             const PartCharges& charges,
                                                             std::uint32_t money_precision) {
  const std::string percent = charges.service_charge_percent.to_normalized_string();
  // A charge sold as an item is read back from its priced line, so the view shows the amount the
  // quote gave it and not a second calculation.
  if (charges.service_charge_item) {
    // Without item lines the part carries no service charge line, so no charge.
    auto amount = keyed_amount(quote, kServiceChargeKey);
    if (!amount) return std::nullopt;
    return ServiceChargeView{
        .amount = std::move(*amount), .percent = percent, .mode = "line_item", .taxable = charges.taxable};
  }
  // In tax_row mode the charge has no line of its own. Its amount is the sum of the tax rows
  // flagged as service charge: two such rows of 4.00 and 1.50 show as 5.50.
  if (charges.service_charge_tax_template && item_lines > 0) {
    pos::Decimal sum;
    for (const BillTaxRowView& row : quote.totals.taxes) {
      if (row.service_charge) {
        TRY_ASSIGN(sum, plus(sum, parse_decimal_or_zero(row.amount)));
      }
    }
    return ServiceChargeView{
        .amount = fixed(sum, money_precision), .percent = percent, .mode = "tax_row", .taxable = false};
  }
  return std::nullopt;
}

std::optional<LineShareView> share_view(const PartLine& line) {
  if (!line.share) return std::nullopt;
  return LineShareView{.index = line.share->first, .count = line.share->second};
}

// Adds the part line's view to `views`, made in place.
Result<void> add_bill_line_view(std::vector<BillLineView>& views, const PartLine& line,
                                std::span<const BillLine> order_lines, std::uint32_t money_precision) {
  // A part line whose order line is gone is still shown, with empty code and name, whereas
  // build_part_cart leaves it out of the cart.
  const BillLine* order_line = find_line(order_lines, line.line_id);
  TRY_ASSIGN(const pos::Decimal amount, in_range(line_total_with_modifiers(line, money_precision)));
  pos::Decimal rate = line.rate;
  // With modifiers the shown rate is the whole line amount spread over the quantity: 23.00 for a
  // quantity of 2 shows as 11.5. A zero quantity keeps the plain rate, since it cannot be divided
  // by.
  if (!line.modifiers.empty() && !line.qty.is_zero()) {
    TRY_ASSIGN(const pos::Decimal each, in_range(amount.div(line.qty)));
    rate = each.round_dp(money_precision);
  }
  views.push_back(BillLineView{.line_id = line.line_id,
                               .item_code = order_line != nullptr ? order_line->item_code : std::string(),
                               .item_name = order_line != nullptr ? order_line->item_name : std::string(),
                               .qty = qty_text(line.qty),
                               .rate = qty_text(rate),
                               .amount = fixed(amount, money_precision),
                               .share = share_view(line)});
  return {};
}

// Parts without lines are hidden, except in a split by item, where an empty part stays visible.
bool part_shown(const SplitRequest& split, const BillPart& part) {
  return !part.lines.empty() || std::holds_alternative<SplitItem>(split);
}

}  // namespace

std::optional<ServiceRow> PartCharges::service_row() const {
  // Set only for the line item form of the charge; a charge taken through a tax template gives no
  // row.
  if (!service_charge_item) return std::nullopt;
  return ServiceRow{.item_code = *service_charge_item, .percent = service_charge_percent.to_normalized_string()};
}

// Settles both charges before any cart is built. The service charge is worked out from the order
// and its settings, while the tip depends on the part id.
Result<PartCharges> part_charges(const ChargeSource& source, std::string_view part_id) {
  PartCharges charges;
  TRY_ASSIGN(auto service, service_charge(source));
  if (service) {
    charges.service_charge_percent = service->percent;
    charges.service_charge_item = std::move(service->item);
    charges.service_charge_tax_template = std::move(service->tax_template);
    charges.taxable = service->taxable;
  }
  const std::string* tip = tip_text(source.request, part_id);
  if (tip == nullptr) return charges;
  TRY_ASSIGN(const pos::Decimal amount, parse_amount(*tip, "Tip"));
  // A zero tip returns before the tip settings are looked at, so entering "0" is no error where
  // tips are off. A positive tip needs both the enabled flag and a tip item.
  if (amount <= pos::Decimal()) return charges;
  const pos::JsonValue* tips = source.settings.is_object() ? source.settings.find("tips") : nullptr;
  auto item = json_text(member(tips, "item"));
  if (!item || !is_true(member(tips, "enabled"))) {
    return std::unexpected(RestaurantError(ErrorCode::validation, kTipsOff));
  }
  charges.tip_item = std::move(item);
  charges.tip = amount;
  return charges;
}

std::expected<pos::Decimal, pos::DecimalError> line_total_with_modifiers(const PartLine& line, std::uint32_t places) {
  std::vector<ModifierAmount> modifiers;
  modifiers.reserve(line.modifiers.size());
  for (const PartModifier& modifier : line.modifiers) modifiers.push_back({modifier.qty, modifier.rate});
  // Calls the overload taking quantity, rate and modifier amounts, not itself; this one only
  // copies the modifiers into the form that overload wants.
  return line_total_with_modifiers(line.qty, line.rate, modifiers, places);
}

Result<PartCart> build_part_cart(std::span<const PartLine> part_lines, std::span<const BillLine> order_lines,
                                 const PartCharges& charges, const BillPrecision& precision) {
  // keys and cart.lines grow in step: every line added gets its key at the same position. Adding
  // to one without the other would shift all later keys in part_quote_view.
  PartCart out;
  std::size_t lines = part_lines.size() + 2;  // with a service charge and a tip
  for (const PartLine& line : part_lines) lines += line.modifiers.size();
  out.keys.reserve(lines);
  out.cart.lines.reserve(lines);
  pos::Decimal items_total;
  for (std::size_t n = 0; n < part_lines.size(); ++n) {
    const PartLine& line = part_lines[n];
    const BillLine* order_line = find_line(order_lines, line.line_id);
    // Without its order line there is no item code to price, so the part line is skipped. The
    // index n still counts it, so the n in later keys can run ahead of the cart position.
    if (order_line == nullptr) continue;
    TRY_ASSIGN(const pos::Decimal amount, in_range(line_total_with_modifiers(line, precision.money_decimals)));
    // The running total includes the modifiers, so a service charge percentage applies to them
    // too.
    TRY_ASSIGN(items_total, plus(items_total, amount));
    // The index n keeps keys apart when one order line appears twice in a part: L1 at positions 0
    // and 1 gives L1#0 and L1#1.
    out.keys.push_back(line_key(line.line_id, n));
    pos::CartLineInput item =
        cart_line(order_line->item_code, line.qty, order_line->uom, line.rate.round_dp(precision.rate_decimals));
    item.notes = order_line->note;
    out.cart.lines.push_back(std::move(item));
    const auto parent = static_cast<std::uint32_t>(out.cart.lines.size());
    for (const PartModifier& share : line.modifiers) {
      // The part's modifier refers to the order line's list by index; one beyond its end is
      // skipped instead of read out of bounds.
      if (share.index >= order_line->modifiers.size()) continue;
      const BillModifier& modifier = order_line->modifiers[share.index];
      // A modifier's key extends its item's key with its own index, as in L1#0+2.
      out.keys.push_back(line_key(line.line_id, n) + '+' + std::to_string(share.index));
      pos::CartLineInput priced =
          cart_line(modifier.item_code, share.qty, modifier.uom, share.rate.round_dp(precision.rate_decimals));
      priced.parent_line_no = parent;
      out.cart.lines.push_back(std::move(priced));
    }
  }
  // Taken before the charge and tip are added, so it counts items and modifiers only.
  // part_quote_view needs this same number to tell them from the charges behind them.
  out.item_lines = out.cart.lines.size();
  if (out.item_lines > 0 && charges.service_charge_item) {
    // Multiplies first, then divides by 100 and rounds to money decimals at the end: items of
    // 80.00 at 12.5 percent give 1000, then 10.00, sold as one unit at that rate.
    TRY_ASSIGN(const pos::Decimal charged, in_range(items_total.mul(charges.service_charge_percent)));
    TRY_ASSIGN(const pos::Decimal hundredth, in_range(charged.div(pos::Decimal::from_int(100))));
    const pos::Decimal rate = hundredth.round_dp(precision.money_decimals);
    out.keys.emplace_back(kServiceChargeKey);
    out.cart.lines.push_back(cart_line(*charges.service_charge_item, pos::Decimal::from_int(1), "", rate));
  }
  // The tip does not depend on item lines, so a part without any can still carry one.
  if (charges.tip_item && charges.tip > pos::Decimal()) {
    out.keys.emplace_back(kTipKey);
    out.cart.lines.push_back(
        cart_line(*charges.tip_item, pos::Decimal::from_int(1), "", charges.tip.round_dp(precision.money_decimals)));
  }
  // The tax template goes on only when there is something to tax, matching the item_lines test in
  // service_charge_view.
  if (out.item_lines > 0) out.cart.tax_template = charges.service_charge_tax_template;
  return out;
}

// No value means the cart was priced. Otherwise the message joins each failing line as "name:
// error" with semicolons, or falls back to a general text when no single line holds the error.
std::optional<std::string> unpriced_message(const pos::CartQuote& quote) {
  if (!quote.first_error) return std::nullopt;
  std::vector<std::string> problems;
  for (const pos::QuotedLine& line : quote.lines) {
    if (line.error) problems.push_back(fmt::format("{}: {}", line.item_name, *line.error));
  }
  if (problems.empty()) return std::string("The bill cannot be priced");
  return fmt::format("{}", fmt::join(problems, "; "));
}

Result<PartQuote> part_quote_view(const pos::CartQuote& quote, std::span<const std::string> keys,
                                  std::size_t item_lines, const PartCharges& charges,
                                  const std::map<std::string, bool>& inclusive,
                                  const std::set<std::string>& service_charge_heads, std::uint32_t money_precision) {
  PartQuote out;
  out.lines.reserve(quote.lines.size());
  pos::Decimal items_total;
  for (std::size_t i = 0; i < quote.lines.size(); ++i) {
    const pos::QuotedLine& line = quote.lines[i];
    // A quoted line beyond the known keys takes its item code as key instead of reading past the
    // end.
    out.lines.push_back(QuoteLineView{.key = i < keys.size() ? keys[i] : line.item_code,
                                      .qty = line.qty,
                                      .rate = line.rate,
                                      .amount = line.amount,
                                      .net_amount = line.net_amount,
                                      .tax_amount = line.tax_amount});
    // The first item_lines positions are items and modifiers; the service charge and tip after
    // them are priced but stay out of items_total.
    if (i < item_lines) {
      TRY_ASSIGN(items_total, plus(items_total, parse_decimal_or_zero(line.amount)));
    }
  }
  out.items_total = fixed(items_total, money_precision);
  out.totals = QuoteTotalsView{.total_qty = quote.total_qty,
                               .total = quote.total,
                               .net_total = quote.net_total,
                               .taxes = {},
                               .total_taxes = quote.total_taxes,
                               .grand_total = quote.grand_total,
                               .rounding_adjustment = quote.rounding_adjustment,
                               .rounded_total = quote.rounded_total};
  out.totals.taxes.reserve(quote.tax_rows.size());
  for (const pos::TaxRowTotal& row : quote.tax_rows) {
    // An account head missing from the inclusive map counts as not inclusive. The service_charge
    // flag set here is what service_charge_view sums over in tax_row mode.
    const auto flag = inclusive.find(row.account_head);
    out.totals.taxes.push_back(BillTaxRowView{.account_head = row.account_head,
                                              .description = row.label,
                                              .description_ar = std::nullopt,
                                              .rate = row.rate,
                                              .inclusive = flag != inclusive.end() && flag->second,
                                              .service_charge = service_charge_heads.contains(row.account_head),
                                              .taxable = row.taxable,
                                              .amount = row.tax});
  }
  // Must follow both loops, because the charge and the tip are looked up in the lines and tax rows
  // already copied into out.
  TRY_ASSIGN(out.service_charge, service_charge_view(out, item_lines, charges, money_precision));
  out.tip = keyed_amount(out, kTipKey);
  // The amount to pay is the quote's rounded total, not its grand total.
  out.payable = quote.rounded_total;
  return out;
}

PartQuote empty_part_quote(std::uint32_t money_precision) {
  // The money fields are zeros with the outlet's decimals, "0.00" at precision 2, so an empty part
  // reads like a priced one.
  const std::string zero = fixed(pos::Decimal(), money_precision);
  return PartQuote{.lines = {},
                   .items_total = zero,
                   .service_charge = std::nullopt,
                   .tip = std::nullopt,
                   .totals = QuoteTotalsView{.total_qty = "0",
                                             .total = zero,
                                             .net_total = zero,
                                             .taxes = {},
                                             .total_taxes = zero,
                                             .grand_total = zero,
                                             .rounding_adjustment = zero,
                                             .rounded_total = zero},
                   .payable = zero};
}

Result<BillView> assemble_bill(std::string_view order_local_id, const SplitRequest& split,
                               std::span<const PricedPart> parts, std::span<const BillLine> order_lines,
                               const PaidState& paid, const std::map<std::string, std::string>& share_problems,
                               std::uint32_t money_precision) {
  BillView bill;
  bill.order_local_id = std::string(order_local_id);
  bill.split = split;
  pos::Decimal total;
  for (const PricedPart& priced : parts) {
    // A hidden part is left out of the total as well as the list, so the shown parts add up to the
    // bill's total.
    if (!part_shown(split, priced.part)) continue;
    BillPartView view;
    view.id = priced.part.id;
    if (priced.part.seat) view.seat = static_cast<std::uint32_t>(*priced.part.seat);
    view.lines.reserve(priced.part.lines.size());
    for (const PartLine& line : priced.part.lines)
      TRY(add_bill_line_view(view.lines, line, order_lines, money_precision));
    view.quote = priced.quote;
    // A part is paid as soon as its id is in the map, even with empty text beside it; the invoice
    // id is copied only when there is one.
    const auto invoice = paid.paid.find(priced.part.id);
    view.paid = invoice != paid.paid.end();
    if (view.paid && !invoice->second.empty()) view.invoice_local_id = invoice->second;
    TRY_ASSIGN(total, plus(total, parse_decimal_or_zero(priced.quote.payable)));
    bill.parts.push_back(std::move(view));
  }
  if (const auto* equal = std::get_if<SplitEqual>(&split)) {
    // An equal split shares out the payable of the first shown part, taken as the whole bill; with
    // no part shown the amount shared is zero.
    const pos::Decimal first =
        bill.parts.empty() ? pos::Decimal() : parse_decimal_or_zero(bill.parts.front().quote.payable);
    std::vector<std::string> amounts;
    for (const pos::Decimal& amount : equal_amounts(first.round_dp(money_precision), equal->parts, money_precision)) {
      amounts.push_back(fixed(amount, money_precision));
    }
    bill.equal_amounts = std::move(amounts);
  }
  // A single paid part is enough to lock the bill. Paid parts are listed from the record,
  // including ones not shown above.
  bill.locked = !paid.paid.empty();
  for (const auto& [part_id, invoice] : paid.paid) bill.paid_parts.push_back(part_id);
  const pos::Decimal paid_amount = paid.paid_amount ? parse_decimal_or_zero(*paid.paid_amount) : pos::Decimal();
  const pos::Decimal total_amount = total.round_dp(money_precision);
  const pos::Decimal paid_rounded = paid_amount.round_dp(money_precision);
  bill.total = fixed(total_amount, money_precision);
  bill.paid = fixed(paid_rounded, money_precision);
  pos::Decimal due;
  // The amount due stops at zero: a total of 50.00 with 20.00 paid leaves 30.00, and with 55.00
  // paid leaves 0.00. Both sides are rounded first, so the difference agrees with the printed
  // figures.
  if (total_amount > paid_rounded) {
    TRY_ASSIGN(due, in_range(total_amount.sub(paid_rounded)));
  }
  bill.due = fixed(due, money_precision);
  bill.share_errors = share_problems;
  return bill;
}

// Walks the shown parts and finds each one's priced source by id, so parts hidden by assemble_bill
// do not appear here either. The amount due per part is its payable, whether or not the part is
// already paid.
BillQuote bill_quote(const BillView& bill, std::span<const PricedPart> parts) {
  BillQuote quote;
  for (const BillPartView& view : bill.parts) {
    const auto priced = std::ranges::find(parts, view.id, [](const PricedPart& p) { return p.part.id; });
    if (priced == parts.end()) continue;
    quote.parts.push_back(QuotedPart{.part = priced->part, .due = view.quote.payable});
  }
  quote.equal_amounts = bill.equal_amounts;
  return quote;
}

HoldView hold_view(const Hold& hold, std::string_view this_device_id) {
  return HoldView{.part_id = hold.part_id,
                  .device_name = hold.device_name,
                  .cashier_name = hold.cashier_name ? hold.cashier_name : hold.cashier,
                  .mine = hold.device_id == this_device_id,
                  .until = hold.expires_at};
}

}  // namespace restaurant
