/*
 * Checks the row that insert_audit_event writes, column by column, and the error it returns when
 * the insert cannot be done.
 */
#include "pos-core/src/repo/audit.hpp"

#include <gtest/gtest.h>

#include "pos-core/src/db/open.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

// The 5 ms show that created_at has three padded digits of milliseconds, ".005Z".
const Instant kAt = sys_days{2026y / 12 / 21} + 10h + 15min + 30s + 5ms;

TEST(AuditEvent, StoresCompactDetailAndNullActor) {
  auto connection = testing::core_connection(kAt);
  auto* db = &connection;
  // The blanks must go while "z" stays ahead of "a": keys keep their written order in detail_json.
  const auto detail = parse_json(R"({ "z": 1, "a": [true, null] })");
  ASSERT_TRUE(insert_audit_event(*db, "terminal_paired", "Device", "dev-1", *detail, std::nullopt, kAt));
  // A null detail is stored as the JSON text null, whereas a missing actor becomes an SQL NULL.
  ASSERT_TRUE(
      insert_audit_event(*db, "terminal_paired", "Branch Terminal", "term-7", JsonValue(nullptr), "admin", kAt));
  const auto rows = db->query<std::string, std::string, std::string, std::optional<std::string>, std::string>(
      "SELECT entity_type, entity_id, detail_json, actor, created_at FROM audit_event ORDER BY id");
  using Row = std::tuple<std::string, std::string, std::string, std::optional<std::string>, std::string>;
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"Device", "dev-1", R"({"z":1,"a":[true,null]})", std::nullopt, "2026-12-21T10:15:30.005Z"},
                      {"Branch Terminal", "term-7", "null", "admin", "2026-12-21T10:15:30.005Z"},
                  }));
}

TEST(AuditEvent, FailureIsADatabaseError) {
  // Opened with empty lists of migrations, the database works but has no audit_event table, which
  // makes the insert fail.
  auto db = open_database(":memory:", "unused-backups", {{}, {}}, kAt);
  ASSERT_TRUE(db);
  const auto failed = insert_audit_event(*db, "drawer_opened", "Cash Drawer", "main", JsonValue(nullptr), "x", kAt);
  EXPECT_EQ(failed.error(), CoreError::database("database error: no such table: audit_event"));
}

}  // namespace
}  // namespace pos
