/*
 * Checks the two steps that turn document lines into other lines: finding what can still be
 * returned on a sold invoice, and numbering the rows of a new one. The first pairs stored lines
 * with the server's copy and reads the item master, so its tests need a database; the second works
 * from cart lines and computed results alone. Helpers build lines with fixed amounts and flatten
 * the outcome to one text per row, so that a single comparison covers order, count and content.
 */
#include "pos-core/src/session/guarded_documents.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;
using Text = std::optional<std::string>;

const Instant kNow = sys_days{2026y / 12 / 27} + 9h;

// The amount agrees with the rest, 3 x 2.500 = 7.500. Tax template and tax code are absent unless
// given, and an absent template is what sends the code to the item master.
NewInvoiceItem sold(std::int64_t line_no, std::string item_code, Text item_tax_template = {}, Text tax_code = {}) {
  return {.line_no = line_no,
          .item_code = std::move(item_code),
          .item_name = "Item",
          .qty = dec("3"),
          .uom = "Nos",
          .rate = dec("2.500"),
          .amount = dec("7.500"),
          .item_tax_template = std::move(item_tax_template),
          .tax_code = std::move(tax_code)};
}

// The idx is the row's number on the server, which need not match the local line number.
ServerInvoiceItem server_line(std::int64_t idx, std::string item_code, std::string row_name,
                              std::string_view returned_qty = "0") {
  ServerInvoiceItem line;
  line.idx = idx;
  line.row_name = std::move(row_name);
  line.item_code = std::move(item_code);
  line.qty = dec("3");
  line.returned_qty = dec(returned_qty);
  return line;
}

ServerInvoice server_copy(std::vector<ServerInvoiceItem> items) {
  ServerInvoice server;
  server.name = "SINV-1";
  server.items = std::move(items);
  return server;
}

// The item master holds TEA alone, with both a tax code and a tax template, so a test can see
// which of the two is carried over to a line. The constructor uses EXPECT_TRUE because ASSERT_TRUE
// cannot be used in one.
class ReturnCandidatesTest : public ::testing::Test {
 protected:
  ReturnCandidatesTest() : db(testing::core_connection(kNow)) {
    ItemRecord item;
    item.item_code = "TEA";
    item.item_name = "Tea";
    item.stock_uom = "Nos";
    item.tax_code = "S";
    item.item_tax_template = "VAT 15%";
    EXPECT_TRUE(upsert_item(db, item, kNow));
  }

  Connection db;
};

// Each text reads line number, item, server row, tax template, tax code and amount, with "-" for
// what is absent. "1 TEA row-a VAT 15% - 7.500" is thus a line with a template but no tax code.
std::vector<std::string> candidate_texts(const std::vector<ReturnCandidate>& candidates) {
  std::vector<std::string> seen;
  for (const ReturnCandidate& c : candidates) {
    seen.push_back(fmt::format("{} {} {} {} {} {}", c.line.line_no, c.line.item_code, c.row_name.value_or("-"),
                               c.line.item_tax_template.value_or("-"), c.line.tax_code.value_or("-"),
                               c.line.amount.to_string()));
  }
  return seen;
}

TEST_F(ReturnCandidatesTest, PairsByLineNumberThenItemAndFillsTheTaxTemplate) {
  const ServerInvoice server =
      server_copy({server_line(1, "TEA", "row-a"), server_line(2, "TEA", "row-b"), server_line(7, "CAKE", "row-c")});
  // The second tea line brings its own template, which must win over the item master's. JUICE is
  // on neither the server's copy nor the item master, and still has to come out as a candidate.
  const std::vector<NewInvoiceItem> lines = {sold(1, "TEA"), sold(2, "TEA", "Zero", "Z"), sold(3, "CAKE"),
                                             sold(4, "JUICE")};

  const auto candidates = return_candidate_lines(db, lines, server, {});
  ASSERT_TRUE(candidates) << candidates.error().message;
  // The second tea line takes the server's second tea row; the cake line the
  // first cake row whatever its number; the item master gives a missing tax
  // template only (the tax code stays as stored), and an unknown item none.
  EXPECT_EQ(candidate_texts(*candidates),
            (std::vector<std::string>{"1 TEA row-a VAT 15% - 7.500", "2 TEA row-b Zero Z 7.500",
                                      "3 CAKE row-c - - 7.500", "4 JUICE - - - 7.500"}));

  // A line number alone never pairs: the cake line 1 is not the server's tea line 1.
  const std::vector<NewInvoiceItem> cake = {sold(1, "CAKE")};
  const auto unmatched = return_candidate_lines(db, cake, server_copy({server_line(1, "TEA", "row-a")}), {});
  ASSERT_TRUE(unmatched) << unmatched.error().message;
  EXPECT_EQ(candidate_texts(*unmatched), (std::vector<std::string>{"1 CAKE - - - 7.500"}));
}

TEST_F(ReturnCandidatesTest, AlreadyReturnedTakesTheLargerCount) {
  struct Case {
    const char* name;
    bool server_known;
    std::string_view server_returned;  // of the server's line 1
    std::optional<ReturnedQty> local;  // of local line 1
    std::string_view expected;
  };
  // The expected values agree with taking the larger of the local total and the server's count,
  // without its sign, plus the local part not yet synced. For the third case that is max(1, 1 + 1)
  // = 2, and for the second max(3, 1 + 0) = 3.
  const Case cases[] = {
      {"server count without sign beats a synced local return", true, "-2", ReturnedQty{dec("1"), dec("0")}, "2"},
      {"local count beats a smaller server count", true, "1", ReturnedQty{dec("3"), dec("0")}, "3"},
      {"an unsynced local return adds to what the server saw", true, "1", ReturnedQty{dec("1"), dec("1")}, "2"},
      {"no local returns", true, "1.5", std::nullopt, "1.5"},
      {"no server copy: local only", false, "5", ReturnedQty{dec("1"), dec("1")}, "1"},
      {"nothing returned", false, "0", std::nullopt, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ServerInvoice> server;
    // Without a known server copy the case's server count goes unused, so the "5" in "local only"
    // must not reach the result.
    if (c.server_known) server = server_copy({server_line(1, "TEA", "r", c.server_returned)});
    // Keyed by local line number; a line without an entry has no local returns.
    std::map<std::int64_t, ReturnedQty> local;
    if (c.local) local[1] = *c.local;
    local[2] = ReturnedQty{dec("9"), dec("0")};  // another line's returns never count

    const std::vector<NewInvoiceItem> lines = {sold(1, "TEA", "S")};
    const auto candidates = return_candidate_lines(db, lines, server, local);
    ASSERT_TRUE(candidates) << candidates.error().message;
    ASSERT_EQ(candidates->size(), 1U);
    EXPECT_EQ(candidates->front().returned, dec(c.expected));
    EXPECT_EQ(candidates->front().row_name, c.server_known ? Text("r") : Text());
  }
}

TEST_F(ReturnCandidatesTest, ADatabaseFailurePassesThrough) {
  db.execute_batch("DROP TABLE item");
  // The line has no tax template, so the item master has to be asked, and its missing table turns
  // into a database error and not into a line without a template.
  const std::vector<NewInvoiceItem> lines = {sold(1, "TEA")};
  const auto candidates = return_candidate_lines(db, lines, std::nullopt, {});
  ASSERT_FALSE(candidates);
  EXPECT_EQ(candidates.error().kind, CoreErrorKind::database);
}

LineTaxes result(std::string_view rate, std::string_view amount) {
  LineTaxes taxes;
  taxes.rate = dec(rate);
  taxes.amount = dec(amount);
  taxes.net_amount = dec(amount);
  return taxes;
}

// The discount is the same on each cart line, so the row texts show which of a line's rows carries
// it.
SaleLine cart_line(std::string item_code, std::string_view qty) {
  return {.item_code = std::move(item_code),
          .item_name = "Item",
          .qty = dec(qty),
          .uom = "Nos",
          .bill_discount = dec("0.300")};
}

std::vector<std::string> row_texts(const std::vector<NewInvoiceItem>& rows) {
  std::vector<std::string> out;
  for (const NewInvoiceItem& r : rows) {
    const auto parent = r.parent_line_no ? std::to_string(*r.parent_line_no) : "-";
    out.push_back(fmt::format("{} {} qty {} amount {} batch {}/{} parent {} discount {} {}", r.line_no, r.item_code,
                              r.qty.to_string(), r.amount.to_string(), r.batch_no.value_or("-"),
                              r.batch_expiry.value_or("-"), parent, r.bill_discount.to_string(),
                              r.warehouse.value_or("-")));
  }
  return out;
}

TEST(InvoiceItemsTest, BatchRowsAndParentNumbering) {
  SaleLine rice = cart_line("RICE", "6");
  // The three batch quantities add up to the line's 6, and each is to become a row of its own.
  rice.batches = {{"B1", "2027-01-01", "1"}, {"B2", std::nullopt, "2"}, {"B3", "2027-03-01", "3"}};
  SaleLine topping = cart_line("TOPPING", "1");
  // Parent positions count cart lines from 1, while the finished rows refer to row numbers. Rice
  // takes rows 1 to 3, so milk, at cart position 3, becomes row 5, and the free milk must point to
  // 5.
  topping.parent_position = 1;
  SaleLine milk = cart_line("MILK", "2");
  milk.batches = {{"M7", "2027-02-02", "2"}};
  SaleLine free_milk = cart_line("MILK", "1");
  free_milk.parent_position = 3;
  free_milk.is_free_item = true;
  const std::vector<SaleLine> lines = {rice, topping, milk, free_milk};
  const std::vector<LineTaxes> results = {result("1", "6"), result("0.5", "0.5"), result("2", "4"), result("0", "0")};
  // One list per cart line, with one result per batch. A line with a single batch or none makes
  // one row from the line's own result, so the empty list for the free milk does no harm.
  const std::vector<std::vector<LineTaxes>> parts = {
      {result("1", "1"), result("1", "2"), result("1", "3")}, {result("0.5", "0.5")}, {result("2", "4")}, {}};

  const auto rows = build_invoice_items(lines, results, parts, "Stores - TF");
  ASSERT_TRUE(rows) << rows.error().message;
  // The bill discount stands on the first of the rice rows and is 0 on the other two, so the rows
  // still add up to the line's 0.300 and not to 0.900.
  EXPECT_EQ(row_texts(*rows), (std::vector<std::string>{
                                  "1 RICE qty 1 amount 1 batch B1/2027-01-01 parent - discount 0.300 Stores - TF",
                                  "2 RICE qty 2 amount 2 batch B2/- parent - discount 0 Stores - TF",
                                  "3 RICE qty 3 amount 3 batch B3/2027-03-01 parent - discount 0 Stores - TF",
                                  "4 TOPPING qty 1 amount 0.5 batch -/- parent 1 discount 0.300 Stores - TF",
                                  "5 MILK qty 2 amount 4 batch M7/2027-02-02 parent - discount 0.300 Stores - TF",
                                  "6 MILK qty 1 amount 0 batch -/- parent 5 discount 0.300 Stores - TF",
                              }));
}

TEST(InvoiceItemsTest, ShortListsAndParentsWithoutRows) {
  // Two batches but no batch results: the line gives no row, and its child's
  // reference stays empty, as do those to no position and to a line past the
  // shortest list.
  SaleLine split = cart_line("RICE", "3");
  split.batches = {{"B1", std::nullopt, "1"}, {"B2", std::nullopt, "2"}};
  SaleLine child = cart_line("TOPPING", "1");
  child.parent_position = 1;
  child.notes = "no salt";
  SaleLine past = cart_line("TOPPING", "1");
  // Position 5 is the cake, which exists in the cart but has no result and so no row to point to.
  past.parent_position = 5;
  SaleLine none = cart_line("TOPPING", "1");
  // Positions start at 1, so 0 stands for no line.
  none.parent_position = 0;
  const SaleLine unpriced = cart_line("CAKE", "1");
  const std::vector<SaleLine> lines = {split, child, past, none, unpriced};
  // Four results for five lines: the shortest list sets how many lines are handled, and the cake
  // at the end is left out.
  const std::vector<LineTaxes> results(4, result("1", "1"));
  const std::vector<std::vector<LineTaxes>> parts = {{}, {}, {}, {}, {}};

  const auto rows = build_invoice_items(lines, results, parts, std::nullopt);
  ASSERT_TRUE(rows) << rows.error().message;
  // Numbering counts the rows made, not the cart positions: the rice gave none, so the first
  // topping is row 1.
  EXPECT_EQ(row_texts(*rows), (std::vector<std::string>{
                                  "1 TOPPING qty 1 amount 1 batch -/- parent - discount 0.300 -",
                                  "2 TOPPING qty 1 amount 1 batch -/- parent - discount 0.300 -",
                                  "3 TOPPING qty 1 amount 1 batch -/- parent - discount 0.300 -",
                              }));
  EXPECT_EQ(rows->front().notes, Text("no salt"));
}

TEST(InvoiceItemsTest, ABatchQuantityThatIsNoNumberIsRefused) {
  SaleLine rice = cart_line("RICE", "3");
  rice.batches = {{"B1", std::nullopt, "1"}, {"B2", std::nullopt, "two"}};
  const std::vector<SaleLine> lines = {rice};
  // Results are given for the line and for both batches, so the lists fit together and the refusal
  // can come from the quantity text alone.
  const std::vector<LineTaxes> results = {result("1", "3")};
  const std::vector<std::vector<LineTaxes>> parts = {{result("1", "1"), result("1", "2")}};

  const auto rows = build_invoice_items(lines, results, parts, std::nullopt);
  ASSERT_FALSE(rows);
  // The message names the batch and quotes the text. The good first batch does not lead to a
  // partial list: the whole call fails.
  EXPECT_EQ(rows.error(), CoreError::validation("Batch B2 quantity: invalid number \"two\""));
}

}  // namespace
}  // namespace pos
