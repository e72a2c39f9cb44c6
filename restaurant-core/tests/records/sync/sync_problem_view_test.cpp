/*
 * Tests how a stored outbox row becomes the problem entry shown to staff, and the small list
 * helpers next to it. The view combines the row's state, type and error code with facts the caller
 * passes in: which events were put off, which wait for their order, and whether refusals come from
 * the hub. A row that is merely pending gives no view at all. The helper tests fix whose order a
 * result follows and which entries are skipped.
 */
#include "restaurant-core/src/records/sync/sync_problem_view.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::OutboxProblemRow;
using pos::OutboxState;
using pos::testing::json;

// Builds a row whose event id is "e1", the id the put_off and waiting_for_order arguments below
// must name to apply to it. Code and text default to none, as for a row without a recorded error.
OutboxProblemRow problem_row(std::string type, OutboxState state, std::optional<std::string> code = std::nullopt,
                             std::optional<std::string> text = std::nullopt) {
  return {.event_id = "e1",
          .aggregate_type = std::move(type),
          .aggregate_local_id = "L1",
          .label = "Order 12",
          .state = state,
          .attempt_count = 3,
          .next_attempt_at = "2026-01-01T00:05:00.000Z",
          .last_error_code = std::move(code),
          .last_error_text = std::move(text),
          .created_at = "2026-01-01T00:00:00.000Z"};
}

TEST(SyncProblemView, KeepsOnlyBlockedPutOffOrWaitingRows) {
  const auto pending = problem_row("Tovira Order", OutboxState::pending, "timeout", "Timed out");
  // An error code and text alone are not enough to show a pending row.
  EXPECT_FALSE(sync_problem_view(pending, {}));
  // The put-off entry maps the event id to a kept text. The row has a text of its own, so "Timed
  // out" is shown and "Kept text" is not.
  const auto put_off = sync_problem_view(pending, {.put_off = {{"e1", "Kept text"}}});
  ASSERT_TRUE(put_off);
  EXPECT_TRUE(put_off->put_off);
  EXPECT_FALSE(put_off->waits_for_order);
  EXPECT_EQ(put_off->error, "Timed out");
  const auto waiting = sync_problem_view(pending, {.waiting_for_order = {"e1"}});
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->waits_for_order);
  // Waiting alone offers no action: the row can be neither retried nor dismissed.
  EXPECT_FALSE(waiting->retryable || waiting->refused_by_hub || waiting->dismissible);

  // Without a text of its own, a put-off row shows the text kept with it.
  const auto untexted = problem_row("Sales Invoice", OutboxState::retry);
  EXPECT_EQ(sync_problem_view(untexted, {.put_off = {{"e1", "Kept text"}}})->error, "Kept text");
  // A blocked row is never shown as waiting for its order.
  EXPECT_FALSE(sync_problem_view(problem_row("Sales Invoice", OutboxState::blocked), {.waiting_for_order = {"e1"}})
                   ->waits_for_order);
}

TEST(SyncProblemView, SetsKindAndFlagsFromTheRow) {
  // The four flags stand on one line in this order, so the booleans that end each case read as
  // held_back, dismissible, retryable, refused_by_hub.
  const struct {
    OutboxProblemRow row;
    bool from_hub;
    std::string kind;
    bool held_back, dismissible, retryable, refused_by_hub;
  } cases[] = {
      {problem_row("Tovira Order", OutboxState::blocked, "dependency_blocked"), false, "order", true, true, false,
       false},
      {problem_row("Tovira Order", OutboxState::blocked, "validation"), false, "order", false, true, true, false},
      {problem_row("Sales Invoice", OutboxState::blocked, "validation"), true, "sale", false, false, false, true},
      {problem_row("Customer Credit Facility", OutboxState::blocked, "hub_unsupported"), true, "customer", false, false,
       true, false},
      {problem_row("Customer", OutboxState::blocked), true, "customer", false, false, false, true},
      {problem_row("Tovira POS Shift", OutboxState::blocked), false, "shift", false, false, true, false},
      {problem_row("Tovira Table", OutboxState::blocked), false, "Tovira Table", false, true, true, false},
      {problem_row("Tovira Menu Item", OutboxState::blocked), true, "Tovira Menu Item", false, true, false, true},
  };
  // A blocked row from the hub is refused_by_hub instead of retryable, except with the code
  // "hub_unsupported", which stays retryable. The code "dependency_blocked" makes a row held back
  // and takes retry away. Sales, customers and shifts cannot be dismissed; orders, tables and menu
  // items can. A type without a short kind shows its own name, as the table row does.
  for (const auto& c : cases) {
    const auto view = sync_problem_view(c.row, {.refusals_from_hub = c.from_hub});
    ASSERT_TRUE(view) << c.row.aggregate_type;
    EXPECT_EQ(view->kind, c.kind);
    EXPECT_EQ(view->held_back, c.held_back) << c.row.aggregate_type;
    EXPECT_EQ(view->dismissible, c.dismissible) << c.row.aggregate_type;
    EXPECT_EQ(view->retryable, c.retryable) << c.row.aggregate_type;
    EXPECT_EQ(view->refused_by_hub, c.refused_by_hub) << c.row.aggregate_type;
    // No case sets these, so they must stay off whatever the row's type or code.
    EXPECT_FALSE(view->cancel_refused || view->facility_refused || view->charge);
  }
}

TEST(SyncProblemView, WritesKeysInScreenOrder) {
  auto view = *sync_problem_view(problem_row("Tovira Order", OutboxState::blocked, "validation"), {});
  EXPECT_EQ(pos::write_json(sync_problem_view_json(view)),
            R"({"eventId":"e1","kind":"order","localId":"L1","label":"Order 12","error":null,"heldBack":false,)"
            R"("dismissible":true,"putOff":false,"waitsForOrder":false,"createdAt":"2026-01-01T00:00:00.000Z",)"
            R"("retryable":true,"refusedByHub":false,"cancelRefused":false,"facilityRefused":false})");
  // The charge key is written only when a charge is set, and then between createdAt and retryable;
  // the text above has no such key.
  view.charge = json(R"({"gap":"1.00"})");
  EXPECT_NE(pos::write_json(sync_problem_view_json(view))
                .find(R"("createdAt":"2026-01-01T00:00:00.000Z","charge":{"gap":"1.00"},"retryable")"),
            std::string::npos);
}

TEST(ListHelpers, PickValuesInInputOrder) {
  const auto payments =
      json(R"([{"mode_of_payment":"Cash"},{"mode_of_payment":null},"Card",{"mode_of_payment":"Card"}])");
  // The null mode and the bare text "Card" are both skipped; the "Card" in the result comes from
  // the last object.
  EXPECT_EQ(payment_modes_of(payments.items()), (std::vector<std::string>{"Cash", "Card"}));

  const std::vector<std::string> given{"D"};
  const auto receipt = json(R"({"invoices":["A","B"],"skipped":["C",1]})");
  // Names already given come first, then the invoices, then the skipped ones. The 1 is dropped
  // because it is not a text.
  EXPECT_EQ(receipt_invoice_names(given, receipt), (std::vector<std::string>{"D", "A", "B", "C"}));
  // A text in place of the invoices array adds nothing, and does not stop the skipped list from
  // being read.
  EXPECT_EQ(receipt_invoice_names(std::nullopt, json(R"({"invoices":"A","skipped":["C"]})")),
            (std::vector<std::string>{"C"}));
  // A receipt that is not an object leaves the given names unchanged.
  EXPECT_EQ(receipt_invoice_names(given, json("[]")), given);
}

// A minimal line type for the list helpers. The tag tells apart lines with equal ids and statuses,
// which shows which list a result came from.
struct TestLine {
  std::string line_id;
  std::string status;
  int tag = 0;
};

TEST(ListHelpers, FindsTheLineAVoidHasJustCancelled) {
  const std::vector<TestLine> after{{"a", "cancelled"}, {"b", "cancelled"}, {"c", "cancelled"}, {"d", "cancelled"}};
  const std::vector<TestLine> before{{"b", "cancelled"}, {"c", "sent"}, {"d", "sent"}};
  // The answer lists "d" before "c" on purpose: the order of the later list decides, so "c" wins.
  // Tag 3 shows that the pointer leads into the answer, as the lines of the other lists have tag
  // 0.
  const std::vector<TestLine> answer{{"d", "cancelled", 4}, {"c", "cancelled", 3}};
  // "a" has no earlier line and "b" was already cancelled: "c" is the one.
  const TestLine* found = newly_cancelled_line(std::span<const TestLine>(after), std::span<const TestLine>(before),
                                               std::span<const TestLine>(answer));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->tag, 3);
  // Without its line in the answer, "c" is passed over for "d".
  const std::vector<TestLine> partial{{"d", "cancelled", 4}};
  EXPECT_EQ(newly_cancelled_line(std::span<const TestLine>(after), std::span<const TestLine>(before),
                                 std::span<const TestLine>(partial))
                ->tag,
            4);
  // With the same list as before and after, no line has changed its status, so there is nothing to
  // find.
  EXPECT_EQ(newly_cancelled_line(std::span<const TestLine>(before), std::span<const TestLine>(before),
                                 std::span<const TestLine>(answer)),
            nullptr);
}

TEST(ListHelpers, GatherFieldsRefsAndWalkedRowsInOrder) {
  const std::vector<TestLine> lines{{"b", "sent", 2}, {"a", "cancelled", 1}};
  EXPECT_EQ(gather_texts(lines, &TestLine::line_id), (std::vector<std::string>{"b", "a"}));
  const auto refs = gather_refs(lines);
  ASSERT_EQ(refs.size(), 2U);
  // The refs are pointers to the caller's own elements, not to copies, so they last only as long
  // as the vector does.
  EXPECT_EQ(refs[0], &lines[0]);
  EXPECT_EQ(refs[1], &lines[1]);

  // The walk ends at its first none, whatever would come after it.
  std::vector<std::optional<int>> script{3, 1, std::nullopt, 7};
  std::size_t at = 0;
  EXPECT_EQ(gather_walk([&] { return script[at++]; }), (std::vector<int>{3, 1}));
  // Three calls were made: 3, 1 and the none that ends the walk. The 7 was never asked for.
  EXPECT_EQ(at, 3U);
}

}  // namespace
}  // namespace restaurant
