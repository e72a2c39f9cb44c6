/*
 * Covers two JSON forms of a cancelled credit bill. cancel_view_json writes the view with its
 * print outcome, while kept_cancel_json writes the same members without the print outcome and adds
 * the slip. read_kept_cancel reads the kept form back, so a round trip gives an equal record only
 * when no print outcome is set. The tests also fix which unset members become null, which vanish,
 * and how malformed text is refused.
 */
#include "restaurant-core/src/records/credit/credit_cancel_view.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

// A complete record without a print outcome: 80.000 credited to the account and 20.000 refunded
// make up the bill's 100.000.
KeptCancel kept_cancel() {
  KeptCancel kept;
  kept.view = CancelView{.return_local_id = "ret-1",
                         .credited_to_account = "80.000",
                         .refunded = "20.000",
                         .refund_mode = "Cash",
                         .offline = false,
                         .approver = "maha",
                         .reason = "Wrong table",
                         .new_outstanding = "120.000",
                         .as_of = "2024-03-07 18:40",
                         .print = std::nullopt};
  // outstanding and cancellable are not set here, so the written slip shows their defaults, null
  // and false.
  kept.slip = SlipInfo{.bill = {.key = "SINV-1",
                                .local_id = "ab12",
                                .name = "SINV-1",
                                .number = "T1-000042",
                                .posting_date = "2024-03-07",
                                .total = "100.000",
                                .on_account = "80.000",
                                .cancelled = true},
                       .customer = "Rana",
                       .date = "2024-03-08 09:15"};
  return kept;
}

// Joins parsing and reading, so tests can start from plain text, surrounding spaces included.
pos::JsonResult<KeptCancel> read_text(std::string_view text) { return pos::read_json_text(text, read_kept_cancel); }

TEST(CreditCancelView, LeavesOutWhatTheServiceDidNotGive) {
  // The last three values are empty, and their keys are missing from the text below instead of
  // being null.
  CancelView view{"ret-1", "3.000", "2.000", "Cash", false, "mgr@x", "Wrong table", {}, {}, {}};
  EXPECT_EQ(pos::write_json(cancel_view_json(view)),
            R"({"returnLocalId":"ret-1","creditedToAccount":"3.000","refunded":"2.000","refundMode":"Cash",)"
            R"("offline":false,"approver":"mgr@x","reason":"Wrong table"})");

  // A missing refund mode behaves differently from the three values set next: its key stays and
  // holds null.
  view.refund_mode.reset();
  view.new_outstanding = "12.000";
  view.as_of = "2026-03-14T12:00:00Z";
  // Inside the print outcome an unset printer is written as null.
  view.print = PrintOutcome{false, std::nullopt, "Out of paper", true};
  EXPECT_EQ(pos::write_json(cancel_view_json(view)),
            R"({"returnLocalId":"ret-1","creditedToAccount":"3.000","refunded":"2.000","refundMode":null,)"
            R"("offline":false,"approver":"mgr@x","reason":"Wrong table","newOutstanding":"12.000",)"
            R"("asOf":"2026-03-14T12:00:00Z","print":{"ok":false,"printer":null,"problem":"Out of paper",)"
            R"("unconfirmed":true}})");
}

TEST(KeptCancelTest, WrittenInItsOrderWithoutPrintAndReadBack) {
  KeptCancel kept = kept_cancel();
  // Set on purpose, so that the kept text can be seen to leave it out while the view's text shows
  // it. The view's text also has no "unconfirmed" key, which appears only in the outcome where it
  // is true.
  kept.view.print = PrintOutcome{.ok = true, .printer = "Front"};
  EXPECT_EQ(pos::write_json(kept_cancel_json(kept)),
            R"({"returnLocalId":"ret-1","creditedToAccount":"80.000","refunded":"20.000","refundMode":"Cash",)"
            R"("offline":false,"approver":"maha","reason":"Wrong table","newOutstanding":"120.000",)"
            R"("asOf":"2024-03-07 18:40","slip":{"bill":{"key":"SINV-1","localId":"ab12","name":"SINV-1",)"
            R"("number":"T1-000042","postingDate":"2024-03-07","total":"100.000","onAccount":"80.000",)"
            R"("outstanding":null,"cancellable":false,"cancelled":true},"customer":"Rana",)"
            R"("date":"2024-03-08 09:15"}})");
  EXPECT_EQ(pos::write_json(cancel_view_json(kept.view)),
            R"({"returnLocalId":"ret-1","creditedToAccount":"80.000","refunded":"20.000","refundMode":"Cash",)"
            R"("offline":false,"approver":"maha","reason":"Wrong table","newOutstanding":"120.000",)"
            R"("asOf":"2024-03-07 18:40","print":{"ok":true,"printer":"Front","problem":null}})");

  // The kept text carries no print outcome, so one left in place here would make the record read
  // back unequal.
  kept.view.print.reset();
  EXPECT_EQ(read_text(pos::write_json(kept_cancel_json(kept))).value(), kept);

  // Without a current balance or a refund mode; the slip null, absent, or an array.
  kept.view.new_outstanding.reset();
  kept.view.as_of.reset();
  kept.view.refund_mode.reset();
  kept.slip.reset();
  // With everything optional gone, newOutstanding and asOf drop out, while refundMode and slip
  // remain as null.
  const std::string plain = pos::write_json(kept_cancel_json(kept));
  EXPECT_EQ(plain, R"({"returnLocalId":"ret-1","creditedToAccount":"80.000","refunded":"20.000","refundMode":null,)"
                   R"("offline":false,"approver":"maha","reason":"Wrong table","slip":null})");
  EXPECT_EQ(read_text(plain).value(), kept);
  // Absent refundMode and slip read the same as null, and the unknown "later" is ignored, so this
  // text gives the same record as the one above.
  EXPECT_EQ(read_text(R"( {"returnLocalId":"ret-1","creditedToAccount":"80.000","refunded":"20.000",)"
                      R"("offline":false,"approver":"maha","reason":"Wrong table","later":[1]} )")
                .value(),
            kept);
  // The slip and the bill within it may be arrays, read by position: "N" is the fourth of the
  // bill's ten values and so becomes its number. The record around them has to be an object, as
  // the first refusal below shows.
  const auto with_array = read_text(
      R"({"returnLocalId":"r","creditedToAccount":"1","refunded":"0","offline":true,"approver":"","reason":"x",)"
      R"("slip":[["k",null,null,"N","","1","","",false,true],"Rana","d"]})");
  ASSERT_TRUE(with_array) << with_array.error().message;
  // The slip is optional, so its presence is settled before the lines below reach into it.
  ASSERT_TRUE(with_array->slip);
  EXPECT_EQ(with_array->slip->bill.number, "N");
  EXPECT_EQ(with_array->slip->customer, "Rana");
}

TEST(KeptCancelTest, RefusesWhatDoesNotRead) {
  // Duplicates are noticed by key, not by value: two null slips are refused too. A second
  // returnLocalId is reported even though other required members are missing. In the last row the
  // bill's absent localId and name pass, and number is the first one reported.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"(["ret-1"])", "invalid type: sequence, expected struct KeptCancel"},
      {R"({"returnLocalId":"r","creditedToAccount":"1","refunded":"0","offline":true,"approver":""})",
       "missing field `reason`"},
      {R"({"returnLocalId":"r","returnLocalId":"s"})", "duplicate field `returnLocalId`"},
      {R"({"returnLocalId":"r","creditedToAccount":"1","refunded":"0","offline":true,"approver":"","reason":"x",)"
       R"("slip":null,"slip":null})",
       "duplicate field `slip`"},
      {R"({"returnLocalId":"r","creditedToAccount":"1","refunded":"0","offline":true,"approver":"","reason":"x",)"
       R"("slip":{"bill":{"key":"k"},"customer":"c","date":"d"}})",
       "missing field `number`"},
  };
  for (const auto& [text, message] : cases) {
    const auto read = read_text(text);
    // There is an error to read only if the text was refused, so a text that reads by mistake ends
    // the test with that text shown.
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
}

}  // namespace
}  // namespace restaurant
