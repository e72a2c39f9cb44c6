#include "restaurant-core/src/day/report_rows.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

TEST(MinorSum, AddsEveryPrecisionExactlyAndCarriesWhatAnIntegerCannotHold) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* name;
    std::vector<std::pair<std::int64_t, std::uint32_t>> amounts;
    std::string total;
  } cases[] = {
      {"nothing", {}, "0"},
      {"mixed precisions", {{1005, 3}, {250, 2}, {-7, 0}, {1, 6}}, "-3.494999"},
      {"a sale and its return", {{1000, 2}, {-1000, 2}}, "0"},
      {"past the integer range", {{kMax, 2}, {kMax, 2}, {3, 2}}, "184467440737095516.17"},
      {"below it", {{-kMax, 0}, {-kMax, 0}, {-2, 0}}, "-18446744073709551616"},
  };
  for (const auto& c : cases) {
    MinorSum sum;
    for (const auto& [minor, precision] : c.amounts) sum.add(minor, precision);
    EXPECT_EQ(sum.value().to_normalized_string(), c.total) << c.name;
  }
}

TEST(InvoicePlaces, FindsEachInvoicesPlaceWhateverOrderItsRowsComeIn) {
  const std::int64_t rowids[] = {30, 10, 20, 40};  // report order
  const InvoicePlaces places(rowids);
  InvoicePlaces::Cursor cursor(places);
  const std::pair<std::int64_t, std::optional<std::size_t>> lookups[] = {
      {10, 1}, {20, 2}, {25, std::nullopt}, {30, 0}, {40, 3}, {10, 1}, {40, 3}, {99, std::nullopt}, {5, std::nullopt},
  };
  for (const auto& [rowid, place] : lookups) EXPECT_EQ(cursor.find(rowid), place) << rowid;
  EXPECT_EQ(places.size(), 4U);
}

}  // namespace
}  // namespace restaurant
