/*
 * Checks that sync cursors read back and can be cleared, and that the identity map keeps one row
 * per ERP name. Each test works on the database its own fixture object builds, writes rows through
 * it and reads them back. Later steps build on the rows left by earlier ones, so the order of
 * calls within a test matters.
 */
#include "pos-core/src/repo/sync/sync_cursor.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 21} + 12h;

class SyncCursorTest : public ::testing::Test {
 protected:
  SyncCursorTest() : db(testing::core_connection(kNow)) {}
  template <class Work>
  auto with(Work&& work) {
    return db.run(std::forward<Work>(work));
  }

  std::optional<std::string> cursor(std::string_view entity) {
    return with([&](Connection& c) { return read_sync_cursor(c, entity); }).value();
  }

  Database db;
};

TEST_F(SyncCursorTest, CursorsReadBackAndAreForgotten) {
  ASSERT_TRUE(with([](Connection& c) {
    c.execute_batch(
        "INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'c2'), ('cashier', 'k1'), ('customer', NULL)");
  }));
  EXPECT_EQ(cursor("item"), "c2");
  // A stored NULL and a row that was never written both read as no cursor: 'customer' is the first
  // case, 'stock' the second.
  EXPECT_EQ(cursor("customer"), std::nullopt);
  EXPECT_EQ(cursor("stock"), std::nullopt);

  ASSERT_TRUE(with([](Connection& c) { return reset_cashier_cursor(c); }));
  EXPECT_EQ(cursor("cashier"), std::nullopt);
  EXPECT_EQ(cursor("item"), "c2");

  ASSERT_TRUE(with([](Connection& c) { return clear_sync_cursors(c); }));
  EXPECT_EQ(
      *with([](Connection& c) { return std::get<0>(*c.query_row<std::int64_t>("SELECT COUNT(*) FROM sync_cursor")); }),
      0);
}

TEST_F(SyncCursorTest, IdentityMapKeepsOneClaimPerErpName) {
  using Row = std::tuple<std::string, std::string, std::optional<std::string>, std::string>;
  auto rows = [&] {
    return *with([](Connection& c) {
      return c.query<std::string, std::string, std::optional<std::string>, std::string>(
          "SELECT local_id, erp_name, last_server_modified, created_at FROM erp_identity_map ORDER BY local_id");
    });
  };
  auto map = [&](std::string_view local, std::string_view erp, std::optional<std::string_view> modified, Instant at) {
    return with([&](Connection& c) { return map_erp_identity(c, "Sales Invoice", local, erp, modified, at); });
  };
  ASSERT_TRUE(map("A", "X", std::nullopt, kNow));
  // B takes X at 12:01, so A's row from 12:00 must go and only B is left.
  ASSERT_TRUE(map("B", "X", "2026-12-21 12:00:01.5", kNow + 1min));
  EXPECT_EQ(rows(), (std::vector<Row>{{"B", "X", "2026-12-21 12:00:01.5", "2026-12-21T12:01:00.000Z"}}));

  ASSERT_TRUE(map("A", "Y", std::nullopt, kNow + 2min));
  // The second mapping of A replaces Y with Z and fills in "m2", yet created_at stays 12:02 from
  // the first one, not 12:03.
  ASSERT_TRUE(map("A", "Z", "m2", kNow + 3min));
  EXPECT_EQ(rows(), (std::vector<Row>{{"A", "Z", "m2", "2026-12-21T12:02:00.000Z"},
                                      {"B", "X", "2026-12-21 12:00:01.5", "2026-12-21T12:01:00.000Z"}}));
}

}  // namespace
}  // namespace pos
