/*
 * Follows a guest's stored request through its approval. qr_order_lines applies the quantity edits
 * and either fails with a validation error or returns the kept lines; those then feed the order
 * items, the line ids, the decision's summary and the operations that add them to an open order.
 * The tests share request R, whose line numbers skip 3, so that an edit can name a line that isn't
 * there.
 */
#include "restaurant-core/src/qr/qr_lines.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

// Rate and amount stay the same whatever the quantity; the amount does not appear in the written
// items compared below.
QrRecordLine line(std::int64_t no, std::string code, std::string qty) {
  QrRecordLine out;
  out.line_no = no;
  out.item_code = std::move(code);
  out.qty = std::move(qty);
  out.rate = "2.5";
  out.amount = "5";
  return out;
}

// An id is enough here, because qr_add_line_ops tells by the line id what an order holds already.
Line held(std::string id) {
  Line out;
  out.line_id = std::move(id);
  return out;
}

// Request R: line 1 two teas, line 2 one cake, line 4 three juices.
QrStoredRequest request() {
  QrStoredRequest stored;
  stored.record.name = "R";
  stored.record.kind = "order";
  QrRecordLine tea = line(1, "TEA", "2");
  tea.item_name = "Tea";
  tea.uom = "Cup";
  tea.notes = "no sugar";
  tea.modifiers = {json(R"({"group":"Size","option":"L","price_delta":"0.50"})")};
  QrRecordLine cake = line(2, "CAKE", "1");
  cake.uom = "";
  cake.notes = "";
  stored.record.lines = {tea, cake, line(4, "JUICE", "3")};
  return stored;
}

std::vector<QrLineEdit> edits(std::initializer_list<std::pair<std::int64_t, const char*>> given) {
  std::vector<QrLineEdit> out;
  for (const auto& [no, qty] : given) out.push_back({no, qty});
  return out;
}

// Each kept line as "line:qty".
std::string kept(const Result<std::vector<QrOrderLine>>& lines) {
  // A failure is returned as its message, so one expected text per case covers both outcomes.
  if (!lines) return lines.error().message;
  std::string out;
  for (const QrOrderLine& l : *lines) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}:{}", l.line_no, l.line.find("qty")->as_string());
  }
  return out;
}

TEST(QrOrderLines, CheckEachEditInRequestOrder) {
  const struct {
    std::optional<std::vector<QrLineEdit>> edits;
    // The limit is inclusive: with 5, "5" passes and "6" fails. A limit of 0 means none, so "600"
    // passes. "-1" fails as a quantity, whatever the limit.
    std::optional<std::int64_t> max_qty;
    std::string result;
  } cases[] = {
      {std::nullopt, std::nullopt, "1:2 2:1 4:3"},
      {edits({{1, " 3 "}}), std::nullopt, "1:3 2:1 4:3"},
      {edits({{2, "three"}}), std::nullopt, "line 2: three is not a quantity"},
      {edits({{2, " x "}, {1, "nope"}}), std::nullopt, "line 1: nope is not a quantity"},
      {edits({{1, "2.50"}}), std::nullopt, "line 1: the quantity must be a whole number"},
      {edits({{1, "2.00"}}), std::nullopt, "1:2 2:1 4:3"},
      {edits({{1, "-1"}}), 5, "line 1: the quantity must be a whole number"},
      {edits({{1, "5"}}), 5, "1:5 2:1 4:3"},
      {edits({{1, "6"}}), 5, "line 1: at most 5 of one dish"},
      {edits({{1, "600"}}), 0, "1:600 2:1 4:3"},
      {edits({{4, "1"}, {4, "0"}}), std::nullopt, "1:2 2:1"},
      {edits({{3, "9"}, {7, "x"}}), std::nullopt, "1:2 2:1 4:3"},
      {edits({{1, "0"}, {2, "0"}, {4, "0.0"}}), std::nullopt,
       "Keep at least one dish, or reject the order with a reason"},
  };
  for (const auto& c : cases) {
    const auto lines = qr_order_lines(request(), c.edits, c.max_qty);
    EXPECT_EQ(kept(lines), c.result) << c.result;
    if (!lines) {
      EXPECT_EQ(lines.error().code, ErrorCode::validation);
    }
  }
}

TEST(QrOrderLines, AStoredQuantityThatDoesNotReadDropsItsLine) {
  QrStoredRequest stored = request();
  // An unreadable stored quantity removes its line without an error, whereas an unreadable edit
  // fails the whole call.
  stored.record.lines[1].qty = "lots";
  EXPECT_EQ(kept(qr_order_lines(stored, std::nullopt, std::nullopt)), "1:2 4:3");
  stored.record.lines = {};
  EXPECT_EQ(kept(qr_order_lines(stored, std::nullopt, std::nullopt)),
            "Keep at least one dish, or reject the order with a reason");
}

TEST(QrOrderLines, BecomeOrderLinesAndTheApprovalsLists) {
  const auto lines = qr_order_lines(request(), edits({{2, "0"}}), std::nullopt).value();
  // The juice has no name, unit or notes: its item code stands in for the name, and the other two
  // are left out instead of being written as null.
  EXPECT_EQ(pos::write_json(qr_line_items(lines)),
            R"([{"line_id":"qr-R-1","item_code":"TEA","item_name":"Tea","qty":"2","rate":"2.5",)"
            R"("modifiers":[{"group":"Size","option":"L","price_delta":"0.50"}],"source":"qr","uom":"Cup",)"
            R"("notes":"no sugar"},)"
            R"({"line_id":"qr-R-4","item_code":"JUICE","item_name":"JUICE","qty":"3","rate":"2.5",)"
            R"("modifiers":[],"source":"qr"}])");
  EXPECT_EQ(qr_line_ids(lines), (std::vector<std::string>{"qr-R-1", "qr-R-4"}));
  EXPECT_EQ(pos::write_json(qr_decision_lines(lines)),
            R"([{"line_no":1,"line_id":"qr-R-1","qty":"2"},{"line_no":4,"line_id":"qr-R-4","qty":"3"}])");

  // The lines an open order holds already are not added again.
  OrderState target;
  EXPECT_EQ(qr_add_line_ops(lines, target).items().size(), 2u);
  // Skipping ids the order already holds means that adding the same request again cannot double
  // its dishes.
  target.lines.push_back(held("qr-R-1"));
  const pos::JsonValue ops = qr_add_line_ops(lines, target);
  ASSERT_EQ(ops.items().size(), 1u);
  EXPECT_EQ(*ops.items()[0].find("op"), pos::JsonValue("add"));
  EXPECT_EQ(*ops.items()[0].find("line"), lines[1].line);
  target.lines.push_back(held("qr-R-4"));
  EXPECT_TRUE(qr_add_line_ops(lines, target).items().empty());

  // A line whose object lost its id is not fired and is summed up with nulls.
  std::vector<QrOrderLine> broken = lines;
  // line_no survives because it is a member of QrOrderLine itself, while the id and the quantity
  // are read from the JSON object.
  broken[0].line.remove("line_id");
  broken[0].line.remove("qty");
  EXPECT_EQ(qr_line_ids(broken), (std::vector<std::string>{"qr-R-4"}));
  EXPECT_EQ(pos::write_json(qr_decision_lines(broken).items()[0]), R"({"line_no":1,"line_id":null,"qty":null})");
}

}  // namespace
}  // namespace restaurant
