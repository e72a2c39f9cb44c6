/*
 * Reads the till's database for the day close: refunds on House Account returns, audit records and
 * user names. Stored audit details pass through one lenient parser, so a damaged detail becomes
 * JSON null and does not fail the read, whereas a failed query is returned as an error. Functions
 * that look up a single value use an empty optional for "nothing found", which callers must keep
 * apart from an error.
 */
#include "restaurant-core/src/day/day_close_queries.hpp"

#include <tuple>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {
namespace {

// A return concerns a House Account when it puts money on one, when it
// cancelled a House Account bill, or when the sale it returns was put on one.
constexpr std::string_view kAccountReturnsSql =
    "SELECT r.local_id FROM sales_invoice r WHERE r.shift_local_id = ?1 AND r.is_return = 1 "
    "AND r.sync_state != 'refused' AND (r.on_account_minor <> 0 "
    "OR EXISTS (SELECT 1 FROM rest_credit_cancel c WHERE c.return_local_id = r.local_id) "
    "OR EXISTS (SELECT 1 FROM sales_invoice s WHERE s.is_return = 0 AND s.on_account_minor > 0 "
    "AND (s.local_id = r.return_against_local_id "
    "OR (r.return_against_erp IS NOT NULL AND s.erp_name = r.return_against_erp))))";

// Absent text and text that is not valid JSON both end as JSON null, so callers cannot tell them
// apart and need to check the type before reading fields.
pos::JsonValue detail_or_null(const std::optional<std::string>& text) {
  if (!text) return pos::JsonValue();
  auto parsed = pos::parse_json(*text);
  return parsed ? std::move(*parsed) : pos::JsonValue();
}

}  // namespace

Result<ReturnRefunds> account_return_refunds(pos::Connection& db, std::string_view shift_local_id,
                                             std::uint32_t precision, const CashRule& rule) {
  TRY_ASSIGN(const auto returns,
             store_guarded([&] { return db.query<std::string>(kAccountReturnsSql, shift_local_id); }));
  // The count covers every matching return, including one whose payments are all skipped by the
  // rule below and so add nothing to the refunds.
  ReturnRefunds out{.count = static_cast<std::uint32_t>(returns.size()), .refunded = {}};
  for (const auto& [local_id] : returns) {
    TRY_ASSIGN(const auto payments, store_guarded([&] {
                 return db.query<std::string, std::int64_t>(
                     "SELECT mode_of_payment, amount_minor FROM sales_invoice_payment WHERE invoice_local_id = ?1",
                     local_id);
               }));
    for (const auto& [mode, amount_minor] : payments) {
      // The rule picks payment modes, so a return paid back partly in a mode it does not count
      // adds only the other part.
      if (!rule.counts(mode)) continue;
      // Refunds may be stored negative; they count by their size.
      const pos::Decimal amount =
          pos::Decimal::from_minor_units(amount_minor, precision).value_or(pos::Decimal()).abs();
      // With a precision of 2, stored amounts of -500 and 250 add 5.00 and 2.50, making 7.50.
      add_to(out.refunded, amount);
    }
  }
  return out;
}

// The two kinds of emptiness differ: no optional value means no such event was recorded, while a
// JSON null inside it means the event exists but its detail is missing or unreadable. The highest
// id wins when a shift has several events of the type.
Result<std::optional<pos::JsonValue>> latest_shift_audit_detail(pos::Connection& db, std::string_view event_type,
                                                                std::string_view shift_local_id) {
  TRY_ASSIGN(auto row, store_guarded([&] {
               return db.query_row<std::optional<std::string>>(
                   "SELECT detail_json FROM audit_event WHERE event_type = ?1 AND entity_type = 'Tovira POS Shift'\n"
                   "         AND entity_id = ?2 ORDER BY id DESC LIMIT 1",
                   event_type, shift_local_id);
             }));
  if (!row) return std::nullopt;
  return detail_or_null(std::get<0>(*row));
}

// Both bounds are inclusive, and without an upper one the range is open-ended. Entries come oldest
// first, and a record with an unreadable detail is kept, so its actor is not lost.
Result<std::vector<AuditEntry>> audit_events_between(pos::Connection& db, std::string_view event_type,
                                                     std::string_view from, std::optional<std::string_view> to) {
  TRY_ASSIGN(auto rows, store_guarded([&] {
               return db.query<std::optional<std::string>, std::optional<std::string>>(
                   "SELECT detail_json, actor FROM audit_event WHERE event_type = ?1 AND created_at >= ?2 "
                   "AND (?3 IS NULL OR created_at <= ?3) ORDER BY created_at",
                   event_type, from, to);
             }));
  std::vector<AuditEntry> entries;
  entries.reserve(rows.size());
  for (auto& [detail, actor] : rows) {
    entries.push_back(AuditEntry{.detail = detail_or_null(detail), .actor = std::move(actor)});
  }
  return entries;
}

// Steps the statement as it stands, so its parameters must be bound beforehand. A missing row and
// a NULL in the first column give the same empty result, and later rows are not read.
Result<std::optional<std::string>> first_row_text(pos::Statement& query) {
  return store_guarded([&]() -> std::optional<std::string> {
    if (!query.step()) return std::nullopt;
    return query.row().get<std::optional<std::string>>(0);
  });
}

// Falls back from the cashier's full name to the trimmed user id, so a user unknown to the till is
// still shown by something. Only a missing or blank user gives none; a failed lookup is an error
// and does not trigger the fallback.
Result<std::optional<std::string>> user_display_name(pos::Connection& db, std::optional<std::string_view> user) {
  if (!user || pos::is_blank(*user)) return std::nullopt;
  const std::string_view trimmed = pos::trim(*user);
  auto cashier = pos::cashier_by_user(db, trimmed);
  if (!cashier) return std::unexpected(RestaurantError::from_core(cashier.error()));
  if (*cashier && !pos::is_blank((*cashier)->full_name)) return (*cashier)->full_name;
  return std::string(trimmed);
}

}  // namespace restaurant
