/*
 * Checks the JSON that cancel_view_json writes for a cancelled credit bill, first with the
 * optional results empty and then with them filled in on the same view.
 */
#include "restaurant-core/src/records/credit_cancel_view.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

TEST(CreditCancelView, LeavesOutWhatTheServiceDidNotGive) {
  CancelView view{"ret-1", "3.000", "2.000", "Cash", false, "mgr@x", "Wrong table", {}, {}, {}};
  EXPECT_EQ(pos::write_json(cancel_view_json(view)),
            R"({"returnLocalId":"ret-1","creditedToAccount":"3.000","refunded":"2.000","refundMode":"Cash",)"
            R"("offline":false,"approver":"mgr@x","reason":"Wrong table"})");

  // The refund mode keeps its key and becomes null, whereas newOutstanding, asOf and print had no
  // key until they were set.
  view.refund_mode.reset();
  view.new_outstanding = "12.000";
  view.as_of = "2026-03-14T12:00:00Z";
  // An unset printer is null inside the outcome, next to the problem text.
  view.print = PrintOutcome{false, std::nullopt, "Out of paper", true};
  EXPECT_EQ(pos::write_json(cancel_view_json(view)),
            R"({"returnLocalId":"ret-1","creditedToAccount":"3.000","refunded":"2.000","refundMode":null,)"
            R"("offline":false,"approver":"mgr@x","reason":"Wrong table","newOutstanding":"12.000",)"
            R"("asOf":"2026-03-14T12:00:00Z","print":{"ok":false,"printer":null,"problem":"Out of paper",)"
            R"("unconfirmed":true}})");
}

}  // namespace
}  // namespace restaurant
