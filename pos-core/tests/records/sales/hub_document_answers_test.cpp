/*
 * Checks the JSON built for answers about invoices, shifts and open invoices. The first two tests
 * compare against the view writers, so they pin the wrapping and the order but not the fields of a
 * view. The open invoice rows are compared as full text, which fixes key order, nulls and number
 * format.
 */
#include "pos-core/src/records/sales/hub_document_answers.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

// Trailing zeros given here matter, because the written rows are expected to show amounts like
// 12.50 with both decimals.
Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

TEST(HubDocumentAnswers, InvoiceAnswerCarriesTheViewAndTheTillsShortCode) {
  InvoiceView view;
  view.summary.local_id = "inv-1";
  const JsonValue answer = hub_invoice_answer_json(view, "T1");
  // Fixes the envelope at two members, so adding another to the answer needs a change here.
  EXPECT_EQ(answer.members().size(), 2u);
  EXPECT_EQ(*answer.find("device_short"), JsonValue("T1"));
  EXPECT_EQ(*answer.find("invoice"), invoice_view_json(view));
  // Without a short code the member is still present, as null; leaving it out would break this
  // lookup.
  EXPECT_TRUE(hub_invoice_answer_json(view, std::nullopt).find("device_short")->is_null());
}

TEST(HubDocumentAnswers, ShiftListKeepsTheGivenOrder) {
  // The ids run against alphabetical order, so a writer that sorted the shifts would fail.
  const std::vector<ShiftSummaryView> shifts = {{.local_id = "shift-b"}, {.local_id = "shift-a"}};
  const JsonValue list = hub_shift_list_json(shifts);
  ASSERT_EQ(list.items().size(), 2u);
  EXPECT_EQ(list.items()[0], shift_summary_view_json(shifts[0]));
  EXPECT_EQ(list.items()[1], shift_summary_view_json(shifts[1]));
}

// Written by python3's json.dumps(sort_keys=True, separators=(",", ":")).
TEST(HubDocumentAnswers, OpenInvoiceRowsHavePendingOnlyWhenPending) {
  // The first row has its texts filled and is not pending, so it has no pending key at all, not
  // even false. The second lacks name, offline number and outlet, which are written as null, and
  // gets "pending":true, placed between outstanding and posting_date by the sorted key order.
  const std::vector<OpenInvoiceRow> rows = {
      {"ACC-SINV-1", "inv-1", "T1-0001", "Main", "2026-12-01", dec("12.50"), dec("2.50"), false},
      {std::nullopt, "inv-2", std::nullopt, std::nullopt, "2026-12-02", dec("4.00"), dec("4.00"), true},
  };
  EXPECT_EQ(write_json(hub_open_invoice_rows_json(rows)),
            R"([{"grand_total":"12.50","local_id":"inv-1","name":"ACC-SINV-1","offline_number":"T1-0001",)"
            R"("outlet":"Main","outstanding":"2.50","posting_date":"2026-12-01"},{"grand_total":"4.00",)"
            R"("local_id":"inv-2","name":null,"offline_number":null,"outlet":null,"outstanding":"4.00",)"
            R"("pending":true,"posting_date":"2026-12-02"}])");
}

}  // namespace
}  // namespace pos
