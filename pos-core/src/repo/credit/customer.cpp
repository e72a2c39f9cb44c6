/*
 * Keeps the `customer` and `customer_credit` tables. A customer starts either at the till, queued
 * and without an ERPNext name, or in a pulled page, where `apply_customer_page` ties each record
 * to an existing local row if it can. `record_customer_synced` later gives a till-made customer
 * its ERPNext name. Since a customer can be known by local id, ERPNext name or both, the key
 * lookup, the credit lookup and the on-account total each consider both. Nothing here opens a
 * transaction, so work made of several statements relies on the caller's.
 */
#include "pos-core/src/repo/credit/customer.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/core.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/uuid.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/records/masters/customer_record.hpp"
#include "pos-core/src/repo/credit/account_receipt.hpp"
#include "pos-core/src/repo/page_record.hpp"
#include "pos-core/src/repo/profile.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// A macro, so that it joins the neighbouring string literals into one query text at compile time.
// `read_customer_row` reads the columns by their position in this list.
#define POS_CUSTOMER_COLUMNS                                                                               \
  "local_id, erp_name, customer_name, mobile_no, email_id, tax_id, disabled, sync_state, credit_enabled, " \
  "modified_server, location"

// Keeps NULL apart from 0: NULL gives none, 0 gives false and any other number gives true.
std::optional<bool> optional_flag(const std::optional<std::int64_t>& value) {
  if (!value) return std::nullopt;
  return *value != 0;
}

// Columns in field order; a braced list reads them left to right.
CustomerRow read_customer_row(const Row& row) {
  // A new column needs the same position in `POS_CUSTOMER_COLUMNS`, in `CustomerRow` and here.
  // Several neighbours share a type, so a swap would compile and mix up the values.
  return {row.get<std::string>(0),
          row.get<Text>(1),
          row.get<std::string>(2),
          row.get<Text>(3),
          row.get<Text>(4),
          row.get<Text>(5),
          row.get<bool>(6),
          sync_state_from_stored(row.get<std::string>(7)),
          optional_flag(row.get<std::optional<std::int64_t>>(8)),
          row.get<Text>(9),
          row.get<Text>(10)};
}

// `sql` must select `POS_CUSTOMER_COLUMNS` and take exactly one parameter, the key. Only the first
// matching row is read.
Result<std::optional<CustomerRow>> customer_where(Connection& connection, std::string_view sql, std::string_view key) {
  return sqlite_guarded([&]() -> Result<std::optional<CustomerRow>> {
    auto statement = connection.prepare(sql);
    statement.bind(key);
    if (!statement.step()) return std::nullopt;
    return read_customer_row(statement.row());
  });
}

Result<std::optional<CustomerCredit>> credit_row(Connection& connection, std::string_view customer_key) {
  return sqlite_guarded([&]() -> Result<std::optional<CustomerCredit>> {
    auto statement = connection.prepare(
        "SELECT outstanding_minor, limit_minor, fetched_at, local_fetched_at, overdue_minor, oldest_unpaid, "
        "credit_days FROM customer_credit WHERE customer_key = ?1");
    statement.bind(customer_key);
    if (!statement.step()) return std::nullopt;
    const Row row = statement.row();
    // `credit_days` starts as none and is filled below once its range is checked; a NULL column
    // leaves it so.
    CustomerCredit credit{row.get<std::int64_t>(0),
                          row.get<std::optional<std::int64_t>>(1),
                          row.get<std::string>(2),
                          row.get<std::string>(3),
                          row.get<std::optional<std::int64_t>>(4),
                          row.get<Text>(5),
                          std::nullopt};
    if (const auto days = row.get<std::optional<std::int64_t>>(6)) {
      // The cast below would wrap silently: -1 would become 4294967295 and 4294967296 would become
      // 0. An out-of-range value therefore fails the whole read.
      if (*days < 0 || *days > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(database_error(fmt::format("credit_days {} out of range", *days)));
      }
      credit.credit_days = static_cast<std::uint32_t>(*days);
    }
    return credit;
  });
}

// A limit that is not a plain decimal numeral is no limit.
Result<std::optional<std::int64_t>> limit_minor(const Text& credit_limit, std::uint32_t precision) {
  // "500.00" at precision 2 gives 50000. A limit of "0" is kept as 0, which is not the same as
  // having no limit.
  if (!credit_limit) return std::nullopt;
  const auto limit = Decimal::parse(trim(*credit_limit));
  if (!limit) return std::nullopt;
  return to_minor_units(*limit, precision);
}

// The local row a pulled customer is: the one of its ERPNext name, else the
// one the till created it under, unless that one has become another customer.
Text matching_local_id(Connection& connection, const CustomerRecord& record) {
  // Has no guard of its own; the queries run inside the guarded block of `store_customer`.
  if (const auto row =
          connection.query_row<std::string>("SELECT local_id FROM customer WHERE erp_name = ?1", record.name)) {
    return std::get<0>(*row);
  }
  if (!record.tovira_local_id) return std::nullopt;
  const auto row =
      connection.query_row<Text>("SELECT erp_name FROM customer WHERE local_id = ?1", *record.tovira_local_id);
  if (!row) return std::nullopt;
  const Text& erp_name = std::get<0>(*row);
  // A local row without an ERPNext name may be taken over, as may one that already has this name.
  // If the record "C-2" names a local row that now holds "C-1", the result is none and
  // `store_customer` makes a new row.
  if (erp_name && *erp_name != record.name) return std::nullopt;
  return record.tovira_local_id;
}

Result<void> store_customer(Connection& connection, const CustomerRecord& record, std::uint32_t precision,
                            Instant now) {
  // Converted before any SQL, so a limit that fails to convert leaves this customer unwritten.
  TRY_ASSIGN(const auto limit, limit_minor(record.credit_limit, precision));
  // A record with a blank customer name is shown and searched under its ERPNext name.
  const std::string& name = is_blank(record.customer_name) ? record.name : record.customer_name;
  const std::string stamp = format_utc_millis(now);
  return sqlite_guarded([&]() -> Result<void> {
    // The match decides between update and insert: a found id hits the conflict on `local_id`
    // below and updates that row, while a fresh UUID adds a new one.
    const Text local_id = matching_local_id(connection, record);
    // `created_at` is missing from the update part, so an existing row keeps its first stamp. The
    // pulled limit and `credit_enabled` replace local values even when they are absent, so a pull
    // can clear what `set_credit_limit` or `enable_customer_credit` wrote. The row also becomes
    // synced and loses its error, whatever its state before.
    connection.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, customer_group, mobile_no, "
        "email_id, tax_id, disabled, modified_server, sync_state, sync_error, created_at, updated_at, "
        "credit_limit_minor, credit_limit_updated_at, credit_enabled, location) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'synced', NULL, ?11, ?11, ?12, ?11, ?13, ?14) "
        "ON CONFLICT(local_id) DO UPDATE SET erp_name = excluded.erp_name, customer_name = excluded.customer_name, "
        "customer_name_lc = excluded.customer_name_lc, customer_group = excluded.customer_group, "
        "mobile_no = excluded.mobile_no, email_id = excluded.email_id, tax_id = excluded.tax_id, "
        "disabled = excluded.disabled, modified_server = excluded.modified_server, sync_state = 'synced', "
        "sync_error = NULL, updated_at = excluded.updated_at, credit_limit_minor = excluded.credit_limit_minor, "
        "credit_limit_updated_at = excluded.credit_limit_updated_at, credit_enabled = excluded.credit_enabled, "
        "location = excluded.location",
        local_id ? *local_id : new_uuid_v7(now), record.name, name, lower_case(name), record.customer_group,
        record.mobile_no, record.email_id, record.tax_id, record.disabled, record.modified, stamp, limit,
        record.credit_enabled, trimmed_or_none(record.location));
    return {};
  });
}

}  // namespace

Result<void> insert_new_customer(Connection& connection, const NewCustomerRow& customer, Instant now) {
  // False is stored as NULL, not 0, so it reads back through `optional_flag` as none instead of an
  // explicit no.
  const std::optional<std::int64_t> credit_enabled =
      customer.credit_enabled ? std::optional<std::int64_t>(1) : std::nullopt;
  return sqlite_guarded([&] {
    // The row has no ERPNext name until `record_customer_synced` or a matching pulled record
    // supplies one. Until then it is found by local id.
    connection.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, mobile_no, email_id, tax_id, "
        "disabled, sync_state, created_at, updated_at, credit_enabled, location) "
        "VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?8, ?9, ?10)",
        customer.local_id, customer.customer_name, lower_case(customer.customer_name), customer.mobile_no,
        customer.email_id, customer.tax_id, sync_state_text(SyncState::queued), format_utc_millis(now), credit_enabled,
        customer.location);
  });
}

Result<std::optional<CustomerRow>> customer_by_local_id(Connection& connection, std::string_view local_id) {
  return customer_where(connection, "SELECT " POS_CUSTOMER_COLUMNS " FROM customer WHERE local_id = ?1", local_id);
}

Result<std::optional<CustomerRow>> customer_by_erp_name(Connection& connection, std::string_view erp_name) {
  return customer_where(connection, "SELECT " POS_CUSTOMER_COLUMNS " FROM customer WHERE erp_name = ?1", erp_name);
}

Result<std::optional<CustomerRow>> customer_by_key(Connection& connection, std::string_view key) {
  const std::string_view trimmed = trim(key);
  // The ERPNext name is tried first, so a key that is one customer's ERPNext name and another's
  // local id finds the former. Trimming happens only here; the two lookups themselves match
  // exactly.
  TRY_ASSIGN(auto customer, customer_by_erp_name(connection, trimmed));
  if (customer) return customer;
  return customer_by_local_id(connection, trimmed);
}

// For callers that cannot go on without the customer: absence becomes a not-found error, while a
// database error passes through unchanged.
Result<CustomerRow> find_customer(Connection& connection, std::string_view key) {
  TRY_ASSIGN(auto customer, customer_by_key(connection, key));
  if (!customer) return std::unexpected(CoreError::not_found("Customer not found"));
  return std::move(*customer);
}

Result<std::optional<std::string>> customer_group_of(Connection& connection, std::string_view local_id) {
  return sqlite_guarded([&]() -> Result<std::optional<std::string>> {
    const auto row = connection.query_row<Text>("SELECT customer_group FROM customer WHERE local_id = ?1", local_id);
    // The outer optional is the row, the inner one the column, and the checks must run in this
    // order because each dereference relies on the one before. A missing row, a NULL group and a
    // blank group all give none.
    if (!row || !std::get<0>(*row) || is_blank(*std::get<0>(*row))) return std::nullopt;
    return std::get<0>(*row);
  });
}

Result<CreditLimit> customer_credit_limit(Connection& connection, std::string_view local_id) {
  return sqlite_guarded([&]() -> Result<CreditLimit> {
    // COALESCE lets a NULL stamp be read as a plain string.
    const auto row = connection.query_row<std::optional<std::int64_t>, std::string>(
        "SELECT credit_limit_minor, COALESCE(credit_limit_updated_at, '') FROM customer WHERE local_id = ?1", local_id);
    // An unknown customer gives a default `CreditLimit`, not an error, so callers that must know
    // the customer exists have to check that separately.
    if (!row) return CreditLimit{};
    return CreditLimit{std::get<0>(*row), std::get<1>(*row)};
  });
}

Result<void> set_credit_limit(Connection& connection, std::string_view local_id, std::int64_t limit_minor,
                              Instant now) {
  return sqlite_guarded([&] {
    // Only the limit and its own stamp change; `updated_at` and the sync state stay as they were.
    // The next pulled record of this customer replaces the value.
    connection.execute("UPDATE customer SET credit_limit_minor = ?2, credit_limit_updated_at = ?3 WHERE local_id = ?1",
                       local_id, limit_minor, format_utc_millis(now));
  });
}

Result<void> enable_customer_credit(Connection& connection, std::string_view local_id, Instant now) {
  return sqlite_guarded([&] {
    // Leaves `sync_state` alone, so a synced customer is not queued again by this.
    connection.execute("UPDATE customer SET credit_enabled = 1, updated_at = ?2 WHERE local_id = ?1", local_id,
                       format_utc_millis(now));
  });
}

// Credit may be stored under the local id, the ERPNext name or both, so both rows are read when
// the customer has both keys.
Result<std::optional<CustomerCredit>> load_customer_credit(Connection& connection, const CustomerKey& key) {
  TRY_ASSIGN(auto by_local_id, credit_row(connection, key.local_id));
  if (!key.erp_name) return by_local_id;
  TRY_ASSIGN(auto by_erp_name, credit_row(connection, *key.erp_name));
  if (by_local_id && by_erp_name) {
    // The row fetched later wins: 10:05 under the ERPNext name beats 10:00 under the local id, and
    // a tie keeps the local id's row. The stamps compare as text, which gives time order only
    // while they share one format.
    return by_erp_name->local_fetched_at > by_local_id->local_fetched_at ? by_erp_name : by_local_id;
  }
  return by_local_id ? by_local_id : by_erp_name;
}

Result<void> store_customer_credit(Connection& connection, std::string_view customer_key,
                                   const CustomerCredit& credit) {
  return sqlite_guarded([&] {
    // Each key holds one row, and a new answer replaces all its columns. An absent limit or
    // overdue amount therefore clears the old one instead of keeping it.
    connection.execute(
        "INSERT INTO customer_credit (customer_key, outstanding_minor, limit_minor, fetched_at, local_fetched_at, "
        "overdue_minor, oldest_unpaid, credit_days) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(customer_key) DO UPDATE SET outstanding_minor = excluded.outstanding_minor, "
        "limit_minor = excluded.limit_minor, fetched_at = excluded.fetched_at, "
        "local_fetched_at = excluded.local_fetched_at, overdue_minor = excluded.overdue_minor, "
        "oldest_unpaid = excluded.oldest_unpaid, credit_days = excluded.credit_days",
        customer_key, credit.outstanding_minor, credit.limit_minor, credit.fetched_at, credit.local_fetched_at,
        credit.overdue_minor, credit.oldest_unpaid, credit.credit_days);
  });
}

// Sales of 1000, returns of 200 and unsent cash receipts of 300 give 500. The same `since` goes to
// both queries so that invoices and receipts are measured against one balance.
Result<std::int64_t> on_account_total(Connection& connection, const CustomerKey& key,
                                      const std::optional<std::string>& since) {
  // Returns are stored with a positive amount and negated in the sum. Without an ERPNext name,
  // `customer = ?2` compares with NULL and matches nothing, leaving the local id to decide.
  // Without `since`, synced invoices are left out entirely.
  TRY_ASSIGN(const std::int64_t invoices, sqlite_guarded([&] {
               return std::get<0>(*connection.query_row<std::int64_t>(
                   "SELECT COALESCE(SUM(CASE WHEN is_return = 0 THEN on_account_minor ELSE -on_account_minor END), 0) "
                   "FROM sales_invoice WHERE on_account_minor > 0 AND (customer_local_id = ?1 OR customer = ?2) "
                   "AND sync_state != 'refused' AND (sync_state != 'synced' OR (?3 IS NOT NULL AND synced_at > ?3))",
                   key.local_id, key.erp_name, since));
             }));
  TRY_ASSIGN(const std::int64_t receipts, unsent_cash_receipts_total(connection, key.local_id, key.erp_name, since));
  std::int64_t total = 0;
  // The difference can leave the 64-bit range even when both sums fit, so it is checked and
  // reported as an error.
  if (__builtin_sub_overflow(invoices, receipts, &total)) return std::unexpected(database_error("integer overflow"));
  return total;
}

// Credit stored earlier under the local id is not moved to the new name; `load_customer_credit`
// finds it there still. The two updates land together only inside the caller's transaction.
Result<void> record_customer_synced(Connection& connection, std::string_view local_id, std::string_view erp_name,
                                    Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    // The name is unique: a customer the back office merged into this one
    // gives it up first.
    connection.execute("UPDATE customer SET erp_name = NULL, disabled = 1 WHERE erp_name = ?1 AND local_id <> ?2",
                       erp_name, local_id);
    // Must come after the update above, or the name could still belong to another row. That update
    // skips this local id, so repeating the call does not disable the customer itself.
    connection.execute(
        "UPDATE customer SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, updated_at = ?2 "
        "WHERE local_id = ?3",
        erp_name, at, local_id);
  });
}

Result<void> set_customer_sync_state(Connection& connection, std::string_view local_id, SyncState state,
                                     std::optional<std::string_view> error, Instant now) {
  const std::string at = format_utc_millis(now);
  return sqlite_guarded([&] {
    // Without an `error` the column is set to NULL, so every change of state also replaces or
    // clears the earlier message.
    connection.execute("UPDATE customer SET sync_state = ?1, sync_error = ?2, updated_at = ?3 WHERE local_id = ?4",
                       sync_state_text(state), error, at, local_id);
  });
}

// Stops at the first record that fails. Records before it are already written by then, so undoing
// them is up to the caller's transaction.
Result<void> apply_customer_page(Connection& connection, std::span<const JsonValue> records,
                                 std::span<const std::string> tombstones, Instant now) {
  std::optional<std::uint32_t> precision;
  bool precision_read = false;
  for (const JsonValue& value : records) {
    TRY_ASSIGN(const auto record, read_named_page_record<CustomerRecord>("customer", value, read_customer_record));
    // The precision is looked up once, at the first record, and reused for the rest of the page. A
    // page with only tombstones, or an empty one, therefore works without a cached POS Profile.
    if (!precision_read) {
      TRY_ASSIGN(precision, cached_currency_precision(connection));
      precision_read = true;
    }
    if (!precision) return std::unexpected(page_error("customer needs the POS Profile, which is not cached"));
    TRY(store_customer(connection, record, *precision, now));
  }
  // Tombstones run after the records, so a name that appears in both ends up disabled. The row is
  // kept, not deleted, so documents that refer to its local id still find it. A name with no local
  // row changes nothing.
  return sqlite_guarded([&] {
    for (const std::string& name : tombstones) {
      connection.execute("UPDATE customer SET disabled = 1 WHERE erp_name = ?1", name);
    }
  });
}

CreditCustomerView customer_row_to_view(const CustomerRow& customer) {
  // The values go by position in an order that differs from `CustomerRow`: the customer name comes
  // before the ERPNext name here. The last two fields start as none because the row holds nothing
  // for them.
  return {customer.local_id, customer.customer_name,  customer.erp_name,   customer.mobile_no, customer.tax_id,
          customer.location, customer.credit_enabled, customer.sync_state, std::nullopt,       std::nullopt};
}

}  // namespace pos
