/*
 * Keeps the outcome of each cancel in the till's database and finds it again. keep_cancel writes a
 * cancel as JSON under its client reference and bill key; find_kept_cancel reads it back by the
 * reference, and find_cancel_view by the bill, falling back to the newest return against that
 * bill. outbox_approver recovers the approver for such a return from its sync event. Each function
 * works on the connection it is given, so the caller decides which job it runs in.
 */
#include "restaurant-core/src/service/credit/credit_cancel_store.hpp"

#include <array>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/erp/open_invoice.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// A row that clashes with a uniqueness constraint is skipped without an error, so the earlier row
// stays and keep_cancel still succeeds.
constexpr std::string_view kKeepCancelSql =
    "INSERT OR IGNORE INTO rest_credit_cancel\n"
    "         (client_ref, bill_key, return_local_id, view_json, created_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5)";

constexpr std::string_view kKeptCancelSql = "SELECT view_json, bill_key FROM rest_credit_cancel WHERE client_ref = ?1";

constexpr std::string_view kCancelBillSql =
    "SELECT local_id, erp_name, offline_number FROM sales_invoice\n"
    "             WHERE is_return = 0 AND (local_id = ?1 OR erp_name = ?1) LIMIT 1";

constexpr std::string_view kNewestKeptSql =
    "SELECT view_json FROM rest_credit_cancel WHERE bill_key = ?1 ORDER BY created_at DESC LIMIT 1";

// Either reference to the original is enough to match. The null checks switch off the side for
// which no key is known, and the newest return wins when there are several.
constexpr std::string_view kNewestReturnSql =
    "SELECT local_id FROM sales_invoice\n"
    "             WHERE is_return = 1 AND ((?1 IS NOT NULL AND return_against_local_id = ?1)\n"
    "                                      OR (?2 IS NOT NULL AND return_against_erp = ?2))\n"
    "             ORDER BY created_at DESC LIMIT 1";

constexpr std::string_view kNewestEventSql =
    "SELECT payload_json FROM sync_outbox WHERE aggregate_local_id = ?1 ORDER BY sequence_no DESC LIMIT 1";

}  // namespace

// Text that cannot be read as a kept cancel becomes a serialization error, so a damaged row is not
// mistaken for a missing one.
Result<KeptCancel> read_kept_cancel_text(std::string_view text) {
  auto kept = pos::read_json_text(text, read_kept_cancel);
  if (!kept) return std::unexpected(serialization_error(kept.error().text()));
  return std::move(*kept);
}

Result<void> keep_cancel(pos::Connection& connection, std::string_view client_ref, std::string_view bill_key,
                         const KeptCancel& kept, std::string_view created_at) {
  const std::string json = pos::write_json(kept_cancel_json(kept));
  return store_guarded(
      [&] { connection.execute(kKeepCancelSql, client_ref, bill_key, kept.view.return_local_id, json, created_at); });
}

Result<std::optional<KeptAnswer>> find_kept_cancel(pos::Connection& connection, std::string_view client_ref) {
  TRY_ASSIGN(const auto rows, store_guarded([&] {
               return connection.query<std::optional<std::string>, std::string>(kKeptCancelSql, client_ref);
             }));
  // A null view is treated like no row.
  if (rows.empty() || !std::get<0>(rows.front())) return std::nullopt;
  TRY_ASSIGN(KeptCancel kept, read_kept_cancel_text(*std::get<0>(rows.front())));
  // The stored print outcome belongs to an earlier attempt, so it is cleared before the view is
  // answered again.
  kept.view.print.reset();
  return KeptAnswer{.bill_key = std::get<1>(rows.front()), .view = std::move(kept.view)};
}

// At most one of the kept cancel and the return id is filled. Both empty is a normal answer
// meaning that no cancel was found; the bill row is given whenever it exists.
Result<CancelLookup> find_cancel_view(pos::Connection& connection, std::string_view key) {
  const std::optional<std::string_view> prefixed = pos::bill_key_local_id(key);
  // The key may be a prefixed local id or an ERP name; the sales table stores local ids without
  // the prefix, so it is removed for this query.
  const std::string_view lookup = prefixed ? *prefixed : key;
  CancelLookup out;
  TRY_ASSIGN(const auto bills, store_guarded([&] {
               return connection.query<std::string, std::optional<std::string>, std::optional<std::string>>(
                   kCancelBillSql, lookup);
             }));
  if (!bills.empty()) {
    const auto& [local_id, erp_name, number] = bills.front();
    out.bill = CancelBillRow{local_id, erp_name, number.value_or("")};
  }

  // A cancel is stored under the key used at the time, which may differ from today's key, for
  // example when the bill has since gained an ERP name. The key as given is tried first, then the
  // bill's local form, then its ERP name. A repeated candidate merely asks again.
  std::vector<std::string> candidates{std::string(key)};
  if (out.bill) {
    candidates.push_back(pos::local_bill_key(out.bill->local_id));
    if (out.bill->erp_name) candidates.push_back(*out.bill->erp_name);
  }
  for (const std::string& candidate : candidates) {
    TRY_ASSIGN(const auto rows,
               store_guarded([&] { return connection.query<std::optional<std::string>>(kNewestKeptSql, candidate); }));
    // The first candidate with a stored view wins; dates are compared within one key, not between
    // candidates.
    if (rows.empty() || !std::get<0>(rows.front())) continue;
    TRY_ASSIGN(out.kept, read_kept_cancel_text(*std::get<0>(rows.front())));
    return out;
  }

  std::optional<std::string> local_id;
  std::optional<std::string> erp_name;
  if (out.bill) {
    local_id = out.bill->local_id;
    erp_name = out.bill->erp_name;
  } else if (prefixed) {
    // With no bill row here, a return may still refer to it, so the key's own form decides which
    // reference is searched.
    local_id = std::string(*prefixed);
  } else {
    erp_name = std::string(key);
  }
  TRY_ASSIGN(const auto returns,
             store_guarded([&] { return connection.query<std::string>(kNewestReturnSql, local_id, erp_name); }));
  if (!returns.empty()) out.return_local_id = std::get<0>(returns.front());
  return out;
}

// An event payload of {"approval": {"approved_by": "ann"}} gives ann. A missing event, unreadable
// JSON or another shape gives none, because a reprint can do without the approver; only a storage
// failure is an error.
Result<std::optional<std::string>> outbox_approver(pos::Connection& connection, std::string_view local_id) {
  TRY_ASSIGN(const auto rows,
             store_guarded([&] { return connection.query<std::optional<std::string>>(kNewestEventSql, local_id); }));
  if (rows.empty() || !std::get<0>(rows.front())) return std::nullopt;
  const auto payload = pos::parse_json(*std::get<0>(rows.front()));
  if (!payload || !payload->is_object()) return std::nullopt;
  const pos::JsonValue* approval = payload->find("approval");
  if (approval == nullptr || !approval->is_object()) return std::nullopt;
  const pos::JsonValue* approved_by = approval->find("approved_by");
  if (approved_by == nullptr || !approved_by->is_string()) return std::nullopt;
  return approved_by->as_string();
}

}  // namespace restaurant
