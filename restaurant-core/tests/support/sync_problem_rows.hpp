#pragma once

// Outbox events and charge checks put on a till's database the way the sync
// and the charge check leave them, and the shell's sync problem hooks
// recorded.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/records/bills/charge_gap.hpp"
#include "restaurant-core/src/service/sync/sync_problems.hpp"

namespace restaurant::testing {

class RecordingSyncHooks final : public SyncProblemHooks {
 public:
  void publish_hub_status() override { ++published; }
  std::vector<std::string> take_hub_refresh_orders() override { return std::exchange(to_refresh, {}); }

  int published = 0;
  std::vector<std::string> to_refresh;
};

// A pending event queued after every other; its label is its id.
inline void queue_event(pos::Connection& db, std::string_view id, std::string_view type, std::string_view local_id,
                        std::string_view payload = "{}", std::string_view at = "2026-12-27T09:00:00.000Z") {
  db.execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, payload_hash,"
      " sequence_no, label, state, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, 'update', ?4, 'h', (SELECT COALESCE(MAX(sequence_no), 0) + 1 FROM sync_outbox), ?1,"
      " 'pending', ?5, ?5)",
      id, type, local_id, payload, at);
}

// The payload of a bill that settles the order.
inline std::string bill_payload(std::string_view order_local_id) {
  return std::string(R"({"extensions":{"tovira_restaurant":{"order_local_id":")") + std::string(order_local_id) +
         R"("}}})";
}

// The sync gave the event up with this code and text.
inline void block_event(pos::Connection& db, std::string_view id, std::string_view code,
                        std::optional<std::string_view> text = std::nullopt) {
  db.execute(
      "UPDATE sync_outbox SET state = 'blocked', attempt_count = attempt_count + 1, last_error_code = ?2,"
      " last_error_text = ?3, updated_at = '2026-12-27T09:30:00.000Z' WHERE event_id = ?1",
      id, code, text);
}

inline std::string outbox_state(pos::Connection& db, std::string_view id) {
  return std::get<0>(*db.query_row<std::string>("SELECT state FROM sync_outbox WHERE event_id = ?1", id));
}

// A charge check in state 'gap'; `gap_json` as stored, none for NULL.
inline void charge_gap_row(pos::Connection& db, std::string_view invoice, std::string_view order,
                           std::optional<std::string_view> receipt_no, std::optional<std::string> gap_json,
                           std::string_view created_at = "2026-12-27T08:00:00.000Z") {
  db.execute(
      "INSERT INTO rest_charge_check (invoice_local_id, order_local_id, receipt_no, copy_json, state, gap_json,"
      " created_at) VALUES (?1, ?2, ?3, '{}', 'gap', ?4, ?5)",
      invoice, order, receipt_no, gap_json, created_at);
}

// Two teas and a coffee without a name, not charged.
inline ChargeGap tea_and_coffee_gap() {
  return ChargeGap{
      .lines = {{.line_id = "l1", .item_code = "TEA", .item_name = "Tea", .qty = "2", .amount = "2.000"},
                {.line_id = "l2", .item_code = "COF-1", .item_name = std::nullopt, .qty = "1", .amount = "1.500"}},
      .amount = "3.500",
      .merged_into = std::nullopt,
      .receipt_no = std::nullopt,
  };
}

}  // namespace restaurant::testing
