/*
 * Gathers what the till can show of a customer's House Account and finds the customer a bill may
 * be charged to. The account answer starts from the core's credit status, fills a missing
 * outstanding from local sales, adds the open bills and is then renamed into the keys the screens
 * read. The customer lookup has two layers: one works on an open connection with a profile in
 * hand, the other does the lock and guard checks first and then runs it as a database task. Core
 * results pass through from_core or job_result, so callers see restaurant errors only.
 */
#include "restaurant-core/src/service/credit/credit_account.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/services/customer_credit.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/src/service/credit/credit_guard.hpp"
#include "restaurant-core/src/service/settle/house_account_tender.hpp"

namespace restaurant {

namespace {

// A member the source lacks is still written, as null, so the key is there for the reader in
// either case.
void copy_member(pos::JsonValue& out, std::string_view key, const pos::JsonValue& from, std::string_view from_key) {
  out.set(key, from.member_or_null(from_key));
}

// Members the credit state may lack are left out rather than null.
void copy_if_present(pos::JsonValue& out, std::string_view key, const pos::JsonValue& from, std::string_view from_key) {
  const pos::JsonValue& value = from.member_or_null(from_key);
  if (!value.is_null()) out.set(key, value);
}

// Missing, null or not a boolean all read as false, so the flag is a plain boolean in the output.
bool flag_of(const pos::JsonValue& from, std::string_view key) {
  const pos::JsonValue& value = from.member_or_null(key);
  return value.is_bool() && value.as_bool();
}

// Turns the core's snake_case members into the camelCase keys of the screens. The figures from
// limit to asOf are present even when null; the last four appear only when the core knows them, so
// a reader can tell "not known" from false or zero.
pos::JsonValue credit_json(const pos::JsonValue& view) {
  pos::JsonValue out = pos::JsonValue::object();
  copy_member(out, "customerKey", view, "customer_key");
  copy_member(out, "limit", view, "limit");
  copy_member(out, "outstanding", view, "outstanding");
  copy_member(out, "available", view, "available");
  copy_member(out, "asOf", view, "as_of");
  out.set("offline", flag_of(view, "from_cache"));
  out.set("unknown", flag_of(view, "balance_unknown"));
  copy_if_present(out, "creditEnabled", view, "credit_enabled");
  copy_if_present(out, "overdue", view, "overdue");
  copy_if_present(out, "oldestUnpaid", view, "oldest_unpaid");
  copy_if_present(out, "creditDays", view, "credit_days");
  return out;
}

// Optional values become null rather than being left out, so each bill has the same set of keys.
// The order of the bills is kept as the core gave it.
pos::JsonValue bills_json(const pos::OpenBillsView& bills) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const pos::OpenBillEntry& bill : bills.bills) {
    pos::JsonValue item = pos::JsonValue::object();
    item.set("key", bill.key);
    item.set("name", pos::json_or_null(bill.name));
    item.set("localId", pos::json_or_null(bill.local_id));
    item.set("offlineNumber", pos::json_or_null(bill.offline_number));
    item.set("outlet", pos::json_or_null(bill.outlet));
    item.set("postingDate", bill.posting_date);
    item.set("grandTotal", bill.grand_total);
    item.set("outstanding", bill.outstanding);
    item.set("pending", bill.local);
    list.push_back(std::move(item));
  }
  pos::JsonValue out = pos::JsonValue::object();
  out.set("customerKey", bills.customer_key);
  out.set("outstanding", pos::json_or_null(bills.outstanding));
  out.set("advance", pos::json_or_null(bills.advance));
  out.set("asOf", pos::json_or_null(bills.as_of));
  out.set("offline", bills.offline);
  out.set("more", bills.more);
  out.set("bills", std::move(list));
  return out;
}

}  // namespace

std::uint32_t account_bill_limit(std::optional<std::uint32_t> limit) {
  if (!limit) return kDefaultAccountBills;
  // An asked 5000 becomes 1000; an asked 0 becomes 1, so a request cannot turn into an empty list
  // by its limit.
  return std::clamp<std::uint32_t>(*limit, 1, kMaxAccountBills);
}

Result<pos::JsonValue> credit_account(const RestaurantService& service, std::string_view customer_key,
                                      std::optional<std::uint32_t> limit) {
  // Runs before the other reads, so a refusal by the guard ends the call before the core is asked
  // for credit figures.
  TRY_ASSIGN(const pos::Bootstrap profile, credit_profile(service));
  const std::uint32_t bill_limit = account_bill_limit(limit);
  TRY_ASSIGN(pos::CreditStatusResult status, from_core(service.app().fetch_credit_status(customer_key)));
  // A reference into status, changed in place below: credit_json must run after the local sum is
  // filled in.
  pos::JsonValue& view = status.view;

  // A customer the back office does not know yet has no figures there: what
  // this till put on its account is what it owes.
  if (view.member_or_null("outstanding").is_null()) {
    const std::uint32_t precision = pos::held_currency_precision(profile.profile.currency_precision);
    const std::string key(pos::trim(customer_key));
    TRY_ASSIGN(
        const std::optional<std::int64_t> local_sum,
        job_result(service.app().db_task([&](pos::Connection& connection) -> Result<std::optional<std::int64_t>> {
          TRY_ASSIGN(const std::optional<pos::CustomerRow> customer, from_core(pos::customer_by_key(connection, key)));
          // Nothing is summed for a customer who has an ERP name, or whom the till does not hold:
          // for them a missing outstanding stays null instead of being shown as a figure based on
          // this till alone.
          if (!customer || customer->erp_name) return std::nullopt;
          return from_core(pos::on_account_total(connection, {customer->local_id, std::nullopt}, std::nullopt));
        })));
    if (local_sum) {
      view.set("outstanding", pos::format_minor(*local_sum, precision));
      // Available is worked out again, as it depends on the outstanding just filled in. With
      // precision 2, a limit_minor of 50000 and a local sum of 12500 give 125.00 outstanding and
      // 375.00 available. A sum above the limit gives a negative figure, and without a limit
      // available stays as it was.
      if (const std::optional<std::int64_t> limit_minor = view.member_or_null("limit_minor").as_int64()) {
        view.set("available", pos::format_minor(*limit_minor - *local_sum, precision));
      }
    }
  }

  TRY_ASSIGN(const pos::OpenBillsView bills, from_core(service.app().fetch_open_invoices(customer_key, bill_limit)));
  pos::JsonValue out = pos::JsonValue::object();
  out.set("credit", credit_json(view));
  out.set("bills", bills_json(bills));
  out.set("settleTicks", pos::server_feature_enabled(profile, "credit_settle_invoices"));
  return out;
}

Result<std::optional<pos::CreditCustomerView>> order_credit_customer(pos::Connection& connection,
                                                                     std::string_view order_local_id,
                                                                     const pos::Bootstrap& profile) {
  TRY_ASSIGN(const std::optional<StoredOrder> order, load_order_row(connection, order_local_id));
  // An unknown order is an error, unlike an order without a suitable customer, which is a normal
  // empty answer.
  if (!order) {
    return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Order {} not found", order_local_id)));
  }
  const std::optional<std::string>& stored = order->state.customer;
  // A stored customer of only spaces counts as no customer and is not looked up.
  if (!stored || pos::is_blank(*stored)) return std::nullopt;
  TRY_ASSIGN(const std::optional<pos::CustomerRow> customer, from_core(pos::customer_by_key(connection, *stored)));
  // The failed House Account check is dropped on purpose here: the caller learns that there is no
  // customer to charge, not why.
  if (!customer || !check_house_account_customer(profile, *customer)) return std::nullopt;
  return pos::customer_row_to_view(*customer);
}

Result<std::optional<pos::CreditCustomerView>> bill_credit_customer(const RestaurantService& service,
                                                                    std::string_view order_local_id) {
  // Comes first so that a till locked by idleness answers with that error before an order is read.
  // The user it returns is not needed.
  TRY(service.acting_user_after_idle_check());
  TRY_ASSIGN(const pos::Bootstrap profile, credit_profile(service));
  // The trimmed id is an own string because the database task below captures it by reference.
  const std::string id(pos::trim(order_local_id));
  if (id.empty()) return std::unexpected(RestaurantError(ErrorCode::validation, "The bill is missing"));
  return job_result(service.app().db_task(
      [&](pos::Connection& connection) { return order_credit_customer(connection, id, profile); }));
}

}  // namespace restaurant
