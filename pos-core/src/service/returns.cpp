/*
 * Plans and records the return of an earlier sale. The original is read from this till's tables or
 * from a server copy into one OriginalInvoice shape, the requested lines are checked against what
 * is still returnable, and tax is computed on them with negated quantities. The resulting total is
 * then split between the customer's account and a refund. create_return runs plan and split inside
 * its write transaction, since both depend on earlier returns, and then adds the invoice, its
 * outbox event and its audit entry. pending_account_returns runs the same plan without writing, to
 * supply the figures capped_account_credit works on.
 */
#include "pos-core/src/service/returns.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app/handlers/sales_document_handler.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/required_text.hpp"
#include "pos-core/src/repo/branch/branch_returns.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sales/invoice_reader.hpp"
#include "pos-core/src/repo/sales/returns.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"
#include "pos-core/src/service/invoice_payload.hpp"
#include "pos-core/src/service/invoice_taxes.hpp"
#include "pos-core/src/service/invoice_view_load.hpp"
#include "pos-core/src/session/approval_subjects.hpp"
#include "pos-core/src/session/guarded_documents.hpp"

namespace pos {

namespace {

constexpr std::string_view kLoyaltyPaid = "Return this invoice from tovira erp: it was partly paid with loyalty points";
constexpr std::uint32_t kMaxQtyDecimals = 6;

CoreError invalid(std::string message) { return CoreError::validation(std::move(message)); }

// The server's copy is this invoice's: by its back-office name, or, while only
// the branch knows it, by the local id it names.
bool copy_of(const StoredInvoice& stored, const ServerInvoice& server) {
  if (stored.erp_name && server.name == *stored.erp_name) return true;
  // The local id counts only while the copy is marked branch_only. A copy that is not so marked
  // must match by name, even when it carries this invoice's local id.
  return server.branch_only && server.tovira_local_id && *server.tovira_local_id == stored.local_id;
}

NewInvoiceItem item_of(const StoredInvoiceLine& line) {
  return NewInvoiceItem{.line_no = line.line_no,
                        .item_code = line.item_code,
                        .item_name = line.item_name,
                        .item_name_ar = line.item_name_ar,
                        .qty = line.qty,
                        .uom = line.uom,
                        .conversion_factor = line.conversion_factor,
                        .price_list_rate = line.price_list_rate,
                        .discount_percentage = line.discount_percentage,
                        .rate = line.rate,
                        .amount = line.amount,
                        .net_amount = line.net_amount,
                        .tax_amount = line.tax_amount,
                        .tax_rate = line.tax_rate,
                        .item_tax_template = line.item_tax_template,
                        .is_free_item = line.is_free_item,
                        .batch_no = line.batch_no,
                        .tax_code = line.tax_code};
}

// A server line may lack some figures: the conversion factor falls back to 1, the list price to
// the rate and the discount to 0. The net amount takes the line amount, and the tax fields keep
// their defaults. The money of a return does not rest on these, because return_items takes its
// amounts from the taxes computed anew. The tax code stays empty here and is looked up in
// original_lines.
NewInvoiceItem item_of(const ServerInvoiceItem& line) {
  return NewInvoiceItem{.line_no = line.idx,
                        .item_code = line.item_code,
                        .item_name = line.item_name,
                        .item_name_ar = line.item_name_ar,
                        .qty = line.qty,
                        .uom = line.uom,
                        .conversion_factor = line.conversion_factor.value_or(Decimal::from_int(1)),
                        .price_list_rate = line.price_list_rate.value_or(line.rate),
                        .discount_percentage = line.discount_percentage.value_or(Decimal()),
                        .rate = line.rate,
                        .amount = line.amount,
                        .net_amount = line.amount,
                        .item_tax_template = line.item_tax_template,
                        .is_free_item = line.is_free_item,
                        .batch_no = line.batch_no};
}

// The lines with what was returned of them and the item's tax template and
// tax code where the line carries none.
Result<std::vector<OriginalLine>> original_lines(Connection& connection, std::span<const NewInvoiceItem> items,
                                                 const std::optional<ServerInvoice>& server,
                                                 const std::map<std::int64_t, ReturnedQty>& returned) {
  TRY_ASSIGN(std::vector<ReturnCandidate> candidates, return_candidate_lines(connection, items, server, returned));
  std::vector<OriginalLine> out;
  out.reserve(candidates.size());
  for (ReturnCandidate& candidate : candidates) {
    NewInvoiceItem& line = candidate.line;
    // A code already on the line is kept, so the return follows the code used at the sale even
    // when the item's code has changed since. Server lines arrive without one and take the item's
    // present code.
    if (!line.tax_code) {
      TRY_ASSIGN(line.tax_code, item_field_by_code(connection, line.item_code));
    }
    // The strings are moved out of the candidate, so the lookup by item_code has to come before
    // this point.
    out.push_back(OriginalLine{.line_no = static_cast<std::int32_t>(line.line_no),
                               .item_code = std::move(line.item_code),
                               .item_name = std::move(line.item_name),
                               .item_name_ar = std::move(line.item_name_ar),
                               .uom = std::move(line.uom),
                               .conversion_factor = line.conversion_factor,
                               .qty = line.qty,
                               .returned = candidate.returned,
                               .price_list_rate = line.price_list_rate,
                               .discount_percentage = line.discount_percentage,
                               .rate = line.rate,
                               .amount = line.amount,
                               .net_amount = line.net_amount,
                               .tax_amount = line.tax_amount,
                               .tax_rate = line.tax_rate,
                               .item_tax_template = std::move(line.item_tax_template),
                               .tax_code = std::move(line.tax_code),
                               .batch_no = std::move(line.batch_no),
                               .row_name = std::move(candidate.row_name),
                               .is_free_item = line.is_free_item});
  }
  return out;
}

// A missing amount counts as 0, which lets it take part in the maximum of the credited totals
// without changing the result.
Result<std::int64_t> minor_or_zero(const std::optional<Decimal>& amount, std::uint32_t precision) {
  if (!amount) return 0;
  return to_minor_units(*amount, precision);
}

// The return lines at the original's rates: the rate is fixed, so the line's
// discount, already inside it, is not taken again.
std::vector<TaxedLine> taxed_return_lines(std::span<const OriginalLine> lines) {
  std::vector<TaxedLine> out;
  out.reserve(lines.size());
  for (const OriginalLine& line : lines) {
    // The negated quantity is what turns the computed amounts negative. The original discount is
    // zeroed only for this computation; return_items still writes it on the return's line for the
    // record.
    out.push_back(TaxedLine{.item_tax_template = line.item_tax_template,
                            .qty = line.qty.negated(),
                            .price_list_rate = line.price_list_rate,
                            .discount_percentage = Decimal(),
                            .rate = line.rate});
  }
  return out;
}

std::vector<NewInvoiceItem> return_items(const ReturnPlan& plan, const std::optional<std::string>& warehouse) {
  std::vector<NewInvoiceItem> out;
  out.reserve(plan.lines.size());
  for (std::size_t k = 0; k < plan.lines.size() && k < plan.taxes.lines.size(); ++k) {
    const OriginalLine& line = plan.lines[k];
    const LineTaxes& taxes = plan.taxes.lines[k];
    out.push_back(NewInvoiceItem{.line_no = static_cast<std::int64_t>(k + 1),
                                 .item_code = line.item_code,
                                 .item_name = line.item_name,
                                 .item_name_ar = line.item_name_ar,
                                 .qty = line.qty.negated(),
                                 .uom = line.uom,
                                 .conversion_factor = line.conversion_factor,
                                 .price_list_rate = line.price_list_rate,
                                 .discount_percentage = line.discount_percentage,
                                 .rate = taxes.rate,
                                 .amount = taxes.amount,
                                 .net_amount = taxes.net_amount,
                                 .tax_amount = taxes.tax_amount,
                                 .tax_rate = taxes.tax_rate,
                                 .item_tax_template = line.item_tax_template,
                                 .warehouse = warehouse,
                                 .against_line_no = line.line_no,
                                 .against_row_name = line.row_name,
                                 .is_free_item = line.is_free_item,
                                 .batch_no = line.batch_no,
                                 .tax_code = line.tax_code});
  }
  return out;
}

// What the return is made against: the branch's id, else the back-office
// name, else this till's local id.
void set_against(NewSalesInvoice& invoice, const OriginalInvoice& original) {
  // branch_id is set only for a server copy that is known through the branch alone. Leaving early
  // here keeps the return tied to a single identifier, as the two branches below do.
  if (original.branch_id) {
    invoice.return_against_branch_id = original.branch_id;
    invoice.return_against_display = original.offline_number;
    return;
  }
  // The name is preferred once there is one. Returns of the same sale can therefore be stored
  // under its local id at first and under its name later, which is why lookups of earlier returns
  // are given both keys.
  if (original.erp_name) {
    invoice.return_against_erp = original.erp_name;
  } else {
    invoice.return_against_local_id = original.local_id;
  }
  invoice.return_against_display = original.offline_number ? original.offline_number : original.erp_name;
}

}  // namespace

Result<std::optional<std::string>> item_field_by_code(Connection& connection, std::string_view item_code) {
  TRY_ASSIGN(const auto item, item_by_code(connection, item_code));
  // An unknown item is not an error: the line simply stays without a tax code and the return can
  // go on.
  if (!item) return std::optional<std::string>();
  return item->tax_code;
}

// Builds the original from this till's own rows and uses the server's copy, when it is of the same
// invoice, to add what this till may not know: loyalty payment, credited amount, returned
// quantities and confirmation.
Result<OriginalInvoice> original_from_local(Connection& connection, std::string_view local_id,
                                            const std::optional<ServerInvoice>& server) {
  TRY_ASSIGN(const std::optional<StoredInvoice> found, load_sales_invoice(connection, local_id));
  if (!found) return std::unexpected(CoreError::not_found("Invoice not found"));
  const StoredInvoice& stored = *found;
  if (stored.is_return) return std::unexpected(invalid("A return cannot be made against another return"));

  // A copy of some other invoice is dropped as a whole and treated like having none, so its
  // loyalty points, credit or confirmation cannot leak into this original.
  const std::optional<ServerInvoice> copy =
      server && copy_of(stored, *server) ? server : std::optional<ServerInvoice>();
  // Either source is enough to refuse, so points known only to the server block the return as
  // well.
  if ((copy && !copy->loyalty_amount.is_zero()) || stored.loyalty_amount_minor != 0) {
    return std::unexpected(invalid(std::string(kLoyaltyPaid)));
  }
  // The stored invoice's own precision is used, not the one of the present profile, because its
  // minor units were written at that precision: 1250 reads as 12.50 at 2 decimals but as 1.250 at
  // 3.
  const std::uint32_t precision = held_currency_precision(stored.currency_precision);

  TRY_ASSIGN(const std::vector<StoredInvoiceLine> stored_lines, load_invoice_lines(connection, local_id, precision));
  std::vector<NewInvoiceItem> items;
  items.reserve(stored_lines.size());
  for (const StoredInvoiceLine& line : stored_lines) items.push_back(item_of(line));
  const std::optional<std::string> own_id = stored.local_id;
  // Both identifiers are passed because an earlier return may have been stored against either one.
  // Searching by one alone could miss a return and let the same goods be given back twice.
  TRY_ASSIGN(const auto returned, returned_quantities(connection, own_id, stored.erp_name));

  // server_confirmed needs all three: a matching copy, one that is not known through the branch
  // only, and a back-office name on the stored invoice. split_return_credit relies on it before it
  // lets a sale on account be refunded with no credit.
  OriginalInvoice out{.local_id = stored.local_id,
                      .erp_name = stored.erp_name,
                      .offline_number = stored.offline_number,
                      .customer_name = stored.customer_name,
                      .customer_erp_name = stored.customer,
                      .customer_local_id = stored.customer_local_id,
                      .customer_tax_id = stored.customer_tax_id,
                      .posting_date = stored.posting_date,
                      .total = format_minor(stored.rounded_total_minor, precision),
                      .tax_template = stored.taxes_and_charges,
                      .on_account_minor = stored.on_account_minor,
                      .server_confirmed = copy && !copy->branch_only && stored.erp_name};
  TRY_ASSIGN(out.lines, original_lines(connection, items, copy, returned));

  // A customer created on the till may have had no back-office name when the sale was stored, so
  // the name is looked up again now.
  if (!out.customer_erp_name && stored.customer_local_id) {
    TRY_ASSIGN(const std::optional<CustomerRow> customer, customer_by_local_id(connection, *stored.customer_local_id));
    if (customer) out.customer_erp_name = customer->erp_name;
  }
  // Set only when the lookup above found no name either. create_return hands this id to the
  // payload, so it must stay empty for a customer who already has a name.
  if (!out.customer_erp_name) out.customer_local_only_id = stored.customer_local_id;

  // Without a back-office name the sale itself may still be waiting in the outbox. Its open event
  // id is carried along so that create_return can pass it on when it queues the return's event.
  if (!stored.erp_name) {
    TRY_ASSIGN(const auto event, latest_open_outbox_event(connection, kSalesInvoiceDocType, stored.local_id));
    if (event) out.pending_event = event->event_id;
  }

  TRY_ASSIGN(const std::vector<InvoicePayment> payments, load_invoice_payments(connection, local_id, precision));
  for (const InvoicePayment& payment : payments) {
    // An amount that does not parse is left out like a zero one, rather than failing the whole
    // return.
    const auto amount = Decimal::parse(payment.amount);
    if (amount && !amount->is_zero()) out.paid_modes.push_back({payment.mode_of_payment, payment.amount});
  }

  TRY_ASSIGN(const std::int64_t by_returns, returned_on_account_total(connection, own_id, stored.erp_name));
  TRY_ASSIGN(const Decimal by_branch, returns_against_branch_invoice(connection, stored.local_id, stored.erp_name));
  TRY_ASSIGN(const std::int64_t branch_minor, to_minor_units(by_branch, precision));
  TRY_ASSIGN(const std::int64_t by_server, minor_or_zero(copy ? copy->credited : std::optional<Decimal>(), precision));
  // The three figures are views of the same credit from different sources and can overlap, so the
  // largest is taken instead of the sum. With 2000, 1500 and 2000 minor units the result is 2000;
  // adding them up would give 5500 and understate what is still on the account.
  out.already_credited_minor = std::max({by_returns, branch_minor, by_server});
  return out;
}

// Prefers this till's own record of the invoice and falls back to the server's lines and customer.
// Both ways give the same shape, so plan_return need not know which was used.
Result<OriginalInvoice> original_from_server(Connection& connection, const ServerInvoice& server,
                                             std::uint32_t precision) {
  if (!server.loyalty_amount.is_zero()) return std::unexpected(invalid(std::string(kLoyaltyPaid)));

  // This till's own copy of the invoice serves when it is the same invoice,
  // and then its refusal stands too; a local invoice that is another one
  // leaves the server's copy to stand.
  if (server.tovira_local_id) {
    TRY_ASSIGN(const bool here, sales_invoice_exists(connection, *server.tovira_local_id));
    if (here) {
      auto local = original_from_local(connection, *server.tovira_local_id, server);
      // The names must agree before the local record is used. A local invoice that has no name yet
      // does not compare equal, so the server's copy is used in that case.
      if (local && local->erp_name == server.name) return std::move(*local);
      if (!local) {
        // A database failure is passed on at once, since it says nothing about the invoice. Any
        // other refusal counts only if the local invoice is the same one, and because a failed
        // result carries no name, that is read separately.
        if (local.error().kind == CoreErrorKind::database) return std::unexpected(std::move(local.error()));
        TRY_ASSIGN(const std::optional<std::string> named, sales_invoice_erp_name(connection, *server.tovira_local_id));
        if (named == server.name) return std::unexpected(std::move(local.error()));
      }
    }
  }

  // Looked up by the local id the branch gave it while only the branch knows
  // it, else by its back-office name.
  const std::optional<std::string> by_local_id = server.branch_only ? server.tovira_local_id : std::nullopt;
  // The two keys exclude each other: a branch-only copy is searched by local id and any other by
  // name. The same pair is used for the returned quantities and the credited total, so both
  // describe the same earlier returns.
  const std::optional<std::string> by_name =
      server.branch_only ? std::nullopt : std::optional<std::string>(server.name);
  std::vector<NewInvoiceItem> items;
  items.reserve(server.items.size());
  for (const ServerInvoiceItem& line : server.items) items.push_back(item_of(line));
  TRY_ASSIGN(const auto returned, returned_quantities(connection, by_local_id, by_name));

  // local_id stays empty, so set_against ties the return to the branch id or to the name.
  // on_account_minor also stays empty until the server's figure is read below.
  OriginalInvoice out{.erp_name = by_name,
                      .offline_number = server.tovira_offline_number,
                      .branch_id = by_local_id,
                      .posting_date = server.posting_date,
                      .total = server.grand_total.to_fixed_string(precision),
                      .tax_template = server.taxes_and_charges,
                      .server_confirmed = !server.branch_only,
                      .from_server = true};
  TRY_ASSIGN(out.lines, original_lines(connection, items, server, returned));

  std::optional<CustomerRow> customer;
  // The back-office name is tried first and the local id only if that finds nobody.
  if (!is_blank(server.customer)) {
    TRY_ASSIGN(customer, customer_by_erp_name(connection, server.customer));
  }
  if (!customer && server.customer_local_id) {
    TRY_ASSIGN(customer, customer_by_local_id(connection, *server.customer_local_id));
  }
  // The server's name for the customer stands even when this till has no such customer; the local
  // row supplies it only when the server's is blank.
  out.customer_erp_name = is_blank(server.customer) ? (customer ? customer->erp_name : std::nullopt)
                                                    : std::optional<std::string>(server.customer);
  if (customer) {
    out.customer_name = customer->customer_name;
    out.customer_local_id = customer->local_id;
    out.customer_tax_id = customer->tax_id;
  } else {
    out.customer_name = server.customer_name.value_or(server.customer);
  }
  if (!out.customer_erp_name) out.customer_local_only_id = out.customer_local_id;

  for (const ServerPayment& payment : server.payments) {
    if (!payment.amount.is_zero()) {
      out.paid_modes.push_back({payment.mode_of_payment, payment.amount.to_fixed_string(precision)});
    }
  }

  // With no figure from the server the on-account part remains unknown, which is not the same as
  // 0: split_return_credit treats 0 as a sale paid in full and skips its account limits when the
  // part is unknown.
  if (server.on_account) {
    TRY_ASSIGN(out.on_account_minor, to_minor_units(*server.on_account, precision));
  }
  TRY_ASSIGN(const std::int64_t by_returns, returned_on_account_total(connection, by_local_id, by_name));
  TRY_ASSIGN(const std::int64_t by_server, minor_or_zero(server.credited, precision));
  out.already_credited_minor = std::max(by_returns, by_server);
  return out;
}

// Loads the original, checks each requested line against it and computes the taxes of what
// remains. The first line that fails refuses the whole plan, so a return is never cut down
// silently.
Result<ReturnPlan> plan_return(Connection& connection, const Bootstrap& bootstrap, const ReturnRequest& request,
                               const std::optional<ServerInvoice>& server, bool allow_no_lines) {
  if (request.lines.size() > kMaxReturnLines) return std::unexpected(invalid("Too many return lines"));

  ReturnPlan plan;
  if (request.from_server) {
    if (!server) return std::unexpected(invalid("The original invoice must be looked up on the server first"));
    // The name the caller looked up must be that of the copy supplied, so that lines chosen on one
    // invoice are not applied to another.
    if (!request.server_name || *request.server_name != server->name) {
      return std::unexpected(invalid("Return source does not match the server invoice"));
    }
    TRY_ASSIGN(plan.original, original_from_server(connection, *server,
                                                   held_currency_precision(bootstrap.profile.currency_precision)));
  } else {
    if (!request.local_id) return std::unexpected(invalid("Return source has no local id"));
    TRY_ASSIGN(plan.original, original_from_local(connection, *request.local_id, server));
  }

  // The map holds pointers into plan.original.lines, so that vector must not grow or be replaced
  // while the requests are checked.
  std::map<std::int32_t, const OriginalLine*> by_number;
  for (const OriginalLine& line : plan.original.lines) by_number.emplace(line.line_no, &line);

  std::set<std::int32_t> listed;
  for (const ReturnLineRequest& asked : request.lines) {
    const auto found = by_number.find(asked.line_no);
    if (found == by_number.end()) {
      return std::unexpected(invalid(fmt::format("Line {} is not on the original invoice", asked.line_no)));
    }
    // Each request is compared with the returnable quantity on its own, so a repeated line would
    // get past the limit: with 5 left, two requests of 3 would each pass and return 6. The number
    // is noted before the zero check, so a line listed once with 0 and once with 2 is refused too.
    if (!listed.insert(asked.line_no).second) {
      return std::unexpected(invalid(fmt::format("Line {} listed twice", asked.line_no)));
    }
    TRY_ASSIGN(const Decimal qty, parse_decimal_field(asked.qty, "qty"));
    // A zero means the line is not being returned. It is skipped, and a request made up of zeros
    // ends with no planned lines.
    if (qty.is_zero()) continue;
    if (qty.is_negative() || qty.normalized().scale() > kMaxQtyDecimals) {
      return std::unexpected(invalid(fmt::format("Line {}: invalid return quantity", asked.line_no)));
    }
    const OriginalLine& line = *found->second;
    TRY_ASSIGN(const std::optional<std::string> whole, require_whole_quantity(connection, line.uom, qty));
    if (whole) return std::unexpected(invalid(fmt::format("Line {} ({}): {}", asked.line_no, line.item_code, *whole)));
    // With 5 sold and 2 returned, 3 are left, so a request for 4 is refused. A subtraction that
    // fails or goes below zero leaves nothing returnable.
    const Decimal left = line.qty.sub(line.returned).value_or(Decimal());
    const Decimal returnable = left.is_negative() ? Decimal() : left;
    if (qty > returnable) {
      return std::unexpected(invalid(fmt::format("Line {} ({}): only {} can be returned", asked.line_no, line.item_code,
                                                 returnable.to_normalized_string())));
    }
    // Only the quantity is replaced. The amounts in the copy still belong to the full original
    // line, so the money of the return has to be read from plan.taxes.
    OriginalLine planned = line;
    planned.qty = qty;
    plan.lines.push_back(std::move(planned));
  }
  if (plan.lines.empty() && !allow_no_lines) return std::unexpected(invalid("Select at least one line to return"));

  // The original's tax template is asked for first, so the return is taxed like its sale where
  // that template can be found.
  plan.tax_template = tax_template_or_default(bootstrap, plan.original.tax_template);
  const TaxContext context = build_tax_context(bootstrap, plan.tax_template.rows);
  const std::vector<TaxedLine> taxed = taxed_return_lines(plan.lines);
  TRY_ASSIGN(plan.taxes, compute_invoice_taxes(context, taxed));
  return plan;
}

Result<ReturnCreditSplit> split_return_credit(const OriginalInvoice& original, const std::optional<std::string>& credit,
                                              const Decimal& total, std::uint32_t precision,
                                              bool allow_account_refund) {
  const bool known = original.on_account_minor.has_value();
  const std::int64_t on_account = original.on_account_minor.value_or(0);
  TRY_ASSIGN(const Decimal left,
             amount_in_range(Decimal::from_minor_units(
                 std::max<std::int64_t>(0, on_account - original.already_credited_minor), precision)));

  if (!credit || is_blank(*credit)) {
    // Without a typed amount, a sale known to be on account credits the whole return, even beyond
    // what is left, and pays nothing out. A sale paid in full, or one whose on-account part is
    // unknown, credits nothing and is refunded entirely.
    if (known && on_account > 0) {
      TRY_ASSIGN(const Decimal beyond, amount_in_range(total.sub(left)));
      return ReturnCreditSplit{
          .credited = total, .over = beyond.is_negative() ? Decimal() : beyond, .credited_by_default = true};
    }
    return ReturnCreditSplit{};
  }

  TRY_ASSIGN(const Decimal amount, parse_amount_text(*credit, "Credit to account", precision));
  // The zero test lets a typed -0 through as zero.
  if (amount.is_negative() && !amount.is_zero()) {
    return std::unexpected(invalid("Credit to account must not be negative"));
  }
  if (amount > total) return std::unexpected(invalid("Credit to account is more than the return"));
  if (known && !allow_account_refund) {
    // The floor cannot exceed the return itself: with 50.00 left and a return of 30.00, it is
    // 30.00 and all of it must go to the account.
    const Decimal floor = std::min(left, total);
    if (amount < floor) {
      return std::unexpected(invalid(fmt::format(
          "Credit to account is less than the part of this invoice still on the customer's account ({}): that part "
          "cannot go back in cash",
          floor.to_fixed_string(precision))));
    }
  }
  // This check also holds when the floor is lifted: an explicit zero on a sale known to be on
  // account needs the server's confirmation. Zero has to be settled before the checks below, which
  // apply to a real credit.
  if (amount.is_zero()) {
    if (known && on_account > 0 && !original.server_confirmed) {
      return std::unexpected(
          invalid("A return of a sale on account is credited to the account until the server confirms what is owed"));
    }
    return ReturnCreditSplit{};
  }
  if (known && on_account == 0) {
    return std::unexpected(invalid("This invoice was paid in full: nothing of it is on the customer's account"));
  }
  if (!original.customer_erp_name && !original.customer_local_id) {
    return std::unexpected(invalid("Crediting an account needs a named customer"));
  }
  // When the on-account part is unknown there is no such limit, and the total of the return is the
  // only cap.
  if (known && amount > left) {
    return std::unexpected(
        invalid(fmt::format("Credit to account is more than is left of this invoice on the customer's account ({})",
                            left.to_fixed_string(precision))));
  }
  return ReturnCreditSplit{.credited = amount, .over = Decimal(), .credited_by_default = false};
}

Result<PendingAccountReturns> pending_account_returns(Connection& connection, const ReturnRequest& request,
                                                      const std::optional<ServerInvoice>& kept) {
  TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
  PendingAccountReturns out;
  out.precision = held_currency_precision(bootstrap.profile.currency_precision);
  out.credit_extension = bootstrap.extension("credit") != nullptr;
  // Planning here applies the same line checks as create_return, so a request that could not be
  // recorded is refused before its figures are used.
  TRY_ASSIGN(const ReturnPlan plan, plan_return(connection, bootstrap, request, kept, false));
  const OriginalInvoice& original = plan.original;
  out.unknown = !original.on_account_minor.has_value();
  out.house = original.on_account_minor.value_or(0);
  out.on_account = out.house > 0;
  out.returned = original.already_credited_minor;
  out.erp_name = original.erp_name;
  // The taxes of a return are negative, so the absolute value gives the positive total that the
  // cap compares.
  TRY_ASSIGN(out.total, to_minor_units(plan.taxes.rounded_total.abs(), out.precision));
  // Sums the account credit of returns that are neither synced nor refused, which the server's
  // outstanding does not reflect yet. Both keys are matched because a return stores only one of
  // them, and the NULL tests switch off a key the original lacks. The sum always yields one row
  // and COALESCE makes it 0 when nothing matches, so reading the value is sound.
  TRY_ASSIGN(out.pending, sqlite_guarded([&] {
               return std::get<0>(connection
                                      .query_row<std::int64_t>(
                                          "SELECT COALESCE(SUM(on_account_minor), 0) FROM sales_invoice\n"
                                          "         WHERE is_return = 1 AND sync_state NOT IN ('synced', 'refused')\n"
                                          "           AND ((?1 IS NOT NULL AND (return_against_local_id = ?1 OR "
                                          "return_against_branch_id = ?1))\n"
                                          "             OR (?2 IS NOT NULL AND return_against_erp = ?2))",
                                          original.local_id, original.erp_name)
                                      .value());
             }));
  return out;
}

// With a total of 10000, 8000 on account, 3000 returned, 2000 pending and 6000 outstanding, open
// is 5000 and unseen is 4000, so 4000 is credited. Taking pending off keeps two returns made
// before a sync from using the same outstanding amount twice.
std::int64_t capped_account_credit(const PendingAccountReturns& pending, std::int64_t outstanding) {
  const std::int64_t open = std::max<std::int64_t>(pending.house - pending.returned, 0);
  const std::int64_t unseen = std::max<std::int64_t>(std::max<std::int64_t>(outstanding, 0) - pending.pending, 0);
  return std::max<std::int64_t>(std::min({pending.total, open, unseen}), 0);
}

// Settles device, user, profile, reason and refund mode first, so that a request failing on these
// never takes the write lock. Everything that depends on stored sales is then read and written in
// one transaction.
Result<InvoiceView> create_return(Connection& connection, const ReturnRequest& request, const Clock& clock) {
  TRY_ASSIGN(const DeviceProfile device, require_registered_device(connection));
  const std::string user = document_owner(device, request.acting_user);
  TRY_ASSIGN(const Bootstrap bootstrap, Bootstrap::load_required(connection));
  const std::uint32_t precision = held_currency_precision(bootstrap.profile.currency_precision);
  TRY_ASSIGN(std::optional<std::string> reason,
             clean_text(request.reason ? std::optional<std::string_view>(*request.reason) : std::nullopt,
                        kMaxReturnReasonChars, "Reason"));
  const std::string refund_mode(trim(request.refund_mode));
  const BootstrapPayment* method = find_payment_method(bootstrap.payment_methods, refund_mode);
  // The refund mode must be valid even when the whole return ends up on the account, because the
  // split is not known yet at this point.
  if (method == nullptr) {
    return std::unexpected(
        invalid(fmt::format("Mode of payment \"{}\" is not allowed on this POS Profile", refund_mode)));
  }
  if (request.lines.empty()) return std::unexpected(invalid("Select at least one line to return"));
  if (request.lines.size() > kMaxReturnLines) return std::unexpected(invalid("Too many return lines"));
  // One instant serves the shift check, the invoice, its event and the audit entry, so their times
  // cannot disagree.
  const Instant now = clock.now();
  const std::chrono::local_seconds local = local_wall_time(bootstrap.site_timezone, now);

  return sqlite_guarded([&]() -> Result<InvoiceView> {
    // The immediate kind takes the write lock before anything is read. Without it, another writer
    // could record a return between the plan and the insert, and both could give back the same
    // remaining quantity. Each refusal below leaves before the commit.
    Transaction transaction(connection, TransactionKind::immediate);
    TRY_ASSIGN(const ShiftRow shift, check_sale_shift(connection, user, request.shift_rule, device, bootstrap, now));
    TRY_ASSIGN(const ReturnPlan plan, plan_return(connection, bootstrap, request, request.server_invoice, false));
    const OriginalInvoice& original = plan.original;

    const Decimal total = plan.taxes.rounded_total.abs();
    TRY_ASSIGN(const ReturnCreditSplit split, split_return_credit(original, request.credit_to_account, total, precision,
                                                                  request.allow_account_refund));
    // The refund is whatever is not credited, so the two parts add up to the total. For 100.00
    // with 50.00 credited, paid_amount becomes -50.00 while on_account holds a positive 50.00.
    TRY_ASSIGN(const Decimal refunded, amount_in_range(total.sub(split.credited)));

    const InvoiceTaxes& taxes = plan.taxes;
    NewSalesInvoice invoice = invoice_head(bootstrap, precision, taxes, local, now);
    invoice.is_return = true;
    invoice.customer = original.customer_erp_name;
    invoice.customer_local_id = original.customer_local_id;
    invoice.customer_name = original.customer_name;
    invoice.customer_tax_id = original.customer_tax_id;
    invoice.taxes_and_charges = plan.tax_template.name;
    invoice.paid_amount = refunded.negated();
    invoice.cashier = user;
    invoice.remarks = std::move(reason);
    invoice.shift_local_id = shift.local_id;
    invoice.on_account = split.credited;
    TRY_ASSIGN(invoice.offline_number, next_offline_number(connection, device));
    set_against(invoice, original);
    invoice.items = return_items(plan, bootstrap.profile.warehouse);
    TRY_ASSIGN(invoice.taxes, invoice_tax_rows(plan.tax_template.rows, plan.taxes.row_totals));
    // A return credited in full gets no payment row, so its refund mode does not appear on the
    // invoice.
    if (!refunded.is_zero()) {
      invoice.payments.push_back({.mode_of_payment = refund_mode,
                                  .payment_type = method->type,
                                  .amount = refunded.negated(),
                                  .tendered = refunded.negated()});
    }

    // The invoice, its outbox event and its audit entry share the transaction, so a return cannot
    // be stored without the event that sends it on.
    TRY(insert_sales_invoice(connection, invoice, now));
    const std::string payload_json =
        invoice_payload_json(invoice, original.customer_local_only_id, std::nullopt, request.approval);
    TRY_ASSIGN(const std::string event_id,
               queue_invoice_event(connection, device, bootstrap, invoice, payload_json, original.pending_event, now));

    JsonValue detail = JsonValue::object();
    detail.set("against", json_or_null(invoice.return_against_display));
    detail.set("credited_by_default", split.credited_by_default);
    detail.set("credited_to_account", split.credited.to_fixed_string(precision));
    // The excess credit is written to the audit entry so that a default credit larger than the
    // remaining debt can be traced; the invoice itself holds only the credited amount.
    detail.set("customer_credit_over_on_account", split.over.to_fixed_string(precision));
    detail.set("event_id", event_id);
    detail.set("offline_number", invoice.offline_number);
    detail.set("refunded", refunded.to_fixed_string(precision));
    detail.set("total", invoice.rounded_total.to_fixed_string(precision));
    TRY(insert_audit_event(connection, "return_submitted", kSalesInvoiceDocType, invoice.local_id, detail, user, now));

    // The answer is read before the commit: once the return is recorded, no
    // error may invite a second refund.
    TRY_ASSIGN(std::optional<InvoiceView> view, load_invoice_view(connection, invoice.local_id));
    if (!view) return std::unexpected(CoreError::not_found("Invoice not found"));
    transaction.commit();
    return std::move(*view);
  });
}

}  // namespace pos
