#include "restaurant-core/src/qr/qr_store.hpp"

#include <chrono>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

using StoredRow =
    std::tuple<std::string, std::string, std::optional<std::string>, std::optional<std::string>, std::string>;

constexpr std::chrono::hours kDecidedKeptFor{24};

Result<QrStoredRequest> stored_from(StoredRow row) {
  auto& [record_json, status, local_status, decision_json, first_seen] = row;
  return QrStoredRequest::from_row(record_json, std::move(status), std::move(local_status), decision_json,
                                   std::move(first_seen));
}

RestaurantError unreadable(const pos::JsonError& error) { return RestaurantError(ErrorCode::internal, error.text()); }

}  // namespace

Result<bool> store_qr_record(pos::Connection& db, const pos::JsonValue& value, pos::Instant now) {
  auto record = read_qr_record(value);
  if (!record) {
    return std::unexpected(
        RestaurantError(ErrorCode::validation, fmt::format("bad qr_request record: {}", record.error().text())));
  }
  if (pos::is_blank(record->name)) return false;
  return store_guarded([&]() -> bool {
    const auto stored = db.query_row<std::string, std::optional<std::string>, std::optional<std::string>>(
        "SELECT status, modified, local_status FROM rest_qr WHERE name = ?1", record->name);
    if (stored && std::get<0>(*stored) == record->status && std::get<1>(*stored) == record->modified) return false;
    const bool keep_local = record->status == "pending";
    const std::string at = pos::format_utc_millis(now);
    db.execute(
        "INSERT INTO rest_qr (name, kind, status, table_name, record_json, modified, first_seen, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7) "
        "ON CONFLICT(name) DO UPDATE SET kind = excluded.kind, status = excluded.status, "
        "table_name = excluded.table_name, record_json = excluded.record_json, modified = excluded.modified, "
        "local_status = CASE WHEN ?8 THEN rest_qr.local_status ELSE NULL END, "
        "decision_json = CASE WHEN ?8 THEN rest_qr.decision_json ELSE NULL END, "
        "updated_at = excluded.updated_at",
        record->name, record->kind, record->status, record->table, write_qr_record(*record), record->modified, at,
        keep_local);
    return true;
  });
}

Result<QrStoredRequest> QrStoredRequest::from_row(const std::string& record_json, std::string status,
                                                  std::optional<std::string> local_status,
                                                  const std::optional<std::string>& decision_json,
                                                  std::string first_seen) {
  auto record = pos::read_json_text(record_json, read_qr_record);
  if (!record) return std::unexpected(unreadable(record.error()));
  std::optional<QrDecision> decision;
  if (decision_json) {
    auto read = pos::read_json_text(*decision_json, read_qr_decision);
    if (!read) return std::unexpected(unreadable(read.error()));
    decision = std::move(*read);
  }
  return QrStoredRequest{.record = std::move(*record),
                         .status = std::move(status),
                         .local_status = std::move(local_status),
                         .decision = std::move(decision),
                         .first_seen = std::move(first_seen)};
}

Result<QrStoredRequest> read_stored_qr_request(pos::Connection& db, std::string_view name) {
  TRY_ASSIGN(
      auto row, store_guarded([&] {
        return db
            .query_row<std::string, std::string, std::optional<std::string>, std::optional<std::string>, std::string>(
                fmt::format("SELECT {} FROM rest_qr WHERE name = ?1", kQrStoredColumns), name);
      }));
  if (!row) {
    return std::unexpected(
        RestaurantError(ErrorCode::not_found, fmt::format("QR request {} is not on this device", name)));
  }
  return stored_from(std::move(*row));
}

Result<std::vector<QrRequestView>> list_stored_qr_requests(pos::Connection& db, std::int64_t expire_minutes,
                                                           pos::Instant now) {
  const std::string cut_off = pos::format_utc_millis(now - kDecidedKeptFor);
  TRY_ASSIGN(
      auto rows, store_guarded([&] {
        db.execute("DELETE FROM rest_qr WHERE status != ?1 AND local_status IS NULL AND updated_at < ?2", "pending",
                   cut_off);
        return db.query<std::string, std::string, std::optional<std::string>, std::optional<std::string>, std::string>(
            fmt::format("SELECT {} FROM rest_qr ORDER BY first_seen, name", kQrStoredColumns));
      }));
  std::vector<QrRequestView> views;
  views.reserve(rows.size());
  for (StoredRow& row : rows) {
    TRY_ASSIGN(const QrStoredRequest stored, stored_from(std::move(row)));
    views.push_back(build_qr_request_view(stored, now, expire_minutes));
  }
  return views;
}

}  // namespace restaurant
