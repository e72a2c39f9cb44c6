#include "restaurant-core/src/records/reports/expense_views.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

// Rows name what the fake builder does with them.
pos::Result<std::optional<std::string>> fake_view(const std::string& row) {
  if (row == "fail") return std::unexpected(pos::CoreError::database("disk I/O error"));
  if (row == "skip") return std::nullopt;
  return "view of " + row;
}

std::vector<std::string> drain(ExpenseViewRows<std::string, std::string>& rows) {
  std::vector<std::string> views;
  while (auto view = rows.next_expense_view()) views.push_back(*view);
  return views;
}

TEST(ExpenseViews, RowsWithoutAViewAreSkipped) {
  const std::vector<std::string> rows = {"a", "skip", "b", "skip"};
  ExpenseViewRows<std::string, std::string> views(rows, fake_view);
  EXPECT_EQ(drain(views), (std::vector<std::string>{"view of a", "view of b"}));
  EXPECT_FALSE(views.error());
}

TEST(ExpenseViews, AFailingRowEndsTheListWithItsError) {
  int built = 0;
  const std::vector<std::string> rows = {"a", "b", "fail", "c"};
  ExpenseViewRows<std::string, std::string> views(rows, [&built](const std::string& row) {
    ++built;
    return fake_view(row);
  });
  drain(views);
  ASSERT_TRUE(views.error());
  EXPECT_EQ(*views.error(), RestaurantError(ErrorCode::internal, "disk I/O error"));
  EXPECT_EQ(views.next_expense_view(), std::nullopt);
  EXPECT_EQ(built, 3);
}

}  // namespace
}  // namespace restaurant
