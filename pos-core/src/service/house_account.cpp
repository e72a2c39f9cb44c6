/*
 * Merges the bill list the back office last gave for a customer with account sales, returns,
 * receipts and branch bills known on this side, and tells how far the result moves the server's
 * total. Amounts are integer minor units, and a sum that overflows ends the merge with an error.
 * Server rows come first, then unlisted sales, then branch bills, and receipts are spread over
 * what is left by the allocation planner. The credit view turns the result of credit_position into
 * JSON. The refresh reads its inputs in one database task, asks the branch master, and stores the
 * answer in a second.
 */
#include "pos-core/src/service/house_account.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/credit/facility.hpp"
#include "pos-core/src/repo/credit/house_account.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/open_invoice.hpp"
#include "pos-core/src/service/branch_master_call.hpp"
#include "pos-core/src/service/credit_check.hpp"

namespace pos {

namespace {

constexpr std::string_view kUnsyncedMethod = "hub.credit_unsynced";

CoreError out_of_range() { return CoreError::validation("amount out of range"); }

// Signed overflow is undefined behaviour in C++, so the builtin does the sum and reports whether
// it fitted; a total that does not fit becomes an error instead of a wrapped balance.
Result<std::int64_t> add_minor(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::unexpected(out_of_range());
  return sum;
}

Result<std::int64_t> sub_minor(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return std::unexpected(out_of_range());
  return difference;
}

// The returns credited to accounts, found by any key they were made against.
class ReturnIndex {
 public:
  explicit ReturnIndex(std::vector<AccountReturn> returns) : returns_(std::move(returns)) {
    for (std::size_t i = 0; i < returns_.size(); ++i) {
      const AccountReturn& r = returns_[i];
      // Files the return under up to three keys, as its position in returns_; the order and size
      // of returns_ must therefore stay as they are afterwards.
      for (const auto* key : {&r.against_local_id, &r.against_branch_id, &r.against_erp}) {
        if (*key) by_key_[**key].push_back(i);
      }
    }
  }

  // A return carrying both keys counts once.
  Result<std::int64_t> returned(const std::optional<std::string>& local_id, const std::optional<std::string>& name,
                                bool unsynced_only) const {
    // A return of 2000 filed under both the local id and the name is met twice; the set of
    // positions passes over the second meeting, so the total is 2000 and not 4000. An absent or
    // unknown key adds nothing.
    std::unordered_set<std::size_t> seen;
    std::int64_t total = 0;
    for (const auto* key : {&local_id, &name}) {
      if (!*key) continue;
      const auto found = by_key_.find(**key);
      if (found == by_key_.end()) continue;
      for (const std::size_t i : found->second) {
        if (!seen.insert(i).second || (unsynced_only && returns_[i].synced)) continue;
        TRY_ASSIGN(total, add_minor(total, returns_[i].on_account_minor));
      }
    }
    return total;
  }

 private:
  std::vector<AccountReturn> returns_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_key_;
};

// Matches on any one identity, since one source may know a bill by its local id and another by its
// name. The last test catches a row without a local id whose key was built from it. An id the
// candidate lacks is not compared, so two unnamed bills are not taken for the same.
bool already_listed(const std::vector<OpenBill>& bills, const StoredOpenInvoice& candidate) {
  return std::ranges::any_of(bills, [&](const OpenBill& listed) {
    const StoredOpenInvoice& bill = listed.bill;
    if (candidate.local_id && bill.local_id == candidate.local_id) return true;
    if (candidate.name && bill.name == candidate.name) return true;
    return candidate.local_id && bill.key == local_bill_key(*candidate.local_id);
  });
}

// Takes out zero and below: a bill of 5000 with 6000 returned stands at -1000 and leaves the list,
// so it does not lower the merged total.
void drop_settled(std::vector<OpenBill>& bills) {
  std::erase_if(bills, [](const OpenBill& bill) { return bill.bill.outstanding_minor <= 0; });
}

}  // namespace

// Named keys that match no open bill, settled ones included, end up in skipped. An open bill not
// reached because the money ran out gets neither a row nor a skipped entry.
PlannedAllocation plan_allocation(std::int64_t amount_minor,
                                  const std::vector<std::pair<std::string, std::int64_t>>& bills,
                                  const std::optional<std::vector<std::string>>& named) {
  PlannedAllocation plan;
  std::vector<const std::pair<std::string, std::int64_t>*> chosen;
  std::vector<const std::pair<std::string, std::int64_t>*> candidates;
  for (const auto& bill : bills) {
    if (bill.second > 0) candidates.push_back(&bill);
  }
  if (named && !named->empty()) {
    for (const std::string& key : *named) {
      const bool taken = std::ranges::any_of(chosen, [&](const auto* bill) { return bill->first == key; });
      // A key named twice is handled once; otherwise the same bill would be paid off twice from
      // the same starting amount.
      if (taken || std::ranges::find(plan.skipped, key) != plan.skipped.end()) continue;
      const auto found = std::ranges::find_if(candidates, [&](const auto* bill) { return bill->first == key; });
      if (found != candidates.end()) {
        chosen.push_back(*found);
      } else {
        plan.skipped.push_back(key);
      }
    }
  } else {
    chosen = candidates;
  }
  // A negative amount counts as zero and yields no rows and no advance.
  std::int64_t remaining = std::max<std::int64_t>(amount_minor, 0);
  // With 7000 over bills of 5000 and 3000, the first row takes 5000 and leaves 0, the second takes
  // 2000 and leaves 1000, and the advance is 0. With 10000 both are cleared and 2000 remains as
  // the advance.
  for (const auto* bill : chosen) {
    if (remaining <= 0) break;
    const std::int64_t allocated = std::min(bill->second, remaining);
    plan.rows.push_back({.key = bill->first, .allocated_minor = allocated, .left_minor = bill->second - allocated});
    remaining -= allocated;
  }
  plan.advance_minor = remaining;
  return plan;
}

Result<CustomerOpenBills> HouseAccount::customer_open_bills(Connection& connection, const CustomerKey& customer,
                                                            std::uint32_t precision,
                                                            const std::optional<OpenBillRows>& rows,
                                                            bool non_cash_receipts) const {
  CustomerOpenBills out;
  std::vector<StoredOpenInvoice> listed;
  // Rows handed in replace the stored ones outright, even when the list is empty.
  if (rows) {
    out.summary = rows->head;
    listed = rows->rows;
  } else {
    TRY_ASSIGN(out.summary, load_open_invoice_head(connection, customer));
    TRY_ASSIGN(listed, load_open_invoice_rows(connection, customer));
  }
  // The same fetch time goes to the sales, branch and receipt loads below, so all three are
  // measured against one server list.
  const std::optional<std::string> fetched_at =
      out.summary ? std::optional<std::string>(out.summary->fetched_at) : std::nullopt;

  TRY_ASSIGN(std::vector<AccountReturn> returns, load_account_returns(connection));
  const ReturnIndex returned(std::move(returns));

  // The server's own total counts only the bills it has booked.
  std::int64_t server_total = 0;
  for (StoredOpenInvoice& bill : listed) {
    if (bill.name) {
      // Summed before returns are taken off, so that an unsynced return shows up as a difference
      // from the server.
      TRY_ASSIGN(server_total, add_minor(server_total, bill.outstanding_minor));
    }
    // A synced return is already in the server's figure.
    TRY_ASSIGN(const std::int64_t credited, returned.returned(bill.local_id, bill.name, true));
    TRY_ASSIGN(bill.outstanding_minor, sub_minor(bill.outstanding_minor, credited));
    const bool local = !bill.name;
    out.bills.push_back({std::move(bill), local});
  }

  TRY_ASSIGN(const std::vector<AccountSale> sales, load_unlisted_account_sales(connection, customer, fetched_at));
  for (const AccountSale& sale : sales) {
    // The starting figure is the sale's own amount on account, not a server balance, so synced
    // returns are deducted too: 8000 with a synced return of 3000 leaves 5000.
    TRY_ASSIGN(const std::int64_t credited, returned.returned(sale.local_id, sale.erp_name, false));
    StoredOpenInvoice bill{.key = sale.erp_name ? *sale.erp_name : local_bill_key(sale.local_id),
                           .name = sale.erp_name,
                           .local_id = sale.local_id,
                           .offline_number = sale.offline_number,
                           .outlet = sale.pos_profile,
                           .posting_date = sale.posting_date,
                           .grand_total_minor = sale.grand_total_minor,
                           .outstanding_minor = 0};
    TRY_ASSIGN(bill.outstanding_minor, sub_minor(sale.on_account_minor, credited));
    if (!already_listed(out.bills, bill)) out.bills.push_back({std::move(bill), true});
  }

  // A hub also lists what its terminals put on the account; a terminal's
  // own hub answers for the branch.
  TRY_ASSIGN(const auto device, load_device_profile(connection));
  // A standalone till takes this path too, as the test leaves out terminals alone. Bills already
  // listed from the server or this till keep their row, and the branch copy is dropped.
  if (device && device->role != DeviceRole::terminal) {
    TRY_ASSIGN(std::vector<StoredOpenInvoice> branch,
               branch_open_bills(connection, device->device_id, customer, precision, fetched_at));
    for (StoredOpenInvoice& bill : branch) {
      if (!already_listed(out.bills, bill)) out.bills.push_back({std::move(bill), true});
    }
  }
  drop_settled(out.bills);

  TRY_ASSIGN(const std::vector<UnseenReceipt> receipts,
             load_unseen_receipts(connection, customer, fetched_at, non_cash_receipts));
  // The open list is rebuilt for each receipt, so a later one sees what earlier ones left. Bills
  // of 3000 and 5000 with an unnamed receipt of 4000 become a single bill of 4000; a next receipt
  // of 4500 clears it and adds 500 to the advance.
  for (const UnseenReceipt& receipt : receipts) {
    std::vector<std::pair<std::string, std::int64_t>> open;
    open.reserve(out.bills.size());
    for (const OpenBill& bill : out.bills) open.emplace_back(bill.bill.key, bill.bill.outstanding_minor);
    const PlannedAllocation plan = plan_allocation(receipt.amount_minor, open, receipt.invoices);
    for (const PlannedRow& row : plan.rows) {
      const auto bill = std::ranges::find_if(out.bills, [&](const OpenBill& b) { return b.bill.key == row.key; });
      if (bill != out.bills.end()) bill->bill.outstanding_minor = row.left_minor;
    }
    TRY_ASSIGN(out.advance_change_minor, add_minor(out.advance_change_minor, plan.advance_minor));
    drop_settled(out.bills);
  }

  std::int64_t merged_total = 0;
  for (const OpenBill& bill : out.bills) {
    TRY_ASSIGN(merged_total, add_minor(merged_total, bill.bill.outstanding_minor));
  }
  // A booked bill of 10000 with 2000 returned unsynced and an unlisted sale of 5000 merge to 13000
  // against the server's 10000, a change of 3000. The advance is reported on its own and not
  // netted in here.
  TRY_ASSIGN(out.outstanding_change_minor, sub_minor(merged_total, server_total));
  return out;
}

Result<JsonValue> HouseAccount::credit_status_view(Connection& connection, const CustomerKey& customer,
                                                   std::uint32_t precision, Instant now,
                                                   const std::optional<CreditStatusRecord>& fresh) const {
  // An error in the estimate is passed on before a view exists, so a caller does not get a
  // half-filled one.
  TRY_ASSIGN(const CreditPosition position, credit_position(connection, customer, precision, now, fresh));
  JsonValue view = JsonValue::object();
  view.set("customer_key", JsonValue(position.customer_key));
  view.set("limit_minor", json_or_null(position.limit_minor));
  view.set("available_minor", json_or_null(position.available_minor));
  view.set("limit", json_or_null(position.limit));
  view.set("outstanding", json_or_null(position.outstanding));
  view.set("available", json_or_null(position.available));
  view.set("as_of", json_or_null(position.as_of));
  view.set("overdue", json_or_null(position.overdue));
  view.set("oldest_unpaid", json_or_null(position.oldest_unpaid));
  view.set("credit_days", json_or_null(position.credit_days));
  view.set("from_cache", JsonValue(position.from_cache));
  view.set("balance_unknown", JsonValue(position.balance_unknown));
  view.set("credit_enabled", json_or_null(position.credit_enabled));
  return view;
}

Result<void> HouseAccount::fetch_unsynced_credit(PosApp& app, const CustomerRow& customer) {
  // The qualifier picks the free function, which the member of the same name would hide here. Its
  // true or false is dropped; errors still reach the caller.
  TRY(pos::fetch_unsynced_credit(app, customer.local_id));
  return {};
}

// The master is asked between two database tasks, not inside one. Storing is the last step, so a
// failure before it leaves the earlier amount as it was.
Result<bool> fetch_unsynced_credit(PosApp& app, std::string_view customer_local_id) {
  const std::string local_id(trim(customer_local_id));
  // Read once, before the question goes out: the age sent to the master and the time stored with
  // its answer refer to the same moment.
  const Instant now = app.clock().now();

  struct Inputs {
    CustomerKey customer;
    std::optional<std::int64_t> since_secs_ago;
  };
  TRY_ASSIGN(const std::optional<Inputs> inputs,
             app.db_task([&](Connection& connection) -> Result<std::optional<Inputs>> {
               TRY_ASSIGN(const auto device, load_device_profile(connection));
               // An empty result means there is nothing to ask on this till and turns into true
               // below, whereas an unknown customer is an error.
               if (!device || device->role != DeviceRole::terminal) return std::nullopt;
               TRY_ASSIGN(const auto row, customer_by_local_id(connection, local_id));
               if (!row) return std::unexpected(CoreError::not_found("Customer not found"));
               Inputs found{.customer = {row->local_id, row->erp_name}, .since_secs_ago = std::nullopt};
               TRY_ASSIGN(const auto cached, load_customer_credit(connection, found.customer));
               // The age is sent as null when nothing is cached or the stored time does not parse.
               // A record fetched 90.5 seconds ago gives 90, as the cast drops the fraction.
               if (cached) {
                 if (const auto at = parse_utc_millis(cached->local_fetched_at)) {
                   found.since_secs_ago = std::chrono::duration_cast<std::chrono::seconds>(now - *at).count();
                 }
               }
               return found;
             }));
  if (!inputs) return true;

  // Only a master that answers can change the stored word; without a link,
  // or while the link is known to be down, it is not asked.
  JsonValue params = JsonValue::object();
  params.set("erp_name", json_or_null(inputs->customer.erp_name));
  params.set("customer_local_id", JsonValue(inputs->customer.local_id));
  params.set("since_secs_ago", json_or_null(inputs->since_secs_ago));
  // Two layers: the outer optional is empty when no answer was had, which is reported as false,
  // while an error in the inner result is passed on as an error.
  const std::optional<ErpResult<JsonValue>> called = call_branch_master(app, kUnsyncedMethod, params);
  if (!called) return false;
  const ErpResult<JsonValue>& answer = *called;
  if (!answer) return std::unexpected(core_error_from_erp(answer.error()));

  const JsonValue* member = answer->is_object() ? answer->find("unsynced") : nullptr;
  const std::string amount_text = member && member->is_string() ? member->as_string() : std::string();
  TRY(app.db_task([&](Connection& connection) -> Result<void> {
    TRY_ASSIGN(const Bootstrap profile, Bootstrap::load_required(connection));
    const auto amount = Decimal::parse(amount_text);
    if (!amount) return std::unexpected(CoreError::server("unexpected master response"));
    TRY_ASSIGN(const std::int64_t minor,
               to_minor_units(*amount, held_currency_precision(profile.profile.currency_precision)));
    return store_branch_credit(connection, credit_customer_key(inputs->customer), minor, now);
  }));
  return true;
}

}  // namespace pos
