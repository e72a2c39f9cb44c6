/*
 * Checks how QR requests are stored in the rest_qr table, how a local decision survives or is
 * dropped, and how listing purges old rows. Each test opens its own database file, stores JSON
 * text at a chosen time and compares the outcome. Rows are read back by the sqlite3 command line
 * tool rather than through the connection under test, so the checks see what has reached the file.
 */
#include "restaurant-core/src/qr/qr_store.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using pos::testing::json;

const pos::Instant kNoon = sys_days{2026y / 12 / 2} + 12h;

class QrStoreTest : public ::testing::Test {
 protected:
  // Declared before db, which opens a file inside it: members are destroyed in reverse order, so
  // the connection goes before the folder.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", kNoon);

  // What the sqlite3 tool prints for `sql` on the database file.
  std::string sqlite3(const std::string& sql) {
    // The SQL sits inside shell double quotes, so it must hold none of its own. JSON paths such as
    // '$.by' pass unchanged because $. names no shell variable. Error output joins the result, so
    // a failed query shows in the comparison.
    const std::string command = fmt::format("sqlite3 -batch '{}' \"{}\" 2>&1", (dir / "till.db").string(), sql);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    return output;
  }

  Result<bool> store(const std::string& text, pos::Instant now = kNoon) { return store_qr_record(db, json(text), now); }

  // Sets the decision straight in the row and leaves status, modified and updated_at alone, so a
  // later store() is compared with the last copy received.
  void decide(const std::string& name, const std::string& status) {
    db.execute("UPDATE rest_qr SET local_status = ?2, decision_json = ?3 WHERE name = ?1", name, status,
               write_qr_decision({.status = status,
                                  .by = "ali",
                                  .at = "2026-12-02T12:00:00.000Z",
                                  .order_local_id = std::nullopt,
                                  .line_ids = {},
                                  .reason = std::nullopt}));
  }
};

TEST_F(QrStoreTest, WritesARequestOnlyWhenItsStatusOrStampChanged) {
  const std::string first = R"({"name":"QR-1","kind":"order","status":"pending","modified":"m1","request_no":" 7 ",)"
                            R"("table":"T3","lines":[{"line_no":1,"item_code":"TEA","qty":3}]})";
  EXPECT_EQ(store(first), true);
  EXPECT_EQ(store(first, kNoon + 5min), false);
  // Other lines under the same status and stamp are not a new copy.
  EXPECT_EQ(store(R"({"name":"QR-1","kind":"order","status":"pending","modified":"m1","lines":[]})", kNoon + 6min),
            false);
  // Both times are still noon, so the copies sent at 12:05 and 12:06 changed nothing. Types are
  // normalised in the stored record: request_no arrived as padded text and is the integer 7, while
  // qty arrived as a number and is text.
  EXPECT_EQ(sqlite3("SELECT name, kind, status, table_name, modified, first_seen, updated_at, "
                    "json_type(record_json, '$.request_no'), json_extract(record_json, '$.request_no'), "
                    "json_type(record_json, '$.lines[0].qty'), json_extract(record_json, '$.lines[0].qty') "
                    "FROM rest_qr"),
            "QR-1|order|pending|T3|m1|2026-12-02T12:00:00.000Z|2026-12-02T12:00:00.000Z|integer|7|text|3\n");

  EXPECT_EQ(store(R"({"name":"   ","status":"pending"})"), false);
  EXPECT_EQ(store(R"({"name":"QR-2","status":"pending"})"), true);
  EXPECT_EQ(store(R"({"name":"QR-2","status":"pending"})"), false) << "no stamp twice is the same stamp";
  EXPECT_EQ(sqlite3("SELECT count(*) FROM rest_qr"), "2\n");

  // The record is refused before the row changes, so status stays pending. Column 43 is the last
  // letter of null.
  const auto bad = store(R"({"name":"QR-1","status":"done","lines":null})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            RestaurantError(ErrorCode::validation,
                            "bad qr_request record: invalid type: null, expected a sequence at line 1 column 43"));
  EXPECT_EQ(sqlite3("SELECT status FROM rest_qr WHERE name = 'QR-1'"), "pending\n");
}

TEST_F(QrStoreTest, KeepsALocalDecisionOnlyWhileTheBackOfficeSaysPending) {
  ASSERT_EQ(store(R"({"name":"QR-1","status":"pending","modified":"m1"})"), true);
  decide("QR-1", "approved");
  // A new stamp with the status still pending rewrites the row and moves updated_at, but the local
  // approval survives.
  ASSERT_EQ(store(R"({"name":"QR-1","status":"pending","modified":"m2"})", kNoon + 1min), true);
  EXPECT_EQ(sqlite3("SELECT local_status, json_extract(decision_json, '$.by'), modified, updated_at FROM rest_qr"),
            "approved|ali|m2|2026-12-02T12:01:00.000Z\n");
  const auto kept = read_stored_qr_request(db, "QR-1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->local_status, "approved");
  EXPECT_EQ(kept->decision->by, "ali");
  EXPECT_EQ(kept->first_seen, "2026-12-02T12:00:00.000Z");

  // The stamp is still m2, so the changed status alone causes this write, which also clears both
  // decision columns.
  ASSERT_EQ(store(R"({"name":"QR-1","status":"approved","modified":"m2"})", kNoon + 2min), true);
  EXPECT_EQ(sqlite3("SELECT status, local_status IS NULL, decision_json IS NULL FROM rest_qr"), "approved|1|1\n");
}

TEST_F(QrStoreTest, ListingPurgesRequestsDecidedADayAgoAndOrdersByFirstSight) {
  const auto row = [&](const std::string& name, const std::string& status, const std::string& updated_at,
                       const char* local_status, const std::string& first_seen = "2026-12-01T08:00:00.000Z") {
    db.execute(
        "INSERT INTO rest_qr (name, kind, status, record_json, local_status, first_seen, updated_at) "
        "VALUES (?1, 'call', ?2, ?3, ?4, ?5, ?6)",
        name, status, fmt::format(R"({{"name":"{}","kind":"call","status":"{}"}})", name, status),
        local_status == nullptr ? std::optional<std::string>() : std::optional<std::string>(local_status), first_seen,
        updated_at);
  };
  // Counted back from kNoon, the one day limit falls at 2026-12-01T12:00: B-kept is a minute
  // inside it, A-dropped a minute outside. The last two rows are far older but stay: one is still
  // pending, the other carries a local status.
  row("B-kept", "rejected", "2026-12-01T12:01:00.000Z", nullptr);
  row("A-dropped", "rejected", "2026-12-01T11:59:00.000Z", nullptr);
  row("C-old-pending", "pending", "2026-11-01T00:00:00.000Z", nullptr, "2026-12-01T07:00:00.000Z");
  row("D-decided-here", "done", "2026-11-01T00:00:00.000Z", "done");
  const auto views = list_stored_qr_requests(db, 30, kNoon);
  ASSERT_TRUE(views) << views.error().message;
  std::vector<std::string> names;
  // C-old-pending was first seen at 07:00, ahead of the others at 08:00. It is past its 30
  // minutes, so the view says expired although the row says pending.
  for (const QrRequestView& view : *views) names.push_back(view.name + ":" + view.status);
  EXPECT_EQ(names, (std::vector<std::string>{"C-old-pending:expired", "B-kept:rejected", "D-decided-here:done"}));
  EXPECT_EQ(sqlite3("SELECT group_concat(name) FROM (SELECT name FROM rest_qr ORDER BY name)"),
            "B-kept,C-old-pending,D-decided-here\n");

  // One record that cannot be read fails the whole listing instead of being skipped.
  db.execute("UPDATE rest_qr SET record_json = ?1 WHERE name = 'B-kept'", R"({"kind":1})");
  const auto unreadable = list_stored_qr_requests(db, 30, kNoon);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, ErrorCode::internal);
  EXPECT_EQ(read_stored_qr_request(db, "QR-9"),
            std::unexpected(RestaurantError(ErrorCode::not_found, "QR request QR-9 is not on this device")));
}

}  // namespace
}  // namespace restaurant
