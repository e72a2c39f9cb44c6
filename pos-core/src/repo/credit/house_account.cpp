/*
 * Reads the local side of a customer's House Account from several tables and writes the branch
 * master's unsynced figure. The loaders for sales, branch bills and receipts take the time of the
 * last server fetch and return what that answer may lack, so a caller can add them to the cached
 * bills without counting an entry twice. Customer rows are matched by local id or, when known, by
 * ERPNext name. branch_open_bills is the one that computes: it parses stored payloads, nets
 * returns against bills in decimals and converts to minor units last.
 */
#include "pos-core/src/repo/credit/house_account.hpp"

#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/core.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// The text comes from a stored row, so a parse failure is reported as a database error;
// branch_open_bills passes it on and returns no partial list.
Result<JsonValue> read_payload(std::string_view stored) {
  auto parsed = parse_json(stored);
  if (!parsed) {
    return std::unexpected(CoreError::database(fmt::format("serialization error: {}", parsed.error().text())));
  }
  return std::move(*parsed);
}

// A decimal member of a pushed sale: absent when missing, blank or of another
// kind; else the amount, or the text that does not read as one.
struct PayloadDecimal {
  // At most one of the two members is set; both empty means the payload gave no amount.
  std::optional<Decimal> amount;
  std::optional<std::string> unreadable;
};

// Numbers and strings go through the same parse: 12.5 and " 12.5 " both give an amount, "abc"
// comes back as unreadable, and true, null or a blank string counts as absent. A payload that is
// not an object has no members, so it reads as absent too.
PayloadDecimal payload_decimal(const JsonValue& payload, std::string_view key) {
  const JsonValue* value = payload.is_object() ? payload.find(key) : nullptr;
  std::string number;
  std::string_view text;
  // text is only a view, so the string it points into is declared outside the branch to stay alive
  // until the parse and the copy below.
  if (value && value->is_number()) text = number = number_text(*value);
  if (value && value->is_string()) text = trim(value->as_string());
  if (text.empty()) return {};
  const auto amount = Decimal::parse(text);
  if (!amount) return {std::nullopt, std::string(text)};
  return {*amount, std::nullopt};
}

// Turns a sum that Decimal cannot hold into a validation error, so no caller goes on with a wrong
// total.
Result<Decimal> decimal_sum(const Decimal& a, const Decimal& b) {
  const auto sum = a.add(b);
  if (!sum) return std::unexpected(CoreError::validation("amount out of range"));
  return *sum;
}

}  // namespace

Result<std::vector<StoredOpenInvoice>> load_open_invoice_rows(Connection& connection, const CustomerKey& key) {
  return sqlite_guarded([&] {
    // A customer's bills may be stored under either id, so both are tried. The NULL test leaves
    // the local id as the only key when no ERPNext name is known.
    const auto rows = connection.query<std::string, Text, Text, Text, Text, std::string, std::int64_t, std::int64_t>(
        "SELECT key, name, local_id, offline_number, outlet, posting_date, grand_total_minor, outstanding_minor "
        "FROM customer_open_invoice WHERE customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2) "
        "ORDER BY rowid",
        key.local_id, key.erp_name);
    std::vector<StoredOpenInvoice> out;
    out.reserve(rows.size());
    for (const auto& [bill_key, name, local_id, offline_number, outlet, posting_date, total, outstanding] : rows) {
      out.push_back({.key = bill_key,
                     .name = name,
                     .local_id = local_id,
                     .offline_number = offline_number,
                     .outlet = outlet,
                     .posting_date = posting_date,
                     .grand_total_minor = total,
                     .outstanding_minor = outstanding});
    }
    return out;
  });
}

Result<std::vector<AccountReturn>> load_account_returns(Connection& connection) {
  // INDEXED BY makes SQLite reject the statement if that index is missing or cannot serve it,
  // rather than scan the table. The index and the on_account_minor condition therefore have to
  // change together.
  return sqlite_guarded([&] {
    // The partial index on on_account_minor serves this without a customer.
    const auto rows = connection.query<Text, Text, Text, std::int64_t, bool>(
        "SELECT return_against_local_id, return_against_branch_id, return_against_erp, on_account_minor, "
        "sync_state = 'synced' FROM sales_invoice INDEXED BY sales_invoice_on_account "
        "WHERE on_account_minor > 0 AND is_return = 1 AND sync_state != 'refused'");
    std::vector<AccountReturn> out;
    out.reserve(rows.size());
    for (const auto& [local_id, branch_id, erp, amount, synced] : rows) {
      // Filled by position, so the column list, this list and the fields of AccountReturn must
      // keep one order.
      out.push_back({local_id, branch_id, erp, amount, synced});
    }
    return out;
  });
}

Result<std::vector<AccountSale>> load_unlisted_account_sales(Connection& connection, const CustomerKey& key,
                                                             const std::optional<std::string>& fetched_at) {
  return sqlite_guarded([&] {
    // With a list fetched at 10:00, a named sale synced at 09:50 is left out and one synced at
    // 10:05 is returned. The comparison is strict, so a sale synced at exactly 10:00 is left out.
    // Without a fetch time, only unsynced or unnamed sales qualify.
    const auto rows =
        connection.query<std::string, Text, std::string, std::string, std::string, std::int64_t, std::int64_t>(
            "SELECT local_id, erp_name, offline_number, posting_date, pos_profile, grand_total_minor, "
            "on_account_minor FROM sales_invoice "
            "WHERE on_account_minor > 0 AND is_return = 0 AND sync_state != 'refused' "
            "AND (customer_local_id = ?1 OR (?2 IS NOT NULL AND customer = ?2)) "
            "AND (sync_state != 'synced' OR erp_name IS NULL OR (?3 IS NOT NULL AND synced_at > ?3)) "
            "ORDER BY created_at, rowid",
            key.local_id, key.erp_name, fetched_at);
    std::vector<AccountSale> out;
    out.reserve(rows.size());
    for (const auto& [local_id, erp_name, number, date, profile, total, on_account] : rows) {
      out.push_back({local_id, erp_name, number, date, profile, total, on_account});
    }
    return out;
  });
}

Result<std::vector<StoredOpenInvoice>> branch_open_bills(Connection& connection, std::string_view device_id,
                                                         const CustomerKey& key, std::uint32_t precision,
                                                         const std::optional<std::string>& fetched_at) {
  // This device's own bills are excluded, whatever the letter case of its id; its sales on account
  // come from load_unlisted_account_sales instead.
  TRY_ASSIGN(const auto bills, sqlite_guarded([&] {
               return connection.query<std::string, Text, std::string, std::string, std::string, std::string>(
                   "SELECT local_id, erp_name, offline_number, posting_date, grand_total, payload_json "
                   "FROM branch_invoice WHERE is_return = 0 AND device_id <> ?1 COLLATE NOCASE "
                   "AND (customer_local_id = ?2 OR (?3 IS NOT NULL AND customer = ?3)) AND sync_state != 'refused' "
                   "AND (sync_state != 'synced' OR erp_name IS NULL OR (?4 IS NOT NULL AND synced_at > ?4)) "
                   "ORDER BY created_at, rowid",
                   device_id, key.local_id, key.erp_name, fetched_at);
             }));
  if (bills.empty()) return std::vector<StoredOpenInvoice>{};
  // Returns are not filtered by device or by sync time, so one that is already synced still
  // reduces a bill listed here.
  TRY_ASSIGN(const auto returns, sqlite_guarded([&] {
               return connection.query<Text, Text, std::string>(
                   "SELECT return_against_local_id, return_against_erp, payload_json FROM branch_invoice "
                   "WHERE is_return = 1 AND sync_state != 'refused' "
                   "AND (customer_local_id = ?1 OR (?2 IS NOT NULL AND customer = ?2))",
                   key.local_id, key.erp_name);
             }));
  // Each return's credit is stored once and by_key holds its index, under the bill's local id, its
  // ERPNext name or both. The index is what lets the loop below recognise a return it reaches by
  // two keys.
  std::vector<Decimal> credited;
  std::unordered_map<std::string, std::vector<std::size_t>> by_key;
  for (const auto& [against_local_id, against_erp, stored] : returns) {
    TRY_ASSIGN(const JsonValue payload, read_payload(stored));
    // A return without a usable credit_offset is kept as zero, so the last index still belongs to
    // the return being read.
    credited.push_back(payload_decimal(payload, "credit_offset").amount.value_or(Decimal()));
    for (const Text* against : {&against_local_id, &against_erp}) {
      if (*against) by_key[**against].push_back(credited.size() - 1);
    }
  }

  std::vector<StoredOpenInvoice> out;
  for (const auto& [local_id, erp_name, offline_number, posting_date, grand_total, stored] : bills) {
    TRY_ASSIGN(const JsonValue payload, read_payload(stored));
    const auto total = Decimal::parse(trim(grand_total));
    const PayloadDecimal read = payload_decimal(payload, "on_account");
    Decimal on_account;
    if (read.unreadable) {
      log_warn(fmt::format("branch bill {} has an unreadable on_account {}; listed at its total", local_id,
                           *read.unreadable));
      // Listing the whole total keeps the debt visible when the part on account cannot be read. If
      // the total does not parse either, the bill is still listed, at zero.
      on_account = total.value_or(Decimal());
    } else if (!read.amount || read.amount->is_negative() || read.amount->is_zero()) {
      // Nothing of this bill went on the account, so it is not part of what the customer owes
      // there.
      continue;
    } else {
      on_account = *read.amount;
    }
    if (!total) log_warn(fmt::format("branch bill {} has an unreadable total {}", local_id, grand_total));

    // A return carrying both keys counts once.
    std::unordered_set<std::size_t> seen;
    // For a bill with 10 on account and a return of 4 that names both its local id and its ERPNext
    // name, the first key adds 4, the second finds the same index and adds nothing, and 6 is left.
    Decimal returned;
    for (const Text& bill_key : {Text(local_id), erp_name}) {
      if (!bill_key) continue;
      const auto found = by_key.find(*bill_key);
      if (found == by_key.end()) continue;
      for (const std::size_t i : found->second) {
        if (seen.insert(i).second) {
          TRY_ASSIGN(returned, decimal_sum(returned, credited[i]));
        }
      }
    }
    // The difference is not clamped: a bill credited in full stays in the result at 0, and one
    // credited beyond its amount goes negative.
    const auto left = on_account.sub(returned);
    if (!left) return std::unexpected(CoreError::validation("amount out of range"));

    const JsonValue* outlet = payload.is_object() ? payload.find("pos_profile") : nullptr;
    // The ERPNext name is the key once known; before that, local_bill_key derives one from the
    // local id. Both minor amounts start at 0 because their conversion can fail and is done below.
    StoredOpenInvoice bill{.key = erp_name ? *erp_name : local_bill_key(local_id),
                           .name = erp_name,
                           .local_id = local_id,
                           .offline_number = offline_number,
                           .outlet = outlet && outlet->is_string() ? Text(outlet->as_string()) : std::nullopt,
                           .posting_date = posting_date,
                           .grand_total_minor = 0,
                           .outstanding_minor = 0};
    // An unreadable total is replaced by the amount on account, so the bill still shows a figure.
    TRY_ASSIGN(bill.grand_total_minor, to_minor_units(total.value_or(on_account), precision));
    TRY_ASSIGN(bill.outstanding_minor, to_minor_units(*left, precision));
    out.push_back(std::move(bill));
  }
  return out;
}

Result<std::vector<UnseenReceipt>> load_unseen_receipts(Connection& connection, const CustomerKey& key,
                                                        const std::optional<std::string>& fetched_at, bool any_mode) {
  return sqlite_guarded([&] {
    // Without a fetch time, only receipts never sent qualify. any_mode is bound into the SQL as
    // ?3, so true switches the cash condition off for every row.
    const auto rows = connection.query<std::int64_t, Text>(
        "SELECT amount_minor, invoices FROM account_receipt "
        "WHERE (customer_key = ?1 OR (?2 IS NOT NULL AND customer_key = ?2)) AND (cash = 1 OR ?3) "
        "AND (first_sent_at IS NULL OR (?4 IS NOT NULL AND first_sent_at > ?4)) "
        "ORDER BY created_at, rowid",
        key.local_id, key.erp_name, any_mode, fetched_at);
    std::vector<UnseenReceipt> out;
    out.reserve(rows.size());
    for (const auto& [amount, invoices] : rows) out.push_back({amount, parse_receipt_invoices(invoices)});
    return out;
  });
}

Result<void> store_branch_credit(Connection& connection, std::string_view customer_key, std::int64_t unsynced_minor,
                                 Instant now) {
  return sqlite_guarded([&] {
    // The upsert relies on customer_key being unique, which leaves one row per key. fetched_at
    // takes the caller's now, not a time reported by the branch master.
    connection.execute(
        "INSERT INTO branch_credit (customer_key, unsynced_minor, fetched_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (customer_key) DO UPDATE SET unsynced_minor = excluded.unsynced_minor, "
        "fetched_at = excluded.fetched_at",
        customer_key, unsynced_minor, format_utc_millis(now));
  });
}

}  // namespace pos
