/*
 * Merges two sources of a customer's credit bills: open bills fetched from the back office and
 * sales stored in the local database. credit_bills passes the user check and the House Account
 * guard, fetches the open bills, then runs list_credit_bills inside a database task. There each
 * fetched bill is paired with a local row where one fits, and the pairing flags that row; a second
 * loop adds the rows left unflagged. The local row decides whether a bill was returned, while the
 * fetched bill supplies what is still owed.
 */
#include "restaurant-core/src/service/credit/credit_bills.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <tuple>
#include <utility>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "restaurant-core/src/service/credit/credit_account.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"

namespace restaurant {

namespace {

// A sale counts as returned when a return points at it by local id or ERP name. Returns refused at
// sync are left out, so a sale whose sole return was refused is still listed as not cancelled.
// Dates compare as text, which works because year-month-day text sorts in date order.
constexpr std::string_view kLocalCreditBillsSql =
    "SELECT s.local_id, s.erp_name, s.offline_number, s.posting_date, s.rounded_total_minor, s.on_account_minor, "
    "s.pos_profile, EXISTS (SELECT 1 FROM sales_invoice r WHERE r.is_return = 1 AND r.sync_state != 'refused' "
    "AND (r.return_against_local_id = s.local_id "
    "OR (s.erp_name IS NOT NULL AND r.return_against_erp = s.erp_name))) "
    "FROM sales_invoice s WHERE s.is_return = 0 AND s.on_account_minor > 0 "
    "AND (s.customer_local_id = ?1 OR (?2 IS NOT NULL AND s.customer = ?2)) "
    "AND s.posting_date >= ?3 "
    "ORDER BY s.posting_date DESC, s.created_at DESC LIMIT 200";

// One result row of the query with named fields, plus `matched`, set once an open bill has claimed
// the row.
struct LocalBill {
  std::string local_id;
  std::optional<std::string> erp_name;
  std::string offline_number;
  std::string posting_date;
  std::int64_t total_minor = 0;
  std::int64_t on_account_minor = 0;
  std::string pos_profile;
  bool returned = false;
  bool matched = false;
};

constexpr std::int64_t kThirtyDaysSeconds = 2592000;

}  // namespace

// Counts back from midnight of the given day, so whole days land on midnight again: "2024-03-31"
// gives "2024-03-01".
std::string credit_bills_cut_off(std::string_view today) {
  const auto midnight = pos::parse_wall_time(today, "00:00:00");
  if (!midnight) return {};
  return pos::wall_date_text(*midnight - std::chrono::seconds(kThirtyDaysSeconds));
}

Result<std::vector<CreditBill>> list_credit_bills(pos::Connection& connection, std::string_view pos_profile,
                                                  std::string_view customer_key, const pos::OpenBillsView& open,
                                                  std::string_view cut_off, std::uint32_t precision) {
  const std::uint32_t places = pos::held_currency_precision(precision);
  // The key is resolved to a customer row first, because sales may carry either of its two ids and
  // the query needs both.
  TRY_ASSIGN(const std::optional<pos::CustomerRow> customer, from_core(pos::customer_by_key(connection, customer_key)));
  if (!customer) return std::unexpected(RestaurantError(ErrorCode::not_found, "Customer not found"));

  using Row = std::tuple<std::string, std::optional<std::string>, std::string, std::string, std::int64_t, std::int64_t,
                         std::string, bool>;
  TRY_ASSIGN(const std::vector<Row> rows, from_core(pos::sqlite_guarded([&] {
               return connection.query<std::string, std::optional<std::string>, std::string, std::string, std::int64_t,
                                       std::int64_t, std::string, bool>(kLocalCreditBillsSql, customer->local_id,
                                                                        customer->erp_name, cut_off);
             })));
  std::vector<LocalBill> local;
  local.reserve(rows.size());
  for (const auto& [id, erp_name, number, date, total, on_account, profile, returned] : rows) {
    local.push_back({id, erp_name, number, date, total, on_account, profile, returned, false});
  }

  const std::string zero = pos::format_minor(0, places);
  std::vector<CreditBill> bills;
  bills.reserve(open.bills.size() + local.size());
  for (const pos::OpenBillEntry& bill : open.bills) {
    // By local id first; by ERPNext name only when no row has that id.
    auto found = std::ranges::find_if(local, [&](const LocalBill& row) { return row.local_id == bill.local_id; });
    // The bill.name test matters: two empty optionals compare equal, so a nameless open bill would
    // otherwise pair with the first local sale that has no ERP name yet.
    if (found == local.end() && bill.name) {
      found = std::ranges::find_if(local, [&](const LocalBill& row) { return row.erp_name == bill.name; });
    }
    // Points into `local`, which must not grow or be reordered while this loop runs.
    LocalBill* match = found == local.end() ? nullptr : &*found;
    if (match != nullptr) match->matched = true;
    const bool returned = match != nullptr && match->returned;
    // The local row's profile settles whose bill it is. Without a row the bill's outlet decides,
    // and a bill with neither outlet nor name counts as made here, the rule open_invoice_of_outlet
    // also applies.
    const bool made_here =
        match != nullptr ? match->pos_profile == pos_profile : (bill.outlet ? *bill.outlet == pos_profile : !bill.name);
    // With a local row, on_account is the amount put on account at the sale; without one the
    // outstanding amount stands in. A returned bill shows zero outstanding even while the fetched
    // list still gives a balance.
    CreditBill out{.key = bill.key,
                   .local_id = bill.local_id ? bill.local_id : (match ? std::optional(match->local_id) : std::nullopt),
                   .name = bill.name,
                   .number = bill.offline_number ? *bill.offline_number
                             : match             ? match->offline_number
                                                 : bill.name.value_or(bill.key),
                   .posting_date = bill.posting_date,
                   .total = bill.grand_total,
                   .on_account = match ? pos::format_minor(match->on_account_minor, places) : bill.outstanding,
                   .outstanding = returned ? zero : bill.outstanding,
                   .cancellable = made_here && !returned,
                   .cancelled = returned};
    bills.push_back(std::move(out));
  }

  // A bill's absence from the open list shows it is settled only when that list is whole: online,
  // not cut short, and with an as_of time.
  const bool complete = !open.offline && !open.more && open.as_of.has_value();
  for (const LocalBill& row : local) {
    if (row.matched) continue;
    std::optional<std::string> outstanding;
    // Otherwise the amount stays empty, meaning unknown. At two places, a bill missing from a
    // complete list shows 0.00; missing from an offline list, it shows no amount.
    if (row.returned || complete) outstanding = zero;
    // A sale without an ERP name gets a key built from its local id, so it can still be identified
    // before it has a name.
    bills.push_back({.key = row.erp_name ? *row.erp_name : pos::local_bill_key(row.local_id),
                     .local_id = row.local_id,
                     .name = row.erp_name,
                     .number = row.offline_number,
                     .posting_date = row.posting_date,
                     .total = pos::format_minor(row.total_minor, places),
                     .on_account = pos::format_minor(row.on_account_minor, places),
                     .outstanding = std::move(outstanding),
                     .cancellable = row.pos_profile == pos_profile && !row.returned,
                     .cancelled = row.returned});
  }
  return bills;
}

Result<std::vector<CreditBill>> credit_bills(const RestaurantService& service, std::string_view customer_key) {
  TRY(service.acting_user_after_idle_check());
  TRY_ASSIGN(const pos::Bootstrap profile, credit_profile(service));
  TRY_ASSIGN(const pos::OpenBillsView open,
             from_core(service.app().fetch_open_invoices(customer_key, kCreditBillRows)));
  // The window follows the calendar day at the outlet's site, which near midnight can differ from
  // the day elsewhere.
  const std::string cut_off = credit_bills_cut_off(pos::site_date_text(profile, service.clock().now()));
  const std::string key(pos::trim(customer_key));
  const std::string pos_profile = profile.profile.name;
  const std::uint32_t precision = pos::held_currency_precision(profile.profile.currency_precision);
  return job_result(service.app().db_task([&](pos::Connection& connection) {
    return list_credit_bills(connection, pos_profile, key, open, cut_off, precision);
  }));
}

}  // namespace restaurant
