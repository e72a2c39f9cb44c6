/*
 * Checks the list of one item's batches: its order, how odd stored values are read, and the
 * difference between an item with no batches and a failed query.
 */
#include "pos-core/src/repo/batch_stock.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;
using Text = std::optional<std::string>;

TEST(BatchStockTest, ItemBatchesComeDatedByExpiryThenUndatedTiesByNumber) {
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir / "till.db", sys_days{2026y / 12 / 21});
  // The quantity is bound as text, so a value that is no number can be stored too.
  const auto batch = [&](std::string_view no, std::string_view item, Text expiry, int disabled, std::string_view qty) {
    db.execute(
        "INSERT INTO batch (batch_no, item_code, expiry_date, manufacturing_date, disabled, qty, updated_at) "
        "VALUES (?1, ?2, ?3, '2024-01-01', ?4, ?5, 'x')",
        no, item, expiry, disabled, qty);
  };
  // Rows go in out of their expected order, so insertion order alone cannot pass.
  batch("Z-UNDATED", "A", std::nullopt, 0, "4");
  batch("B-UNDATED", "A", std::nullopt, 0, "3");
  // A disabled batch is still listed, with its flag set.
  batch("LATE", "A", "2025-03-01", 1, "2.50");
  batch("EARLY-2", "A", "2025-02-01", 0, "many");
  batch("EARLY-1", "A", "2025-02-01", 0, "1");
  batch("OTHER", "B", "2025-01-01", 0, "9");

  const auto rows = item_batch_rows(db, "A");
  ASSERT_TRUE(rows) << rows.error().message;
  const std::vector<BatchRow> expected = {
      {"EARLY-1", "A", "2025-02-01", "2024-01-01", false, dec("1")},
      {"EARLY-2", "A", "2025-02-01", "2024-01-01", false, dec("0")},  // unreadable quantity
      {"LATE", "A", "2025-03-01", "2024-01-01", true, dec("2.5")},
      {"B-UNDATED", "A", std::nullopt, "2024-01-01", false, dec("3")},
      {"Z-UNDATED", "A", std::nullopt, "2024-01-01", false, dec("4")},
  };
  // Undated batches come last, although SQLite sorts NULL first in ascending order; the two of
  // 2025-02-01 follow their numbers.
  EXPECT_EQ(*rows, expected);
  EXPECT_EQ(item_batch_rows(db, "NONE").value(), std::vector<BatchRow>{});

  // Without its table the query must fail with an error, not give an empty list.
  db.execute("DROP TABLE batch");
  const auto failed = item_batch_rows(db, "A");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::database);
  EXPECT_TRUE(failed.error().message.starts_with("database error: ")) << failed.error().message;
}

}  // namespace
}  // namespace pos
