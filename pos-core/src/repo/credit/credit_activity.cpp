/*
 * Works out what a customer's account has gained or lost beyond the last known balance, from rows
 * in the local database. `branch_credit_usage` keeps a running total over other devices' invoices
 * and cash receipts, then takes off this device's own cash receipts when another device asks.
 * `account_activity_since` counts documents instead of adding amounts, and `branch_credit_row`
 * reads back a stored figure. Invoices are chosen by sync state and time, receipts by when they
 * were first sent.
 */
#include "pos-core/src/repo/credit/credit_activity.hpp"

#include <tuple>

#include <fmt/core.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

namespace {

// A payload amount in minor units; an absent, non-text, unreadable or
// non-positive amount adds nothing.
Result<std::int64_t> payload_amount(std::string_view stored, std::string_view key, std::uint32_t precision) {
  auto parsed = parse_json(stored);
  if (!parsed) {
    return std::unexpected(CoreError::database(fmt::format("serialization error: {}", parsed.error().text())));
  }
  // From here on a missing or unusable amount counts 0, whereas JSON that did not parse has
  // already ended in an error.
  const JsonValue* value = parsed->find(key);
  if (value == nullptr || !value->is_string()) return 0;
  const auto amount = Decimal::parse(trim(value->as_string()));
  // Dropping negative amounts leaves the sign to the caller, which takes it from `is_return`
  // alone.
  if (!amount || amount->is_negative() || amount->is_zero()) return 0;
  // "12.50" at precision 2 becomes 1250.
  return to_minor_units(*amount, precision);
}

// Signed overflow is undefined in C++, so the builtin detects it and the caller gets an error
// instead of a wrapped total.
Result<std::int64_t> checked_sum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::unexpected(database_error("integer overflow"));
  return sum;
}

}  // namespace

// No row gives none, which stays distinct from a stored amount of 0.
Result<std::optional<BranchCreditRow>> branch_credit_row(Connection& connection, std::string_view customer_key) {
  return sqlite_guarded([&]() -> std::optional<BranchCreditRow> {
    const auto row = connection.query_row<std::int64_t, std::string>(
        "SELECT unsynced_minor, fetched_at FROM branch_credit WHERE customer_key = ?1", customer_key);
    if (!row) return std::nullopt;
    return BranchCreditRow{std::get<0>(*row), std::get<1>(*row)};
  });
}

// Other devices' sales of 1000, returns of 300 and cash receipts of 200 give 500; own cash
// receipts of 100 lower that to 400 when another device asks. The result goes below zero when
// returns and receipts outweigh the sales.
Result<std::int64_t> branch_credit_usage(Connection& connection, std::string_view device_id,
                                         const CustomerKey& customer, std::uint32_t precision,
                                         const std::optional<std::string>& cut_off) {
  // Without a cut-off, synced invoices drop out altogether. The rows are fetched in full first,
  // and the payloads are parsed after the guarded query has ended.
  TRY_ASSIGN(const auto invoices, sqlite_guarded([&] {
               return connection.query<std::int64_t, std::string>(
                   "SELECT is_return, payload_json FROM branch_invoice WHERE device_id <> ?1 COLLATE NOCASE "
                   "AND (customer_local_id = ?2 OR (?3 IS NOT NULL AND customer = ?3)) "
                   "AND sync_state != 'refused' AND (sync_state != 'synced' OR (?4 IS NOT NULL AND synced_at > ?4)) "
                   "ORDER BY local_id",
                   device_id, customer.local_id, customer.erp_name, cut_off);
             }));
  std::int64_t total = 0;
  for (const auto& [is_return, payload] : invoices) {
    // Returns and sales keep their amount under different payload keys, so `is_return` picks both
    // the key and the sign.
    TRY_ASSIGN(const std::int64_t amount,
               payload_amount(payload, is_return != 0 ? "credit_offset" : "on_account", precision));
    TRY_ASSIGN(total, checked_sum(total, is_return != 0 ? -amount : amount));
  }

  // Receipts are judged by `first_sent_at`, not by sync state: one already sent but not yet
  // confirmed counts only if it was sent after the cut-off.
  TRY_ASSIGN(const std::int64_t receipts, sqlite_guarded([&] {
               return std::get<0>(*connection.query_row<std::int64_t>(
                   "SELECT COALESCE(SUM(amount_minor), 0) FROM branch_receipt WHERE cash = 1 "
                   "AND device_id <> ?1 COLLATE NOCASE "
                   "AND (customer_local_id = ?2 OR (?3 IS NOT NULL AND customer = ?3)) "
                   "AND (first_sent_at IS NULL OR (?4 IS NOT NULL AND first_sent_at > ?4))",
                   device_id, customer.local_id, customer.erp_name, cut_off));
             }));
  TRY_ASSIGN(total, checked_sum(total, -receipts));

  TRY_ASSIGN(const auto profile, load_device_profile(connection));
  // The asking device's own documents stay out of the result, so the local receipts are skipped
  // when it asks for itself. Without a stored profile the asker is taken to be another device.
  // Case is ignored, as in the queries above.
  const bool asked_by_other_device = !profile || lower_case(profile->device_id) != lower_case(device_id);
  if (asked_by_other_device) {
    TRY_ASSIGN(const std::int64_t own,
               unsent_cash_receipts_total(connection, customer.local_id, customer.erp_name, cut_off));
    TRY_ASSIGN(total, checked_sum(total, -own));
  }
  return total;
}

Result<AccountActivityCounts> account_activity_since(Connection& connection, const CustomerKey& customer,
                                                     std::string_view since) {
  return sqlite_guarded([&] {
    AccountActivityCounts counts;
    // Rows with `is_return` set are not filtered out, so a return with an on-account amount counts
    // here as well.
    counts.sales = std::get<0>(*connection.query_row<std::int64_t>(
        "SELECT COUNT(*) FROM sales_invoice WHERE on_account_minor > 0 "
        "AND (customer_local_id = ?1 OR (?2 IS NOT NULL AND customer = ?2)) "
        "AND sync_state != 'refused' AND (sync_state != 'synced' OR synced_at > ?3)",
        customer.local_id, customer.erp_name, since));
    // Counts receipts of every payment mode, unlike `unsent_cash_receipts_total`, which keeps to
    // cash.
    counts.receipts = std::get<0>(
        *connection.query_row<std::int64_t>("SELECT COUNT(*) FROM account_receipt "
                                            "WHERE (customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2)) "
                                            "AND (first_sent_at IS NULL OR first_sent_at > ?3)",
                                            customer.local_id, customer.erp_name, since));
    return counts;
  });
}

}  // namespace pos
