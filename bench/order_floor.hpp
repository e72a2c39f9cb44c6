#pragma once

// The floor an order write is measured against: per transaction, a 2 KB
// document row rewritten in place and one new outbox row.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "pos-core/src/db/sqlite.hpp"

namespace restaurant::bench {

// Order local ids as the tills make them.
inline std::string bench_order_id(int order) { return fmt::format("0190b7e2-4a1c-7c3e-9f00-{:012}", order); }

class OrderFloor {
 public:
  explicit OrderFloor(pos::Connection& db) : db_(db) {
    db_.execute_batch("CREATE TABLE floor_doc (id TEXT PRIMARY KEY, body TEXT NOT NULL)");
  }

  // Write number `write` of the order `order`.
  void write(int order, std::int64_t write) {
    pos::Transaction transaction(db_, pos::TransactionKind::immediate);
    db_.execute("INSERT INTO floor_doc (id, body) VALUES (?1, ?2) ON CONFLICT(id) DO UPDATE SET body = ?2",
                bench_order_id(order), body_);
    db_.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
        "payload_hash, sequence_no, label, state, attempt_count, created_at, updated_at) "
        "VALUES (?1, 'Tovira Order', ?2, 'update', ?3, 'h', ?4, 'Order', 'pending', 0, 'x', 'x')",
        fmt::format("ev-{}", write), bench_order_id(order), payload_, write);
    transaction.commit();
  }

 private:
  pos::Connection& db_;
  const std::string body_ = std::string(2048, 'x');
  const std::string payload_ = std::string(512, 'p');
};

}  // namespace restaurant::bench
