/*
 * Puts outbox rows in any chosen state into a real core database and reads them back, so a test
 * can check what an operation did to them. Seeded rows carry fixed 08:00 timestamps that match the
 * time the database is opened at. GoogleTest builds a new fixture object for each test, so rows
 * and counters do not carry over. The in-memory document kinds do not touch the database; a test
 * hands them to code that looks kinds up through the registry interface.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/repo/sync/document_kinds.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {

// A time of the test day, 2026-03-07, in UTC.
inline Instant at(int hour, int minute, int second = 0, int millis = 0) {
  using namespace std::chrono;
  // The parts are added without range checks: at(8, 0, 1, 250) is 08:00:01.250, and at(24, 0) is
  // midnight of the next day.
  return sys_days{2026y / 3 / 7} + hours(hour) + minutes(minute) + seconds(second) + milliseconds(millis);
}

// The core database of a test folder, opened quietly at 08:00 of the test day.
inline Connection open_core_database(const TempDir& dir) {
  const LogCapture quiet;  // the migrations' log lines
  return open_core_database(dir / "pos.db", at(8, 0));
}

// An event put straight into the table in any state; its sequence number
// is drawn like every other.
struct Seed {
  std::string event_id;
  std::string state = "pending";
  std::string aggregate_type = "Sales Invoice";
  std::string local_id = "inv-1";
  std::int64_t attempt_count = 0;
  std::optional<std::string> next_attempt_at = std::nullopt;
  std::optional<std::string> lease_owner = std::nullopt;
  std::optional<std::string> lease_until = std::nullopt;
  std::optional<std::string> depends_on = std::nullopt;
  std::optional<std::string> last_error_code = std::nullopt;
  std::optional<std::string> last_error_text = std::nullopt;
  std::optional<std::string> origin_device_id = std::nullopt;
};

inline void seed_event(Connection& db, const Seed& s) {
  // Drawn before the insert because the row stores it; a failed draw throws, so no row is written
  // without a number.
  const auto sequence_no = next_local_counter(db, "outbox_seq");
  if (!sequence_no) throw std::runtime_error(sequence_no.error().message);
  // The arguments follow the column list, not the order of Seed's fields: state is ?7. The hash is
  // taken over the same '{}' that the statement stores as payload, so change both together.
  db.execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
      "payload_hash, sequence_no, depends_on_event_id, label, state, attempt_count, next_attempt_at, "
      "lease_owner, lease_until, last_error_code, last_error_text, origin_device_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, 'submit', '{}', ?4, ?5, ?6, 'Invoice', ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
      "'2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')",
      s.event_id, s.aggregate_type, s.local_id, sha256_hex("{}"), *sequence_no, s.depends_on, s.state, s.attempt_count,
      s.next_attempt_at, s.lease_owner, s.lease_until, s.last_error_code, s.last_error_text, s.origin_device_id);
}

// A database with the real core schema in a fresh folder.
class OutboxTest : public ::testing::Test {
 protected:
  void seed(const Seed& s) { seed_event(db, s); }

  // The columns delivery changes, as one text, to tell whether a row moved.
  std::string snapshot(std::string_view event_id) {
    // In SQLite, joining NULL with || makes the whole text NULL, so nullable columns pass through
    // quote(), which writes NULL as a bare word and text in single quotes.
    const auto row = db.query_row<std::string>(
        "SELECT state || '|' || attempt_count || '|' || quote(next_attempt_at) || '|' || quote(lease_owner) || "
        "'|' || quote(lease_until) || '|' || quote(last_http_status) || '|' || quote(last_error_code) || '|' || "
        "quote(last_error_text) || '|' || updated_at || '|' || quote(done_at) FROM sync_outbox WHERE event_id = ?1",
        event_id);
    return row ? std::get<0>(*row) : std::string("(no row)");
  }

  template <class T>
  T column(std::string_view event_id, std::string_view expression) {
    // The expression is spliced into the statement, so it may be a column or any SQL over the row;
    // only the id is bound.
    const auto row = db.query_row<T>(
        std::string("SELECT ") + std::string(expression) + " FROM sync_outbox WHERE event_id = ?1", event_id);
    if (!row) throw std::runtime_error("no such event");
    return std::get<0>(*row);
  }

  // COUNT(*) gives one row even for an empty table.
  std::int64_t row_count() { return std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM sync_outbox")); }

  // Must stay declared before db, which is opened inside it and destroyed first.
  TempDir dir;
  Connection db = open_core_database(dir);
};

// Document kinds held in memory.
class TestKind : public DocumentKind {
 public:
  TestKind(std::string document_type, std::vector<std::string_view> operations)
      : document_type_(std::move(document_type)), operations_(std::move(operations)) {}

  std::string_view document_type() const override { return document_type_; }
  std::span<const std::string_view> operations() const override { return operations_; }

 private:
  std::string document_type_;
  // Views only: the operation names must outlive the kind, as string literals do.
  std::vector<std::string_view> operations_;
};

class TestKinds : public DocumentKindRegistry {
 public:
  explicit TestKinds(std::vector<TestKind> kinds) : kinds_(std::move(kinds)) {}

  // The first match wins, and an unknown type gives null. The pointer leads into kinds_, so it is
  // valid only while this registry lives.
  const DocumentKind* find_document_kind(std::string_view document_type) const override {
    for (const auto& kind : kinds_) {
      if (kind.document_type() == document_type) return &kind;
    }
    return nullptr;
  }

 private:
  std::vector<TestKind> kinds_;
};

}  // namespace pos::testing
