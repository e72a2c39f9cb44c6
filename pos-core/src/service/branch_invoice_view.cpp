/*
 * Builds the invoice view the hub shows for a sale recorded in the branch tables.
 * branch_invoice_for_hub finds the record by its local id and prefers the view from this device's
 * own sales tables when the sale exists there. Otherwise pushed_invoice_view rebuilds it from the
 * stored JSON payload: lines are brought into the stored form, taxes are computed again from them,
 * and the main totals are taken from the payload as the selling device sent them. Amounts become
 * text at the precision of this device's profile.
 */
#include "pos-core/src/service/branch_invoice_view.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include <date/tz.h>
#include <fmt/core.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/pricing/domain.hpp"
#include "pos-core/src/pricing/tax_template.hpp"
#include "pos-core/src/receipt/receipt_qr.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/erp/push_result.hpp"
#include "pos-core/src/records/json_keys.hpp"
#include "pos-core/src/repo/branch/branch_invoice_query.hpp"
#include "pos-core/src/repo/branch/branch_payload.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"
#include "pos-core/src/service/invoice_view_load.hpp"
#include "pos-core/src/service/tax_rows.hpp"

namespace pos {

namespace {

// Pads to the precision, so 5 at three decimals reads 5.000.
std::string money(const Decimal& value, std::uint32_t precision) { return value.to_fixed_string(precision); }

// A pushed line in the stored form the invoice view is built from.
StoredInvoiceLine stored_form(NewInvoiceItem item) {
  // The item is taken by value so its texts can be moved. Line numbers above the 32-bit range are
  // capped instead of wrapping. The link to another line and the bill discount are not filled from
  // the item: they are set to none and zero.
  return StoredInvoiceLine{
      .line_no = static_cast<std::int32_t>(std::min<std::int64_t>(item.line_no, INT32_MAX)),
      .item_code = std::move(item.item_code),
      .item_name = std::move(item.item_name),
      .item_name_ar = std::move(item.item_name_ar),
      .qty = item.qty,
      .uom = std::move(item.uom),
      .conversion_factor = item.conversion_factor,
      .price_list_rate = item.price_list_rate,
      .discount_percentage = item.discount_percentage,
      .rate = item.rate,
      .amount = item.amount,
      .net_amount = item.net_amount,
      .tax_amount = item.tax_amount,
      .tax_rate = item.tax_rate,
      .item_tax_template = std::move(item.item_tax_template),
      .against_line_no = std::nullopt,
      .bill_discount = Decimal(),
      .pricing_rules = std::move(item.pricing_rules),
      .is_free_item = item.is_free_item,
      .batch_no = item.batch_no ? std::optional<std::string>(trim(*item.batch_no)) : std::nullopt,
      .batch_expiry = std::move(item.batch_expiry),
      .tax_code = std::move(item.tax_code),
  };
}

std::vector<InvoicePayment> pushed_payments(const JsonValue& payload, std::uint32_t precision) {
  std::vector<InvoicePayment> payments;
  for (const JsonValue& row : key_items(payload, "payments")) {
    // The same text serves as amount and tendered, which agrees with the zero change that
    // pushed_invoice_view sets.
    const std::string amount = money(key_decimal(row, "amount"), precision);
    payments.push_back({.mode_of_payment = key_text(row, "mode_of_payment").value_or(""),
                        .amount = amount,
                        .tendered = amount,
                        .reference = key_text(row, "reference_no")});
  }
  // Loyalty sits outside the payments array in the payload, so it is appended as a payment row of
  // its own, after the others and without a reference.
  if (const JsonValue* loyalty = loyalty_if_nonzero(payload.find("loyalty"))) {
    const std::string amount = money(key_decimal(*loyalty, "amount"), precision);
    payments.push_back({.mode_of_payment = "Loyalty points", .amount = amount, .tendered = amount});
  }
  return payments;
}

// The sale's moment: its posting date and time on the site's clock (taken as
// UTC when the site has no known zone). None when they do not read or the
// zone skips or repeats that time.
std::optional<std::string> sale_moment(const BranchInvoiceRecord& row, const std::optional<std::string>& site_zone) {
  // For a site three hours ahead of UTC, a posting time of 14:30 becomes 11:30 UTC.
  const auto wall = parse_wall_time(row.posting_date, row.posting_time);
  if (!wall) return std::nullopt;
  const std::optional<std::string> zone = known_zone(site_zone);
  // Without a zone the wall-clock reading is relabelled as UTC, with no shift.
  if (!zone) return format_utc_millis(Instant(wall->time_since_epoch()));
  try {
    const date::local_seconds local{wall->time_since_epoch()};
    // to_sys without a choice argument throws for a local time that a clock change skips or
    // repeats; the catch turns this into none, and the caller falls back to the record's own
    // creation time.
    return format_utc_millis(Instant(date::locate_zone(*zone)->to_sys(local).time_since_epoch()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A grand total is required for any result; a missing rounded total is replaced by the grand
// total, so both fields are filled.
std::optional<ServerTotals> server_totals_of(const std::optional<std::string>& stored, std::uint32_t precision) {
  const std::optional<PushTotals> totals = push_totals_from_text(stored);
  if (!totals || !totals->grand_total) return std::nullopt;
  return ServerTotals{.grand_total = money(*totals->grand_total, precision),
                      .rounded_total = money(totals->rounded_total.value_or(*totals->grand_total), precision)};
}

Result<InvoiceView> pushed_invoice_view(Connection& connection, const BranchInvoiceRecord& row) {
  TRY_ASSIGN(const Bootstrap profile, Bootstrap::load_required(connection));
  // One precision from the profile serves the whole view, whatever currency the record names.
  const std::uint32_t precision = held_currency_precision(profile.profile.currency_precision);
  auto parsed = parse_json(row.payload_json);
  // The payload was read from the database, so text that does not parse is reported as a database
  // error and no partial view is returned.
  if (!parsed) {
    return std::unexpected(CoreError::database(fmt::format("serialization error: {}", parsed.error().text())));
  }
  const JsonValue& payload = *parsed;
  const std::span<const JsonValue> items = payload_items(payload);

  // Kept apart from the template chosen on the next line: the view shows the name the payload
  // carries, even where the taxes come from a default.
  const std::optional<std::string> template_name = key_text(payload, "taxes_and_charges");
  const TaxTemplate taxes = tax_template_or_default(profile, template_name);
  // Both the tax lines and the invoice lines below are built from the same `items`, and the
  // computed line taxes are handed on to them. Changing the set or order of items for one call but
  // not the other could put taxes on the wrong line.
  TRY_ASSIGN(const InvoiceTaxes computed,
             compute_invoice_taxes(build_tax_context(profile, taxes.rows), payload_tax_lines(items)));

  std::vector<StoredInvoiceLine> lines;
  lines.reserve(items.size());
  Decimal total_qty;
  for (NewInvoiceItem& item : payload_invoice_lines(items, computed.lines, connection)) {
    StoredInvoiceLine line = stored_form(std::move(item));
    // The line has to be in its stored form first, since `item` has been moved from. A sum outside
    // the amount range ends the whole view with an error.
    TRY_ASSIGN(total_qty, amount_in_range(total_qty.add(line.qty)));
    lines.push_back(std::move(line));
  }
  // Yields the line views and also the sums that fill subtotal and line discount in the totals
  // below.
  TRY_ASSIGN(InvoiceLinesShown shown,
             show_invoice_lines(connection, lines, currency_rules_for(profile, row.currency, precision), precision,
                                row.posting_date));
  // Looked up by the record's local id; server_totals_of later turns the text into the view's
  // server totals, or none.
  TRY_ASSIGN(const std::optional<std::string> stored_totals, latest_branch_totals_json(connection, row.local_id));

  const JsonValue& client = payload.member_or_null("client_totals");
  const Decimal zero;
  InvoiceView view;
  view.summary = branch_invoice_summary(row);
  if (row.fawtara_status) view.fawtara = FawtaraInfo{.status = row.fawtara_status};
  view.customer_local_id = row.customer_local_id;
  view.customer_tax_id = key_text(payload, "buyer_vatin");
  view.cashier = row.cashier.value_or("");
  view.lines = std::move(shown.views);
  // The figures have three sources. Net, taxes, grand total and rounding are those the client
  // sent; the tax breakdown and tax rows are the ones computed above; subtotal and line discount
  // come from the shown lines. Bill and promotion discounts are set to zero.
  view.totals = InvoiceTotals{
      .total_qty = total_qty.to_normalized_string(),
      .net_total = money(key_decimal(client, "net_total"), precision),
      .total_taxes = money(key_decimal(client, "total_taxes"), precision),
      .grand_total = money(key_decimal(client, "grand_total"), precision),
      .rounding_adjustment = money(key_decimal(client, "rounding_adjustment"), precision),
      .rounded_total = money(key_decimal(client, "rounded_total"), precision),
      .tax_breakdown = breakdown_texts(computed.breakdown, precision),
      .tax_rows = tax_row_texts(computed.tax_rows, precision),
      .subtotal = money(shown.sums.subtotal, precision),
      .bill_discount = money(zero, precision),
      .line_discount = money(shown.sums.line_discount, precision),
      .tax_template = template_name,
      .promotion_discount = money(zero, precision),
  };
  view.payments = pushed_payments(payload, precision);
  view.change_amount = money(zero, precision);
  view.remarks = key_text(payload, "remarks");
  view.created_at = sale_moment(row, profile.site_timezone).value_or(row.created_at);
  view.server_totals = server_totals_of(stored_totals, precision);
  // A return reads its account amount from a different payload key than a sale, but both end up in
  // the same field of the view.
  view.on_account = money(key_decimal(payload, row.is_return ? "credit_offset" : "on_account"), precision);
  // The view is moved away here, so its fields must be filled before this line.
  return attach_zatca_qr(profile, std::move(view));
}

}  // namespace

// An unknown local id is a successful empty result, not an error; errors come from the reads and
// from rebuilding the view.
Result<std::optional<BranchInvoiceView>> branch_invoice_for_hub(Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(const std::optional<BranchInvoiceRecord> row, branch_invoice_by_local_id(connection, local_id));
  if (!row) return std::nullopt;
  // The master's own sale shows as its own sales tables hold it.
  TRY_ASSIGN(const bool own, sales_invoice_exists(connection, local_id));
  // If the sale exists but its view loads as none, control falls through to the pushed payload.
  // The device's short name comes from the branch record on both paths.
  if (own) {
    TRY_ASSIGN(std::optional<InvoiceView> view, load_invoice_view(connection, local_id));
    if (view) return BranchInvoiceView{.view = std::move(*view), .device_short = row->device_short};
  }
  TRY_ASSIGN(InvoiceView view, pushed_invoice_view(connection, *row));
  return BranchInvoiceView{.view = std::move(view), .device_short = row->device_short};
}

}  // namespace pos
