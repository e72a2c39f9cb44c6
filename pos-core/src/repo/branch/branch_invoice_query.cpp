/*
 * Reads the branch's stored invoice copies from SQLite and turns them into full records or list
 * summaries. The full-record queries start from the same SELECT text and go through one row
 * reader, so column order is a contract between those two. Single lookups append a fixed condition
 * to that text, while the list builds its conditions from the filter and maps each record to a
 * summary. Caller text reaches SQL as bound parameters, not as part of the statement. The totals
 * lookup stands apart and reads the event table instead.
 */
#include "pos-core/src/repo/branch/branch_invoice_query.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

using Text = std::optional<std::string>;

// The copy `b` whole, its returned invoice `o` giving the number it shows.
constexpr std::string_view kRecordSource =
    "SELECT b.local_id, b.device_id, b.device_short, b.offline_number, b.erp_name, b.is_return, "
    "COALESCE(o.offline_number, b.return_against_erp), b.customer, b.customer_local_id, b.customer_name, "
    "b.cashier, b.shift_local_id, b.currency, b.grand_total, b.rounded_total, b.posting_date, b.posting_time, "
    "b.sync_state, b.sync_error, b.fawtara_status, b.payload_json, b.created_at "
    "FROM branch_invoice b LEFT JOIN branch_invoice o ON o.local_id = b.return_against_local_id ";

// One row of kRecordSource.
BranchInvoiceRecord read_branch_invoice_row(const Row& row) {
  // Columns are read by position, so the indexes 0 to 21 must follow the SELECT list of
  // kRecordSource exactly; a column added in the middle there shifts every index after it. Index 6
  // is the COALESCE over the joined invoice. Columns read as Text may be NULL, the others are read
  // as plain values.
  return BranchInvoiceRecord{.local_id = row.get<std::string>(0),
                             .device_id = row.get<std::string>(1),
                             .device_short = row.get<Text>(2),
                             .offline_number = row.get<std::string>(3),
                             .erp_name = row.get<Text>(4),
                             .is_return = row.get<std::int64_t>(5) != 0,
                             .return_against = row.get<Text>(6),
                             .customer = row.get<Text>(7),
                             .customer_local_id = row.get<Text>(8),
                             .customer_name = row.get<Text>(9),
                             .cashier = row.get<Text>(10),
                             .shift_local_id = row.get<Text>(11),
                             .currency = row.get<std::string>(12),
                             .grand_total = row.get<std::string>(13),
                             .rounded_total = row.get<std::string>(14),
                             .posting_date = row.get<std::string>(15),
                             .posting_time = row.get<std::string>(16),
                             .sync_state = sync_state_from_stored(row.get<std::string>(17)),
                             .sync_error = row.get<Text>(18),
                             .fawtara_status = row.get<Text>(19),
                             .payload_json = row.get<std::string>(20),
                             .created_at = row.get<std::string>(21)};
}

// The first copy `condition` picks, ?1 bound to `value`; `condition` is one of
// this file's fixed texts.
std::optional<BranchInvoiceRecord> record_where(Connection& connection, std::string_view condition,
                                                std::string_view value) {
  // The condition must name its columns with the `b.` prefix: the table is joined to itself, so a
  // bare `local_id` would be ambiguous to SQLite.
  auto statement = connection.prepare(std::string(kRecordSource).append(condition));
  statement.bind(value);
  // No row is a normal answer, an empty optional inside a successful result; a database failure
  // takes the guard's error path instead.
  if (!statement.step()) return std::nullopt;
  return read_branch_invoice_row(statement.row());
}

// The search text as a LIKE pattern matching it anywhere, its own '\', '%'
// and '_' taken literally.
std::string contains_pattern(std::string_view text) {
  // For example `5%_a` becomes `%5\%\_a%`, which finds the text "5%_a" itself and not a 5 followed
  // by anything. The backslash is escaped too, since it is the escape character. The pattern works
  // only in a LIKE that declares ESCAPE '\'.
  std::string pattern = "%";
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

// Upper bound on the rows one list call returns, whatever limit the filter asks for.
constexpr std::uint32_t kMaxListed = 500;

}  // namespace

Result<std::optional<BranchInvoiceRecord>> branch_invoice_by_local_id(Connection& connection,
                                                                      std::string_view local_id) {
  return sqlite_guarded([&] { return record_where(connection, "WHERE b.local_id = ?1", local_id); });
}

// The three alternatives share the one bound text, and their parentheses keep `is_return = 0` in
// force for each of them. NOCASE folds ASCII letters only, which differs from the Unicode folding
// of the list search. LIMIT 1 comes without an ORDER BY, so when several sales match, the query
// does not define which one is taken.
Result<std::optional<BranchInvoiceRecord>> find_branch_sale(Connection& connection, std::string_view typed) {
  const std::string_view text = trim(typed);
  return sqlite_guarded([&] {
    return record_where(connection,
                        "WHERE b.is_return = 0 AND (b.offline_number = ?1 COLLATE NOCASE "
                        "OR b.erp_name = ?1 COLLATE NOCASE OR b.local_id = ?1) LIMIT 1",
                        text);
  });
}

InvoiceSummary branch_invoice_summary(const BranchInvoiceRecord& row) {
  // The name falls back in two steps: customer_name, then customer, then an empty string. The
  // summary's grand_total is filled from rounded_total, so a record with grand_total 10.03 and
  // rounded_total 10.00 is listed at 10.00.
  return InvoiceSummary{
      .shift_local_id = row.shift_local_id,
      .local_id = row.local_id,
      .offline_number = row.offline_number,
      .erp_name = row.erp_name,
      .is_return = row.is_return,
      .return_against = row.return_against,
      .customer_name = row.customer_name.value_or(row.customer.value_or("")),
      .posting_date = row.posting_date,
      .posting_time = row.posting_time,
      .grand_total = row.rounded_total,  // the amount due
      .currency = row.currency,
      .sync_state = row.sync_state,
      .sync_error = row.sync_error,
  };
}

// `WHERE 1 = 1` lets each optional condition be added with a leading AND, without tracking which
// one comes first.
Result<std::vector<InvoiceSummary>> list_branch_invoices(Connection& connection, const InvoiceFilter& filter) {
  // Parameters keep their places whatever the filter holds: ?1 the search,
  // ?2 the state, ?3 the limit.
  std::string sql = std::string(kRecordSource).append("WHERE 1 = 1");
  // Stays empty when the search is missing or blank. ?1 then does not occur in the SQL, yet
  // binding it is still valid: SQLite counts parameters up to the highest number used, and ?3 is
  // always present.
  std::optional<std::string> pattern;
  if (filter.query && !is_blank(*filter.query)) {
    // Both sides folded by the one Unicode lower case.
    pattern = contains_pattern(lower_case(trim(*filter.query)));
    // The columns go through the SQL function lower_case, which is not a SQLite built-in, so the
    // connection must have it registered. COALESCE to '' makes a missing name a non-match instead
    // of NULL. The outer parentheses keep the ORs from escaping the kind and state conditions
    // added after them.
    sql +=
        " AND (lower_case(b.offline_number) LIKE ?1 ESCAPE '\\' "
        "OR lower_case(COALESCE(b.erp_name, '')) LIKE ?1 ESCAPE '\\' "
        "OR lower_case(COALESCE(b.customer_name, b.customer, '')) LIKE ?1 ESCAPE '\\')";
  }
  // A kind other than these two adds no condition, so sales and returns are listed together.
  if (filter.kind == InvoiceKind::sales) sql += " AND b.is_return = 0";
  if (filter.kind == InvoiceKind::returns) sql += " AND b.is_return = 1";
  std::optional<std::string_view> state;
  if (filter.sync_state) {
    state = sync_state_text(*filter.sync_state);
    sql += " AND b.sync_state = ?2";
  }
  sql += " ORDER BY b.created_at DESC, b.offline_number DESC LIMIT ?3";
  // A limit of 0 becomes 1 and 9000 becomes 500. The clamp runs on the unsigned value before it is
  // widened to the 64-bit integer SQLite binds.
  const std::int64_t limit = std::clamp<std::uint32_t>(filter.limit, 1, kMaxListed);
  return sqlite_guarded([&] {
    auto statement = connection.prepare(sql);
    statement.bind(pattern, state, limit);
    std::vector<InvoiceSummary> listed;
    while (statement.step()) listed.push_back(branch_invoice_summary(read_branch_invoice_row(statement.row())));
    return listed;
  });
}

Result<std::optional<std::string>> latest_branch_totals_json(Connection& connection, std::string_view local_id) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    // Events without totals are filtered out before ordering, so a later event that carries none
    // does not hide the totals of an earlier one. With totals in events 3 and 5 and none in 7,
    // event 5 answers.
    const auto row = connection.query_row<std::string>(
        "SELECT totals_json FROM branch_event WHERE local_id = ?1 AND totals_json IS NOT NULL "
        "ORDER BY sequence_no DESC LIMIT 1",
        local_id);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

}  // namespace pos
