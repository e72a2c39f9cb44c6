/*
 * Builds the sales report of one shift, kind "X" while it is open and "Z" once closed, from its
 * invoices, audit rows and summary. day_report_task loads the cached profile and hands it to
 * build_day_report, which reads the invoices once; an invoice's index in that list, its place,
 * then finds its order, payments and taxes. One pass over the invoices fills the bill list and the
 * tallies, and a fold over their lines completes the totals before those are written to the view.
 * Amounts are summed as decimals or minor units and become text at the report's precision only
 * when a row or field is filled. A failed database read ends the report with its error.
 */
#include "restaurant-core/src/day/day_report.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/pricing/tax_template.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "restaurant-core/src/day/business_day.hpp"
#include "restaurant-core/src/day/day_close_queries.hpp"
#include "restaurant-core/src/day/expense_report.hpp"
#include "restaurant-core/src/day/provider_sales.hpp"
#include "restaurant-core/src/day/report_rows.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/local_time.hpp"
#include "restaurant-core/src/records/reports/day_close_helpers.hpp"
#include "restaurant-core/src/records/value_helpers.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

// Digits only, exactly `width` of them.
std::optional<unsigned> fixed_digits(std::string_view text, std::size_t width) {
  if (text.size() != width) return std::nullopt;
  // The callers here pass widths of at most four, so the value cannot overflow.
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// Reads the first ten characters and ignores what follows, so a date with a time behind it is
// accepted; report_date is the strict form. The length check has to come first, as the dashes are
// then read by index.
std::optional<year_month_day> read_date(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  text = text.substr(0, 10);
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = fixed_digits(text.substr(0, 4), 4);
  const auto m = fixed_digits(text.substr(5, 2), 2);
  const auto d = fixed_digits(text.substr(8, 2), 2);
  if (!y || !m || !d) return std::nullopt;
  const year_month_day date{year{static_cast<int>(*y)}, month{*m}, day{*d}};
  // Digits in the right places can still name no day, such as 30 February; ok() turns those away.
  if (!date.ok()) return std::nullopt;
  return date;
}

// "H:M" or "H:M:S", one or two digits each, in range.
std::optional<std::uint32_t> read_time_of_day(std::string_view text, bool with_seconds) {
  std::uint32_t parts[3] = {0, 0, 0};
  const std::size_t wanted = with_seconds ? 3 : 2;
  std::size_t count = 0;
  // Takes one piece per round up to its colon. "9:05" with two wanted gives 9, then 5 with no
  // colon left, and ends as 9 * 3600 + 5 * 60 = 32700. With three wanted the same text stops at
  // two pieces and gives none, which is why posting_business_date tries both forms.
  while (count < wanted) {
    const std::size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    if (piece.empty() || piece.size() > 2) return std::nullopt;
    const auto value = fixed_digits(piece, piece.size());
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (colon == std::string_view::npos) {
      text = {};
      break;
    }
    text.remove_prefix(colon + 1);
    if (count == wanted) return std::nullopt;  // a piece too many
  }
  if (count != wanted || !text.empty()) return std::nullopt;
  // Second 60 passes, so 23:59:60 gives 86400, the next midnight once added to the date.
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return std::nullopt;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::string local_time_text(std::string_view stored, const pos::Bootstrap& profile) {
  return format_time_text(stored, &profile);
}

// One bill of the shift. Its amounts are scaled by the bill's own precision, which can differ from
// the profile's precision that the report prints with.
struct InvoiceRow {
  std::string local_id;
  bool is_return = false;
  std::string posting_date;
  std::string posting_time;
  pos::Decimal net_total;
  pos::Decimal total_taxes;
  pos::Decimal rounding;
  pos::Decimal rounded_total;
  pos::Decimal bill_discount;
  std::uint32_t precision = 0;
  std::string offline_number;
  std::optional<std::string> return_against;
};

// The order of these rows matters beyond the bill list: build_day_report numbers the invoices by
// it, and modes and taxes appear in the order they are first met here. The filter and the order
// come from kShiftInvoices, which the order, payment, tax and line reads are given too.
Result<std::vector<InvoiceRow>> read_invoices(pos::Connection& db, std::string_view shift_local_id) {
  return store_guarded([&] {
    auto statement = db.prepare(
        fmt::format("SELECT i.local_id, i.is_return, i.posting_date, i.posting_time, i.net_total_minor, "
                    "i.total_taxes_minor, i.rounding_adjustment_minor, i.rounded_total_minor, i.bill_discount_minor, "
                    "i.currency_precision, i.offline_number, i.return_against_local_id FROM sales_invoice i {} "
                    "ORDER BY {}",
                    kShiftInvoices.where, kShiftInvoices.order));
    statement.bind(shift_local_id);
    std::vector<InvoiceRow> rows;
    while (statement.step()) {
      const pos::Row row = statement.row();
      // Clamped while still signed, since a negative value cast to unsigned would become huge: -1
      // becomes 0 and 9 becomes 6. The row's five amounts are all scaled by this value.
      const auto precision = static_cast<std::uint32_t>(std::clamp<std::int64_t>(row.get<std::int64_t>(9), 0, 6));
      rows.push_back(InvoiceRow{
          .local_id = row.get<std::string>(0),
          .is_return = row.get<std::int64_t>(1) != 0,
          .posting_date = row.get<std::string>(2),
          .posting_time = row.get<std::string>(3),
          .net_total = minor_amount(row.get<std::int64_t>(4), precision),
          .total_taxes = minor_amount(row.get<std::int64_t>(5), precision),
          .rounding = minor_amount(row.get<std::int64_t>(6), precision),
          .rounded_total = minor_amount(row.get<std::int64_t>(7), precision),
          .bill_discount = minor_amount(row.get<std::int64_t>(8), precision),
          .precision = precision,
          .offline_number = row.get<std::string>(10),
          .return_against = row.get<std::optional<std::string>>(11),
      });
    }
    return rows;
  });
}

// What belongs to each invoice, reached by its place in the invoice list. It is only meaningful
// together with the list and the places it was read with.
struct ShiftRows {
  LinkedOrders orders;
  InvoiceRows<LabelledMinor> payments;
  InvoiceRows<LabelledMinor> taxes;
};

Result<ShiftRows> read_shift_rows(pos::Connection& db, std::string_view shift_local_id,
                                  const std::vector<InvoiceRow>& invoices, const InvoicePlaces& places) {
  ShiftRows out;
  // The callback below returns a reference, so the empty value needs a name that lives as long as
  // the read; a temporary would leave the reference dangling.
  const std::optional<std::string> no_sale;
  TRY_ASSIGN(out.orders, read_linked_orders(
                             db, kShiftInvoices, places,
                             [&](std::size_t place) -> const std::optional<std::string>& {
                               // Only a return hands over the id of the bill it was made against;
                               // for a sale the answer is none, whatever its column holds.
                               return invoices[place].is_return ? invoices[place].return_against : no_sale;
                             },
                             shift_local_id));
  TRY_ASSIGN(out.payments, read_invoice_rows<LabelledMinor>(db, kPaymentRows, kShiftInvoices, places, labelled_minor,
                                                            shift_local_id));
  TRY_ASSIGN(out.taxes,
             read_invoice_rows<LabelledMinor>(db, kTaxRows, kShiftInvoices, places, labelled_minor, shift_local_id));
  return out;
}

// Each mode once, where it was first used.
std::vector<std::string> invoice_modes(std::span<const LabelledMinor> rows) {
  std::vector<std::string> modes;
  for (const LabelledMinor& row : rows) {
    if (std::ranges::find(modes, row.label) == modes.end()) modes.push_back(row.label);
  }
  return modes;
}

// Sales of one channel. A platform, when there is one, identifies the channel; the order type does
// so only without a platform. Returns are not tallied here.
struct ChannelTally {
  std::string order_type;
  std::optional<std::string> platform;
  std::uint32_t bills = 0;
  pos::Decimal amount;
};

// The two fields cover different bills: total takes in sales and returns, while bills counts sales
// alone.
struct DayTally {
  std::uint32_t bills = 0;
  pos::Decimal total;
};

// The "item" text of one settings section; none when the settings are not an object or lack the
// section.
std::optional<std::string> text_at(const pos::JsonValue& settings, std::string_view section) {
  if (!settings.is_object()) return std::nullopt;
  const pos::JsonValue* object = settings.find(section);
  if (object == nullptr) return std::nullopt;
  return json_key_text(*object, "item");
}

// Shown unless switched off plainly: an absent key, a text, a null or a fraction all leave the
// item list on, and a boolean is taken as it is.
bool item_sales_shown(const pos::JsonValue& settings) {
  if (!settings.is_object()) return true;
  const pos::JsonValue* value = settings.find("day_close_item_sales");
  if (value == nullptr) return true;
  if (value->is_bool()) return value->as_bool();
  if (!value->is_number() || !value->is_integer()) return true;
  // Only an integer 0 turns it off.
  return value->as_int64() != std::optional<std::int64_t>(0);
}

// Maps a table's record name to its trimmed label. Tables with a blank label are left out, so
// order_label falls back to the record name for them. If a name occurs twice, the later labelled
// record wins.
Result<std::map<std::string, std::string, std::less<>>> table_labels(pos::Connection& db) {
  TRY_ASSIGN(const auto records, load_master_records(db, "restaurant_table"));
  std::map<std::string, std::string, std::less<>> labels;
  for (const pos::JsonValue& record : records) {
    const auto name = json_key_text(record, "name");
    const auto label = json_key_text(record, "table_label");
    if (!name || !label) continue;
    const std::string_view trimmed = pos::trim(*label);
    if (!trimmed.empty()) labels.insert_or_assign(*name, std::string(trimmed));
  }
  return labels;
}

// The label kept on the order comes first, so it holds even when the table's master record now
// says something else. Next is the table's label, or its bare name when it has none, and last the
// external order id, which may itself be none.
std::optional<std::string> order_label(const ReportOrder& order,
                                       const std::map<std::string, std::string, std::less<>>& labels) {
  if (order.table_order_label) return order.table_order_label;
  if (order.table) {
    const auto found = labels.find(*order.table);
    return found != labels.end() ? found->second : *order.table;
  }
  return order.external_order_id;
}

// Cuts the time to its first five characters, so 18:20:33 is listed as 18:20; a shorter time is
// taken whole.
std::string bill_time(const InvoiceRow& invoice) {
  return invoice.posting_date + " " +
         invoice.posting_time.substr(0, std::min<std::size_t>(5, invoice.posting_time.size()));
}

// Adds a sale to its channel or opens a new one. A bill without an order falls under the empty
// order type with no platform.
void tally_channel(std::vector<ChannelTally>& tallies, const std::optional<ReportOrder>& order,
                   const pos::Decimal& total) {
  std::string order_type = order ? order->order_type : std::string();
  std::optional<std::string> platform =
      order ? channel_platform_label(order->source_platform, order->source) : std::nullopt;
  const auto found = std::ranges::find_if(tallies, [&](const ChannelTally& entry) {
    // With a platform on both sides the order type is not compared: a delivery and a pickup from
    // the same platform share one entry, which keeps the order type of the first. An entry with a
    // platform never matches a bill without one.
    if (entry.platform && platform) return *entry.platform == *platform;
    return !entry.platform && !platform && entry.order_type == order_type;
  });
  if (found != tallies.end()) {
    ++found->bills;
    add_to(found->amount, total);
    return;
  }
  tallies.push_back(
      ChannelTally{.order_type = std::move(order_type), .platform = std::move(platform), .bills = 1, .amount = total});
}

// Each tax description once, where it was first charged.
struct TaxSum {
  std::string description;
  MinorSum amount;
};

// Called for returns as well as sales, so the sums cover every bill of the shift.
void tally_taxes(std::span<const LabelledMinor> rows, const InvoiceRow& invoice, std::vector<TaxSum>& taxes) {
  for (const auto& [description, minor] : rows) {
    auto found = std::ranges::find(taxes, description, &TaxSum::description);
    // insert gives back an iterator to the new element. The old one must not be used after it, as
    // the vector may have moved its storage.
    if (found == taxes.end()) found = taxes.insert(taxes.end(), TaxSum{.description = description, .amount = {}});
    // The minor amount goes in with the precision of its own bill, because 1000 means 10.00 at two
    // digits but 1.000 at three.
    found->amount.add(minor, invoice.precision);
  }
}

// Sorts pointers into the item map rather than copies, so the map must stay unchanged until the
// rows are built. Highest amount comes first, then highest quantity, and the item code settles
// what is left, so equal figures print in the same order each time.
std::vector<ReportItemRow> item_sales_rows(const ItemSales& items, std::uint32_t precision) {
  std::vector<std::pair<const std::string*, const ItemSale*>> sorted;
  sorted.reserve(items.size());
  for (const auto& [code, tally] : items) sorted.emplace_back(&code, &tally);
  std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) {
    if (a.second->amount != b.second->amount) return a.second->amount > b.second->amount;
    if (a.second->qty != b.second->qty) return a.second->qty > b.second->qty;
    return *a.first < *b.first;
  });
  std::vector<ReportItemRow> rows;
  rows.reserve(sorted.size());
  for (const auto& [code, tally] : sorted) {
    // A zero quantity is written as a plain "0" without asking the decimal for its own form.
    rows.push_back(ReportItemRow{.key = *code,
                                 .name = tally->name,
                                 .name_ar = tally->name_ar,
                                 .qty = tally->qty.is_zero() ? "0" : tally->qty.to_normalized_string(),
                                 .amount = money_text(tally->amount, precision)});
  }
  return rows;
}

// Takes the tallies by value because their texts are moved into the rows. Highest amount comes
// first, then the order type; the stable sort keeps channels equal in both in the order they were
// first met.
std::vector<ChannelRow> channel_sales_rows(std::vector<ChannelTally> tallies, std::uint32_t precision) {
  std::ranges::stable_sort(tallies, [](const ChannelTally& a, const ChannelTally& b) {
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.order_type < b.order_type;
  });
  std::vector<ChannelRow> rows;
  rows.reserve(tallies.size());
  for (ChannelTally& tally : tallies) {
    rows.push_back(ChannelRow{.order_type = std::move(tally.order_type),
                              .platform = std::move(tally.platform),
                              .bills = tally.bills,
                              .amount = money_text(tally.amount, precision)});
  }
  return rows;
}

// Works on its own copy, so the shift's list keeps the mode. Without a mode the amounts come back
// unchanged.
std::vector<pos::ShiftAmount> without_mode(std::vector<pos::ShiftAmount> amounts,
                                           const std::optional<std::string>& mode) {
  if (mode) std::erase_if(amounts, [&](const pos::ShiftAmount& entry) { return entry.mode_of_payment == *mode; });
  return amounts;
}

// Keeps none apart from an empty list: none stays none, while a list that held only the removed
// mode becomes empty.
std::optional<std::vector<pos::ShiftAmount>> optional_without_mode(
    const std::optional<std::vector<pos::ShiftAmount>>& amounts, const std::optional<std::string>& mode) {
  if (!amounts) return std::nullopt;
  return without_mode(*amounts, mode);
}

// What was voided during the shift and how often a hold or check was overridden. lines adds up the
// line counts inside the events, so it can be higher than the number of events.
struct VoidFigures {
  std::uint32_t lines = 0;
  pos::Decimal qty;
  pos::Decimal amount;
  std::vector<OverrideCount> overrides;
};

// While the shift is open its window has no end.
struct AuditWindow {
  // Both ends are views into the shift's own texts, so the shift has to outlive the window.
  std::string_view from;
  std::optional<std::string_view> to;
};

Result<std::uint32_t> count_events(pos::Connection& db, std::string_view type, const AuditWindow& window) {
  TRY_ASSIGN(const auto events, audit_events_between(db, type, window.from, window.to));
  return static_cast<std::uint32_t>(events.size());
}

// Picks the events by time alone, as audit_events_between takes no shift id: whatever was recorded
// between opening and closing counts. One unreadable event does not stop the report.
Result<VoidFigures> void_figures(pos::Connection& db, const pos::ShiftSummaryView& shift) {
  VoidFigures out;
  AuditWindow window{.from = shift.opened_at, .to = std::nullopt};
  // A shift marked closed but without a closing time keeps the open end, like a shift still
  // running.
  if (shift.closed && shift.closed_at) window.to = *shift.closed_at;
  TRY_ASSIGN(const auto voids, audit_events_between(db, "order_voided", window.from, window.to));
  std::uint32_t approvals = 0;
  for (const AuditEntry& event : voids) {
    // Without an object there is nothing to add, and such an event does not count as approved
    // either.
    if (!event.detail.is_object()) continue;
    // Two events with 3 lines and 1 line make 4 voided lines. A quantity or amount that is absent
    // or unreadable adds zero.
    out.lines += json_count(event.detail.find("lines"));
    add_to(out.qty, parse_decimal_or_zero(json_key_text(event.detail, "qty").value_or("0")));
    add_to(out.amount, parse_decimal_or_zero(json_key_text(event.detail, "amount").value_or("0")));
    const auto approver = json_key_text(event.detail, "approved_by");
    // Approvals are counted per event, so one approval over 3 lines counts once.
    if (approver && !approver->empty()) ++approvals;
  }
  out.overrides.push_back(OverrideCount{.kind = "void_approval", .count = approvals});
  // Left is the kind shown in the report, right the audit event type counted for it. A kind with
  // no events is still listed with 0, so the overrides always have the same four entries in the
  // same order.
  constexpr std::pair<std::string_view, std::string_view> kCounted[] = {
      {"hold_bill", "bill_hold_overridden"},
      {"payment_hold", "bill_hold_released"},
      {"charge_check", "charge_problem_dismissed"},
  };
  for (const auto& [kind, type] : kCounted) {
    TRY_ASSIGN(const std::uint32_t count, count_events(db, type, window));
    out.overrides.push_back(OverrideCount{.kind = std::string(kind), .count = count});
  }
  return out;
}

// Names the cash line by the modes that make it up. Cash modes in the shift's expected amounts
// come first, in that order, and two of them are joined as "Cash + Petty Cash". If there are none,
// the cash modes of the payments are used, sorted by name, and failing those the profile's cash
// mode name.
std::string cash_label(const pos::ShiftSummaryView& shift, std::span<const ModeDecimal> payments, const CashRule& rule,
                       std::span<const pos::BootstrapPayment> modes) {
  std::vector<std::string> names;
  for (const pos::ShiftAmount& entry : shift.expected) {
    if (rule.counts(entry.mode_of_payment)) names.push_back(entry.mode_of_payment);
  }
  if (names.empty()) {
    names = cash_mode_names(payments, rule);
    std::ranges::sort(names);
  }
  if (names.empty()) return pos::cash_mode_name(modes);
  return fmt::format("{}", fmt::join(names, " + "));
}

}  // namespace

// A lenient count: an absent value, one that is not a number, or one that does not fit gives 0.
// The upper bound is checked before the cast, so 4294967297 gives 0 and does not wrap round to 1.
std::uint32_t json_count(const pos::JsonValue* value) {
  if (value == nullptr || !value->is_number()) return 0;
  const auto count = value->as_uint64();
  return count && *count <= UINT32_MAX ? static_cast<std::uint32_t>(*count) : 0;
}

// Picks what the report needs out of the settings JSON once, so the per-bill and per-line work
// need not search it again. day_start is what the date functions below take as start_seconds.
ReportSettings report_settings(const pos::Bootstrap& profile) {
  const pos::JsonValue settings = restaurant_settings(profile);
  return ReportSettings{
      .day_start = business_day_start(settings),
      .service_charge_item = text_at(settings, "service_charge"),
      .tips_item = text_at(settings, "tips"),
      .item_sales_shown = item_sales_shown(settings),
      .provider_mode = service_provider_mode(settings),
  };
}

// 12345 at precision 2 is 123.45. A conversion that fails gives a default Decimal instead of an
// error, so callers get no sign of it.
pos::Decimal minor_amount(std::int64_t minor, std::uint32_t precision) {
  return pos::Decimal::from_minor_units(minor, precision).value_or(pos::Decimal());
}

// The gap between list price and charged amount, for sale lines with a discount percentage only. A
// list price of 10.00 at 10 percent off, quantity 3, charged 27.00, gives 30.00 - 27.00 = 3.00. A
// lower rate without a percentage is a price, not a discount, and gives zero.
pos::Decimal line_discount(const LineFigures& line) {
  if (line.is_return) return {};
  if (parse_decimal_or_zero(line.discount_percentage).is_zero() || line.list_minor <= line.rate_minor) return {};
  const pos::Decimal listed = minor_amount(line.list_minor, line.precision).mul(line.qty).value_or(pos::Decimal());
  const pos::Decimal gap = listed.sub(line.amount).value_or(pos::Decimal());
  // The charged amount can exceed quantity times list price even here; the result then stays at
  // zero and never goes negative.
  return gap > pos::Decimal() ? gap : pos::Decimal();
}

// Accepts the date alone: the length check refuses anything behind the ten characters, which
// read_date would ignore.
std::optional<year_month_day> report_date(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  return read_date(text);
}

// The order's own platform wins once trimmed; a blank one counts as absent. After that only the
// exact source "qr" makes a channel of its own, and none lets tally_channel group the bill by
// order type.
std::optional<std::string> channel_platform_label(const std::optional<std::string>& source_platform,
                                                  std::string_view source) {
  if (source_platform) {
    const std::string_view trimmed = pos::trim(*source_platform);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (source == "qr") return std::string("QR");
  return std::nullopt;
}

// Joins a bill's separate date and time to find the business date. None means that one of them
// could not be read; build_day_report then lists the bill with an empty business date and leaves
// it out of the day totals, though it still counts in the shift totals.
std::optional<year_month_day> posting_business_date(std::string_view posting_date, std::string_view posting_time,
                                                    std::uint32_t start_seconds) {
  const auto date = read_date(posting_date);
  if (!date) return std::nullopt;
  const std::string_view time = pos::trim(posting_time);
  // Anything from the first dot on is dropped, so 01:30:00.250 is read as 01:30:00, or 5400
  // seconds. Without a dot, find gives npos and the whole text is read.
  auto seconds = read_time_of_day(time.substr(0, time.find('.')), true);
  if (!seconds) seconds = read_time_of_day(time, false);
  if (!seconds) return std::nullopt;
  return business_date_from_local(local_days{*date} + std::chrono::seconds{*seconds}, start_seconds);
}

// For stored instants such as a shift's opening and closing, where posting_business_date takes the
// local date and time written on a bill.
std::optional<year_month_day> instant_business_date(const pos::Bootstrap& profile, std::string_view stored,
                                                    std::uint32_t start_seconds) {
  return business_date_of_text(profile, stored, start_seconds);
}

// All reads use the caller's connection and the view is filled only from them, the shift, the
// profile and the clock. The order of the steps matters: the invoice pass and the line fold must
// both be over before totals is read, and the provider rows must exist before they are summed.
Result<SalesReportView> build_day_report(pos::Connection& db, const pos::Bootstrap& profile,
                                         const pos::ShiftSummaryView& shift, const DayReportDevice& device,
                                         const pos::Clock& clock) {
  // The precision for printed amounts, clamped before the cast. Bills are still added up at their
  // own precision.
  const auto precision = static_cast<std::uint32_t>(std::clamp<std::int64_t>(profile.profile.currency_precision, 0, 6));
  const ReportSettings settings = report_settings(profile);
  TRY_ASSIGN(const auto labels, table_labels(db));
  TRY_ASSIGN(const std::vector<InvoiceRow> invoices, read_invoices(db, shift.local_id));
  // These views point into the strings of invoices, which is const and outlives places. A place is
  // an index into both lists.
  std::vector<std::string_view> ids;
  ids.reserve(invoices.size());
  for (const InvoiceRow& invoice : invoices) ids.emplace_back(invoice.local_id);
  const InvoicePlaces places(ids);
  TRY_ASSIGN(const ShiftRows rows, read_shift_rows(db, shift.local_id, invoices, places));
  // Remembers each platform's label, so the database is asked once per platform and not once per
  // bill.
  std::map<std::string, std::string, std::less<>> provider_labels;

  SalesReportView view;
  SalesDayTotals totals;
  std::vector<TaxSum> taxes;
  std::vector<ChannelTally> channels;
  std::vector<ProviderSalesTally> providers;
  // Kept sorted by date, as the report's date range is later taken from its first and last entry.
  std::map<year_month_day, DayTally> days;
  // The amount of each mode over the shift's bills, returns included, in the
  // order the modes were first used: the shift's sales totals, summed from
  // the payment rows the bill list reads anyway.
  pos::PerModeAmounts collected;
  view.bill_list.reserve(invoices.size());
  std::optional<year_month_day> last_date;  // bills mostly follow each other on one date
  std::string last_date_text;
  for (std::size_t place = 0; place < invoices.size(); ++place) {
    const InvoiceRow& invoice = invoices[place];
    const std::optional<ReportOrder>& order = rows.orders.orders[place];
    // Returns are kept out of the channels, so channel amounts are sales before refunds.
    if (!invoice.is_return) tally_channel(channels, order, invoice.rounded_total);
    const std::span<const LabelledMinor> payment_rows = rows.payments.of(place);
    for (const LabelledMinor& payment : payment_rows) {
      // Unlike most sums in this report, a failure here ends the report instead of being passed
      // over.
      const auto added = collected.add(payment.label, minor_amount(payment.minor, invoice.precision));
      if (!added) return std::unexpected(RestaurantError::from_core(added.error()));
    }
    std::vector<std::string> modes = invoice_modes(payment_rows);
    // Tested against the stored mode names, so it has to come before the rename. The rename
    // changes only the bill list: collected keeps the stored name, by which the payments step
    // below leaves the provider's mode out.
    if (settings.provider_mode && std::ranges::find(modes, *settings.provider_mode) != modes.end()) {
      // A bill without an order goes under the empty platform and is identified by its own local
      // id in place of the order's.
      const std::string platform = order ? order->source_platform.value_or("") : std::string();
      tally_provider_sale(providers, platform, invoice.is_return, invoice.rounded_total, invoice.net_total,
                          order ? order->local_id : invoice.local_id);
      auto label = provider_labels.find(platform);
      if (label == provider_labels.end()) {
        TRY_ASSIGN(std::string found, provider_label(db, platform));
        label = provider_labels.emplace(platform, std::move(found)).first;
      }
      modes = rename_mode(std::move(modes), *settings.provider_mode, label->second);
    }
    const auto business_date = posting_business_date(invoice.posting_date, invoice.posting_time, settings.day_start);
    // last_date and last_date_text change together, so the text is formatted again only when the
    // date differs from the last readable one. A bill without a readable date leaves both alone
    // and shows an empty text.
    if (business_date && business_date != last_date) {
      last_date = business_date;
      last_date_text = date_text(*business_date);
    }
    view.bill_list.push_back(BillListRow{
        .invoice_local_id = invoice.local_id,
        .receipt_no = invoice.offline_number,
        .at = bill_time(invoice),
        .business_date = business_date ? last_date_text : std::string(),
        .order = order ? order_label(*order, labels) : std::nullopt,
        .order_type = order ? std::optional<std::string>(order->order_type) : std::nullopt,
        .total = money_text(invoice.rounded_total, precision),
        .is_return = invoice.is_return,
        .modes = std::move(modes),
    });
    add_bill(totals, {.is_return = invoice.is_return,
                      .total = invoice.rounded_total,
                      .bill_discount = invoice.bill_discount,
                      .net_total = invoice.net_total,
                      .total_taxes = invoice.total_taxes,
                      .rounding = invoice.rounding});
    if (business_date) {
      DayTally& day = days[*business_date];
      add_to(day.total, invoice.rounded_total);
      if (!invoice.is_return) ++day.bills;
    }
    tally_taxes(rows.taxes.of(place), invoice, taxes);
  }

  // Every line of the shift's bills.
  LineSums lines;
  // All places share the one LineSums, as the report needs the lines summed over the whole shift
  // and not per bill; the items come back separately.
  TRY_ASSIGN(const ItemSales items, fold_invoice_lines(
                                        db, kShiftInvoices, places, settings,
                                        [&](std::size_t place) {
                                          return LineBill{.precision = invoices[place].precision,
                                                          .is_return = invoices[place].is_return};
                                        },
                                        [&](std::size_t) -> LineSums& { return lines; }, shift.local_id));
  // totals is complete only from here on.
  TRY(add_lines(totals, lines));

  // Payments and cash.
  const CashRule rule{
      .modes = profile.payment_methods,
      .left_out = settings.provider_mode ? std::optional<std::string_view>(*settings.provider_mode) : std::nullopt};
  // left_out above is a view into settings, which lives to the end of the function, so the rule
  // can be used down to the return.
  std::vector<ModeDecimal> payments;
  for (const auto& [mode, amount] : collected.entries()) {
    // What was paid through the provider mode is reported under provider sales, so it does not
    // appear among the shift's own payments.
    if (settings.provider_mode && mode == *settings.provider_mode) continue;
    payments.push_back(ModeDecimal{.mode = mode, .amount = amount});
    view.payments.push_back(LabelledAmount{.label = mode, .amount = money_text(amount, precision)});
  }
  // Cash taken is summed from the bills' payment rows, while expected and paid-out cash come from
  // the shift's own lists. One rule decides for all three which modes are cash.
  const pos::Decimal cash_payments = cash_total(payments, rule);
  const pos::Decimal expected_cash = cash_total_of_texts(shift.expected, rule);
  const pos::Decimal paid_out = cash_total_of_texts(shift.paid_out, rule);

  TRY_ASSIGN(ExpenseReportSection expenses,
             expense_report_section(db, profile.payment_methods, shift.local_id, precision));
  view.expenses = std::move(expenses.rows);
  view.expenses_total = money_text(expenses.total, precision);
  for (auto& [mode, amount] : expenses.by_mode) {
    view.expenses_by_mode.push_back(LabelledAmount{.label = std::move(mode), .amount = std::move(amount)});
  }
  view.cash_label = cash_label(shift, payments, rule, profile.payment_methods);

  TRY_ASSIGN(const ReturnRefunds refunds, account_return_refunds(db, shift.local_id, precision, rule));
  const std::optional<OnAccountSection> on_account = on_account_section(shift, precision, rule, refunds);
  // Both start from the cash payments and then part. With 500 in cash payments, 40 refunded on
  // account returns, 100 cash received on account and 30 paid out, cash sales are 500 + 40 = 540
  // and net cash is 500 + 100 - 30 = 570.
  pos::Decimal cash_sales = cash_payments;
  pos::Decimal net_cash = cash_payments;
  if (on_account) {
    add_to(cash_sales, refunds.refunded.abs());
    add_to(net_cash, parse_decimal_or_zero(on_account->cash_received));
    CreditSummary credit{.sold_count = on_account->sales_count,
                         .sold = on_account->sales_amount,
                         .collected_count = on_account->received_count,
                         .collected = {},
                         .collected_cash = on_account->cash_received,
                         .cancelled_count = on_account->returns_count,
                         .cancelled_to_account = on_account->returned_amount,
                         .refunded_cash = on_account->refunded};
    for (const auto& [mode, amount] : on_account->received) {
      credit.collected.push_back(LabelledAmount{.label = mode, .amount = amount});
    }
    view.credit = std::move(credit);
  }
  // If the subtraction fails, net cash keeps its value from before the payouts.
  net_cash = net_cash.sub(paid_out).value_or(net_cash);

  TRY_ASSIGN(const VoidFigures voids, void_figures(db, shift));

  // Business dates.
  const pos::Instant now = clock.now();
  const year_month_day today = local_date_time(profile, now, settings.day_start);
  // An opening time that cannot be read falls back to today's business date, and so does a closing
  // time below.
  const year_month_day opened = instant_business_date(profile, shift.opened_at, settings.day_start).value_or(today);
  year_month_day closing = today;
  if (shift.closed && shift.closed_at) {
    closing = instant_business_date(profile, *shift.closed_at, settings.day_start).value_or(today);
  }
  // Narrows the shift's dates to those that have bills: open from the 4th to the 6th with bills
  // only on the 5th prints the 5th for both ends. Bills dated outside the shift do not widen the
  // range. If the shift covers only the 5th and its bills only the 4th, from is the 5th and to the
  // 4th, and the next line lifts to up to the 5th.
  year_month_day from = days.empty() ? opened : std::max(opened, days.begin()->first);
  year_month_day to = days.empty() ? closing : std::min(closing, days.rbegin()->first);
  if (to < from) to = from;
  for (const auto& [date, day] : days) {
    view.business_days.push_back(
        BusinessDayTotal{.date = date_text(date), .bills = day.bills, .total = money_text(day.total, precision)});
  }

  TRY_ASSIGN(view.provider_sales, provider_sales_rows(std::move(providers), db, precision));
  const BillTotals provider_totals = bill_totals(view.provider_sales);

  TRY_ASSIGN(const std::optional<pos::JsonValue> closed_detail,
             latest_shift_audit_detail(db, "day_closed", shift.local_id));
  // Without a day_closed row, or with an unreadable one, this is a default JsonValue;
  // carried_orders is then left as the view has it, and the report goes on.
  const pos::JsonValue detail = closed_detail.value_or(pos::JsonValue());
  TRY_ASSIGN(view.closed_by, user_display_name(db, json_key_text(detail, "closed_by")));
  TRY_ASSIGN(view.approved_by, user_display_name(db, json_key_text(detail, "approved_by")));
  if (detail.is_object()) view.carried_orders = json_count(detail.find("carried_orders"));
  view.carried_amount = json_key_text(detail, "carried_amount").value_or("0");

  TRY_ASSIGN(const std::optional<std::string> opened_by, user_display_name(db, shift.cashier));

  view.kind = shift.closed ? "Z" : "X";
  view.shift_local_id = shift.local_id;
  view.shift_number = shift.shift_number;
  view.business_date_from = date_text(from);
  view.business_date_to = date_text(to);
  view.business_day_start = format_hh_mm(settings.day_start);
  view.opened_at = local_time_text(shift.opened_at, profile);
  if (shift.closed && shift.closed_at) view.closed_at = local_time_text(*shift.closed_at, profile);
  view.printed_at = *format_local_time(now, &profile);
  view.profile_name = profile.profile.name;
  view.device_name = device.name;
  view.device_short = device.short_name;
  view.opened_by = opened_by.value_or("");
  view.currency = profile.profile.currency;
  view.precision = precision;
  // Either is enough: a profile without tax rows still gets a taxed report when its bills carry
  // tax, and a taxed profile gets one even before the first bill.
  view.taxed = !pos::tax_template_or_default(profile, std::nullopt).rows.empty() || !totals.tax_total.is_zero();
  view.bills = totals.bills;
  view.gross = money_text(totals.gross, precision);
  view.discounts = money_text(totals.discounts, precision);
  view.service_charge = money_text(totals.service_charge, precision);
  view.tips = money_text(totals.tips, precision);
  view.net_sales = money_text(totals.net_sales, precision);
  for (const TaxSum& tax : taxes) {
    // Taxes were added up per description across bills of possibly different precision; a sum that
    // cannot be given as one decimal ends the report.
    TRY_ASSIGN(const pos::Decimal amount, tax.amount.value());
    view.tax_rows.push_back(LabelledAmount{.label = tax.description, .amount = money_text(amount, precision)});
  }
  view.tax_total = money_text(totals.tax_total, precision);
  view.rounding = money_text(totals.rounding, precision);
  view.sales_total = money_text(totals.sales_total, precision);
  view.refunds_count = totals.refunds_count;
  view.refunds_total = money_text(totals.refunds_total, precision);
  // Sales and refunds are added as they stand. Should the addition fail, the sales total alone is
  // shown.
  view.net_total = money_text(totals.sales_total.add(totals.refunds_total).value_or(totals.sales_total), precision);
  view.provider_sales_bills = static_cast<std::uint32_t>(provider_totals.bills);
  view.provider_sales_total = money_text(provider_totals.amount, precision);
  view.voids_count = voids.lines;
  view.voids_qty = voids.qty.is_zero() ? "0" : voids.qty.to_normalized_string();
  view.voids_amount = money_text(voids.amount, precision);
  view.overrides = voids.overrides;
  // Moves the tallies out, so channels must not be read after this line.
  view.channels = channel_sales_rows(std::move(channels), precision);
  view.items = item_sales_rows(items, precision);
  view.item_sales_shown = settings.item_sales_shown;
  view.cash_mode = pos::cash_mode_name(profile.payment_methods);
  view.opening_float = shift.opening_float;
  // The provider's mode is taken out of expected, counted and difference alike, so the three lists
  // stay comparable with the payments above.
  view.expected = without_mode(shift.expected, settings.provider_mode);
  view.counted = optional_without_mode(shift.counted, settings.provider_mode);
  view.difference = optional_without_mode(shift.difference, settings.provider_mode);
  view.notes = shift.notes;
  view.expected_cash = money_text(expected_cash, precision);
  view.cash_sales = money_text(cash_sales, precision);
  view.cash_expenses = money_text(paid_out, precision);
  view.net_cash = money_text(net_cash, precision);
  return view;
}

// cached carries two answers: an error means the load failed and is passed on, while an empty
// value means no profile has been stored yet and becomes not_configured. Only after both checks is
// the double dereference valid.
Result<SalesReportView> day_report_task(pos::Connection& db, const pos::ShiftSummaryView& shift,
                                        const DayReportDevice& device, const pos::Clock& clock) {
  auto cached = pos::Bootstrap::load_cached(db);
  if (!cached) return std::unexpected(RestaurantError::from_core(cached.error()));
  if (!*cached) return std::unexpected(RestaurantError(ErrorCode::not_configured, std::string(kNoOutletMessage)));
  return build_day_report(db, **cached, shift, device, clock);
}

}  // namespace restaurant
