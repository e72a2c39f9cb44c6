/*
 * Checks the stock and batch readers, which want well-formed decimals, and normalize_date, which
 * reduces a date or time stamp to a plain date. The batch reader stores the expiry as sent, so
 * code that needs a date has to call normalize_date on it.
 */
#include "pos-core/src/records/masters/stock_record.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"

namespace pos {
namespace {

// Returns an error even after a successful read, so the message can be compared without a separate
// check.
template <class T>
JsonError failure(const JsonResult<T>& result) {
  return result ? JsonError{"(read without failure)"} : result.error();
}

TEST(StockRecordReaders, StockAndBatch) {
  // An absent warehouse reads as empty text and absent quantities as zero.
  const auto stock = read_json_text(R"({"name":"S1","item_code":"A"})", read_stock_record);
  ASSERT_TRUE(stock);
  EXPECT_EQ(stock->warehouse, "");
  EXPECT_TRUE(stock->actual_qty.is_zero() && stock->reserved_qty.is_zero());

  const auto batch =
      read_json_text(R"({"name":" B1 ","item_code":"A","expiry_date":"2025-03-31 00:00:00","disabled":1,"qty":"7.50"})",
                     read_batch_record);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->expiry_date, "2025-03-31 00:00:00");
  EXPECT_TRUE(batch->disabled);
  EXPECT_EQ(failure(read_json_text("null", read_stock_record)).message,
            "invalid type: null, expected struct StockRecord");
  EXPECT_EQ(failure(read_json_text(R"({"name":"S","item_code":"A","actual_qty":"abc"})", read_stock_record)).message,
            "invalid decimal: \"abc\"");
  EXPECT_EQ(failure(read_json_text(R"({"name":"B","item_code":"A","qty":[]})", read_batch_record)).message,
            "invalid decimal: []");
  // An empty array is taken as the positional form with no elements, so the message is about
  // length and not about type.
  EXPECT_EQ(failure(read_json_text("[]", read_batch_record)).message,
            "invalid length 0, expected struct BatchRecord with 7 elements");
}

// A one-digit month is padded when the date is the whole text, but "2025-3-31 00:00" is refused
// because a time follows it. The day must exist: 29 February passes for 2024, a leap year, and not
// for 2025. Whatever cannot be read gives no date.
TEST(NormalizeDate, KeepsTheDateAStampStartsWith) {
  const struct {
    std::optional<std::string> text, date;
  } cases[] = {
      {"2025-03-31", "2025-03-31"},
      {" 2025-03-31 00:00:00", "2025-03-31"},
      {"2025-03-31T23:59:59.000Z", "2025-03-31"},
      {"2025-3-31", "2025-03-31"},
      {"2024-02-29", "2024-02-29"},
      {"2025-02-29", std::nullopt},
      {"31/03/2025", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-03-3x", std::nullopt},
      {"2025-3-31 00:00", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_date(c.text), c.date) << c.text.value_or("(none)");
}

}  // namespace
}  // namespace pos
