/*
 * Pins the exact JSON of a split bill, key order and nulls included. The tests share one fixture
 * bill and its full text: bill_view_json, put through pos::write_json, must give that text, and
 * bill_view_text must give it with one stretch swapped for each changed value. Because the cases
 * search the text for that stretch, the fixture and the constant have to be edited together. The
 * last test turns the same bill into an equal split and checks selected members instead of the
 * whole text.
 */
#include "restaurant-core/src/records/bills/bill_view.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "restaurant-core/tests/support/bill_view_value.hpp"

namespace restaurant {
namespace {

using testing::bill_view_json;

// A bill of one part holding a plain line and a line shared with one other part.
BillView shared_line_bill() {
  BillPartView part;
  part.id = "bill-1";
  // The figures hang together: 1 x 2.500 and 0.5 x 4.000 give 2.500 + 2.000 = 4.500, the items
  // total below, and the 10 percent charge of 0.450 brings it to 4.950.
  part.lines = {{"l1", "SOUP", "Soup", "1", "2.500", "2.500", std::nullopt},
                {"l2", "CAKE", "Cake", "0.5", "4.000", "2.000", LineShareView{1, 2}}};
  // Tax is contained in the amount here: 2.174 net and 0.326 tax make 2.500.
  part.quote.lines = {{"l1", "1", "2.500", "2.500", "2.174", "0.326"}};
  part.quote.items_total = "4.500";
  part.quote.service_charge = ServiceChargeView{"0.450", "10", "percent", true};
  part.quote.totals = {
      "1.5",   "4.500", "3.913", {{"VAT - TF", "VAT", std::nullopt, "15", true, false, "3.913", "0.587"}},
      "0.587", "4.950", "0.000", "4.950"};
  part.quote.payable = "4.950";

  BillView bill;
  bill.order_local_id = "ord-1";
  // Bills are numbered from 0 in a split: l1 goes to bill 0 and l2 to bills 0 and 1, which agrees
  // with the half quantity and the count of 2 in its share above.
  bill.split = SplitItem{2, {{"l1", 0}}, {{"l2", {0, 1}}}};
  bill.parts = {part};
  bill.paid_parts = {"bill-2"};
  // Two parts of 4.950 make 9.900; one of them is paid, which leaves 4.950 due.
  bill.total = "9.900";
  bill.paid = "4.950";
  bill.due = "4.950";
  bill.holds = {{"bill-1", "Front Till", std::nullopt, true, "2026-03-14T12:05:00Z"}};
  return bill;
}

// Adjacent raw strings join with nothing between them, so each comma and brace has to sit inside
// one of the pieces. An unset equal_amounts appears as null, whereas an unset credit_so_far has no
// key at all.
constexpr std::string_view kSharedLineBill =
    R"({"orderLocalId":"ord-1","split":{"mode":"item","bills":2,"assign":{"l1":0},"shares":{"l2":[0,1]}},)"
    R"("locked":false,"parts":[{"id":"bill-1","seat":null,"lines":[)"
    R"({"lineId":"l1","itemCode":"SOUP","itemName":"Soup","qty":"1","rate":"2.500","amount":"2.500","share":null},)"
    R"({"lineId":"l2","itemCode":"CAKE","itemName":"Cake","qty":"0.5","rate":"4.000","amount":"2.000",)"
    R"("share":{"index":1,"count":2}}],"quote":{"lines":[{"key":"l1","qty":"1","rate":"2.500","amount":"2.500",)"
    R"("netAmount":"2.174","taxAmount":"0.326"}],"itemsTotal":"4.500","serviceCharge":{"amount":"0.450",)"
    R"("percent":"10","mode":"percent","taxable":true},"tip":null,"totals":{"totalQty":"1.5","total":"4.500",)"
    R"("netTotal":"3.913","taxes":[{"accountHead":"VAT - TF","description":"VAT","descriptionAr":null,"rate":"15",)"
    R"("inclusive":true,"serviceCharge":false,"taxable":"3.913","amount":"0.587"}],"totalTaxes":"0.587",)"
    R"("grandTotal":"4.950","roundingAdjustment":"0.000","roundedTotal":"4.950"},"payable":"4.950"},"paid":false,)"
    R"("invoiceLocalId":null}],"equalAmounts":null,"paidParts":["bill-2"],"total":"9.900","paid":"4.950",)"
    R"("due":"4.950","shareErrors":{},"holds":[{"partId":"bill-1","deviceName":"Front Till","cashierName":null,)"
    R"("mine":true,"until":"2026-03-14T12:05:00Z"}]})";

TEST(BillView, BillWithoutHouseAccountUseLeavesOutCreditSoFar) {
  EXPECT_EQ(pos::write_json(bill_view_json(shared_line_bill())), kSharedLineBill);
}

// Each optional value given or left out, and a name that needs escapes: the
// text differs from the plain bill's exactly there.
TEST(BillView, TextWritesEachValueOrNullInPlace) {
  struct Case {
    // Lambdas without captures convert to plain function pointers, which lets each row carry its
    // own change.
    void (*change)(BillView&);
    // The first match in the text is the one replaced, so this must be specific enough to hit the
    // intended place.
    std::string_view from;
    std::string_view to;
  };
  const Case cases[] = {
      {[](BillView& b) { b.parts[0].seat = 3; }, R"("seat":null)", R"("seat":3)"},
      {[](BillView& b) { b.parts[0].lines[0].item_name = "Soup \"hot\"\\\n"; }, R"("itemName":"Soup")",
       R"("itemName":"Soup \"hot\"\\\n")"},
      {[](BillView& b) { b.parts[0].quote.service_charge.reset(); },
       R"("serviceCharge":{"amount":"0.450","percent":"10","mode":"percent","taxable":true})",
       R"("serviceCharge":null)"},
      {[](BillView& b) { b.parts[0].quote.tip = "1.000"; }, R"("tip":null)", R"("tip":"1.000")"},
      {[](BillView& b) {
         b.parts[0].paid = true;
         b.parts[0].invoice_local_id = "inv-1";
       },
       R"("paid":false,"invoiceLocalId":null)", R"("paid":true,"invoiceLocalId":"inv-1")"},
      {[](BillView& b) {
         b.holds[0].cashier_name = "Rana";
         b.holds[0].until.reset();
       },
       R"("cashierName":null,"mine":true,"until":"2026-03-14T12:05:00Z")",
       R"("cashierName":"Rana","mine":true,"until":null)"},
      {[](BillView& b) { b.holds.clear(); },
       R"({"partId":"bill-1","deviceName":"Front Till","cashierName":null,"mine":true,"until":"2026-03-14T12:05:00Z"})",
       ""},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh bill; otherwise the changes would pile up and the text would
    // differ in more than one place.
    BillView bill = shared_line_bill();
    c.change(bill);
    std::string expected(kSharedLineBill);
    const auto at = expected.find(c.from);
    // replace throws when given npos, so a stretch that is not in the text ends the test here and
    // is named in the failure.
    ASSERT_NE(at, std::string::npos) << c.from;
    // An empty replacement deletes the stretch: without its only hold, the list is left as
    // "holds":[].
    expected.replace(at, c.from.size(), c.to);
    EXPECT_EQ(bill_view_text(bill), expected) << c.to;
  }
}

TEST(BillView, HouseAccountUseComesLastWithTheEqualAmounts) {
  BillView bill = shared_line_bill();
  bill.split = SplitEqual{2};
  bill.parts.clear();
  bill.holds.clear();
  bill.equal_amounts = std::vector<std::string>{"4.950", "4.950"};
  bill.share_errors = {{"l2", "a line is shared by 2 to 20 bills"}};
  pos::CreditCustomerView customer;
  customer.local_id = "cust-1";
  customer.customer_name = "Rana";
  bill.credit_so_far = CreditSoFar{customer, "4.950"};

  const pos::JsonValue written = bill_view_json(bill);
  ASSERT_TRUE(written.is_object());
  EXPECT_EQ(written.members().back().first, "creditSoFar");
  // The expected text comes from credit_so_far_json itself, so this checks that the value is
  // passed on whole, not how it is laid out inside.
  EXPECT_EQ(pos::write_json(written.members().back().second), pos::write_json(credit_so_far_json(*bill.credit_so_far)));
  // An equal split writes its count under "parts", where the item split of the fixture writes
  // "bills".
  EXPECT_EQ(pos::write_json(*written.find("split")), R"({"mode":"equal","parts":2})");
  EXPECT_EQ(pos::write_json(*written.find("equalAmounts")), R"(["4.950","4.950"])");
  EXPECT_EQ(pos::write_json(*written.find("shareErrors")), R"({"l2":"a line is shared by 2 to 20 bills"})");
}

}  // namespace
}  // namespace restaurant
