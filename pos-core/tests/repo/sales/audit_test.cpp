/*
 * Runs the audit writers against a real schema and reads the audit_event rows back with plain SQL,
 * so the stored text itself is compared. insert_audit_event takes every column from its caller,
 * while audit_store_control fills in the entity and adds the open shift to the detail. Failures
 * are provoked through the schema, by leaving a table out or renaming it, and must come back as
 * database errors.
 */
#include "pos-core/src/repo/sales/audit.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/db/open.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/shift_fixture.hpp"

namespace pos {
namespace {

using namespace std::chrono;

// The 5 ms matter: created_at must come out as 10:15:30.005Z, with the fraction padded to three
// digits.
const Instant kAt = sys_days{2026y / 12 / 21} + 10h + 15min + 30s + 5ms;

TEST(AuditEvent, StoresCompactDetailAndNullActor) {
  auto connection = testing::core_connection(kAt);
  auto* db = &connection;
  const auto detail = parse_json(R"({ "z": 1, "a": [true, null] })");
  ASSERT_TRUE(insert_audit_event(*db, "terminal_paired", "Device", "dev-1", *detail, std::nullopt, kAt));
  ASSERT_TRUE(
      insert_audit_event(*db, "terminal_paired", "Branch Terminal", "term-7", JsonValue(nullptr), "admin", kAt));
  const auto rows = db->query<std::string, std::string, std::string, std::optional<std::string>, std::string>(
      "SELECT entity_type, entity_id, detail_json, actor, created_at FROM audit_event ORDER BY id");
  using Row = std::tuple<std::string, std::string, std::string, std::optional<std::string>, std::string>;
  // Keys keep their written order, z before a, and only the spacing goes. A JSON null detail is
  // stored as the text null, while an absent actor is SQL NULL.
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"Device", "dev-1", R"({"z":1,"a":[true,null]})", std::nullopt, "2026-12-21T10:15:30.005Z"},
                      {"Branch Terminal", "term-7", "null", "admin", "2026-12-21T10:15:30.005Z"},
                  }));
}

TEST(AuditEvent, FailureIsADatabaseError) {
  // This database opens without an audit_event table, so the insert fails inside SQLite and its
  // message follows the common prefix.
  auto db = open_database(":memory:", "unused-backups", {{}, {}}, kAt);
  ASSERT_TRUE(db);
  const auto failed = insert_audit_event(*db, "drawer_opened", "Cash Drawer", "main", JsonValue(nullptr), "x", kAt);
  EXPECT_EQ(failed.error(), CoreError::database("database error: no such table: audit_event"));
}

TEST(AuditEvent, StoreControlRowsNameTheOpenShift) {
  auto db = testing::core_connection(kAt);
  const auto detail = parse_json(R"({"action":"no_sale"})");
  ASSERT_TRUE(audit_store_control(db, "approval_granted", *detail, "mona", kAt));
  // A closed shift does not count as open, so the next row still gets a null shift; only shift-7,
  // seeded with the default status, is named.
  testing::seed_shift(db, {.local_id = "shift-old", .status = "closed"});
  ASSERT_TRUE(audit_store_control(db, "approval_used", *detail, "mona", kAt));
  testing::seed_shift(db, {.local_id = "shift-7"});
  ASSERT_TRUE(audit_store_control(db, "approval_refused", *detail, "", kAt));

  using Row = std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>>;
  EXPECT_EQ(
      (db.query<std::string, std::string, std::string, std::string, std::optional<std::string>>(
          "SELECT event_type, entity_type, entity_id, detail_json, actor FROM audit_event ORDER BY id")),
      (std::vector<Row>{
          {"approval_granted", "Store Control", "approval_granted", R"({"action":"no_sale","shift":null})", "mona"},
          {"approval_used", "Store Control", "approval_used", R"({"action":"no_sale","shift":null})", "mona"},
          {"approval_refused", "Store Control", "approval_refused", R"({"action":"no_sale","shift":"shift-7"})", ""},
      }));

  // The shift cannot be read: nothing is written.
  db.execute("ALTER TABLE shift RENAME TO shift_gone");
  const auto failed = audit_store_control(db, "approval_used", *detail, "mona", kAt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
  // Three rows went in above, so a count of 3 proves that the failed call added none.
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM audit_event")), 3);
}

}  // namespace
}  // namespace pos
