/*
 * Checks how the ids in expenses become the names a reader sees. The fixture fills a database with
 * category and supplier masters and three cashiers. load_expense_view_names then collects the
 * names that a set of expenses refers to, and expense_view builds the view of one expense from
 * that set. Two expenses share one loaded set here, so the test covers both what is loaded and
 * what is shown for an id without a match.
 */
#include "pos-core/src/expenses/expense_view.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/cashier_fixture.hpp"

namespace pos {
namespace {

// Masters stored as the pull stores them; cashiers amy, bob and the disabled off.
class ExpenseViewNamesTest : public testing::CashierTable {
 protected:
  // A store that fails leaves the lambda early through TRY and trips the ASSERT, and googletest
  // then skips the test body, so no test runs on half the masters.
  void SetUp() override {
    ASSERT_TRUE(db.run([&](Connection& c) -> Result<void> {
      for (const char* record :
           {R"({"name":"GAS","id":"GAS","title":"Gas"})", R"({"name":"VEG","id":"VEG","title":"Vegetables"})",
            R"({"name":"OIL","id":"OIL","title":"Oil"})"}) {
        TRY(host.store_master(c, "expense_category", parse_json(record).value(), kNow));
      }
      for (const char* record : {R"({"name":"SUP-1","id":"SUP-1","title":"Fresh Farm"})",
                                 R"({"name":"SUP-2","id":"SUP-2","title":"Gas Co"})"}) {
        TRY(host.store_master(c, "expense_supplier", parse_json(record).value(), kNow));
      }
      return {};
    }));
    add("amy", "Amy Adams", 1, std::nullopt);
    add("bob", "Bob", 1, std::nullopt);
    add("off", "Otto", 0, std::nullopt);
  }

  ExpenseViewNames names(const std::vector<ListedExpense>& listed) {
    return db.run([&](Connection& c) { return load_expense_view_names(c, host, listed); }).value();
  }

  CoreExpenseHost host;
};

// The amounts are fillers that no check reads. Ids go in exactly as given, with their spaces and
// duplicates, because handling those is what the test is about.
ListedExpense listed(std::string user, std::optional<std::string> supplier, std::vector<std::string> categories) {
  ListedExpense out;
  out.record.user = std::move(user);
  out.record.supplier = std::move(supplier);
  for (std::string& category : categories) {
    out.record.lines.push_back(
        {.category = std::move(category), .description = std::nullopt, .amount = "1", .paid = "1"});
  }
  return out;
}

std::vector<std::string> category_ids(const ExpenseViewNames& names) {
  std::vector<std::string> ids;
  for (const ExpenseCategory& category : names.categories) ids.push_back(category.id);
  return ids;
}

using Names = std::map<std::string, std::string, std::less<>>;

TEST_F(ExpenseViewNamesTest, HoldOnlyWhatTheListedExpensesName) {
  // Two GAS lines give one category, and the padded user is found under the trimmed key amy.
  const ExpenseViewNames one = names({listed(" amy ", "SUP-1", {"GAS", "GAS"})});
  EXPECT_EQ(category_ids(one), std::vector<std::string>{"GAS"});
  EXPECT_EQ(one.supplier_titles, (Names{{"SUP-1", "Fresh Farm"}}));
  EXPECT_EQ(one.cashier_names, (Names{{"amy", "Amy Adams"}}));

  const std::vector<ListedExpense> two{listed(" amy ", "SUP-1", {"GAS"}),
                                       listed("off", "SUP-9", {"VEG", " OIL", "NONE"})};
  const ExpenseViewNames both = names(two);
  // NONE has no master and is left out, while the padded OIL id still loads its category. The
  // supplier SUP-9 likewise gets no entry, and the disabled cashier is named all the same, so old
  // expenses stay readable.
  EXPECT_EQ(category_ids(both), (std::vector<std::string>{"GAS", "OIL", "VEG"}));
  EXPECT_EQ(both.supplier_titles, (Names{{"SUP-1", "Fresh Farm"}}));
  EXPECT_EQ(both.cashier_names, (Names{{"amy", "Amy Adams"}, {"off", "Otto"}}));

  const ExpenseView first = expense_view(both, Bootstrap{}, two[0]);
  EXPECT_EQ(first.user_name, "Amy Adams");
  EXPECT_EQ(first.supplier_name, "Fresh Farm");
  EXPECT_EQ(first.lines.at(0).category_name, "Gas");
  const ExpenseView second = expense_view(both, Bootstrap{}, two[1]);
  EXPECT_EQ(second.user_name, "Otto");
  // An id without a loaded name is shown as it stands.
  EXPECT_EQ(second.supplier_name, "SUP-9");
  std::vector<std::string> line_names;
  for (const ExpenseLineView& line : second.lines) line_names.push_back(line.category_name);
  EXPECT_EQ(line_names, (std::vector<std::string>{"Vegetables", " OIL", "NONE"})) << "ids match exactly";

  const ExpenseViewNames none = names({});
  EXPECT_TRUE(none.categories.empty() && none.supplier_titles.empty() && none.cashier_names.empty());
}

}  // namespace
}  // namespace pos
