/*
 * Checks what a hub answers when a till wants to return goods from a sale held in the branch's
 * invoice table. Rows for sales and returns are inserted directly, then a sale is looked up, its
 * returned quantities are summed by line, and the whole answer is compared as JSON text. Returns
 * are tied to a sale by its local id or by its back office name, and refused ones count nowhere.
 * Two sums are kept apart throughout: quantities returned, which can leave out one device, and
 * money credited, which doesn't.
 */
#include "pos-core/src/repo/branch/branch_returns.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

using Text = std::optional<std::string>;

// One row of the invoice table with defaults for a pending sale, so a test names only what matters
// to it. The offline number is shared by default; a test that searches by number has to give each
// row its own.
struct BranchRow {
  std::string local_id;
  std::string device_id = "term-1";
  std::string offline_number = "T2-1";
  Text erp_name{};
  bool is_return = false;
  Text against_local{};
  Text against_erp{};
  std::string sync_state = "pending";
  std::string payload = "{}";
};

// The branch copy of two tills' sales and returns.
class BranchReturns : public ::testing::Test {
 protected:
  // The columns not taken from the row are fixed: a grand total of 4, no customer but a
  // customer_local_id of c-1. Expected answers below rely on these, so changing one here changes
  // them too.
  void add(const BranchRow& r) {
    db.execute(
        "INSERT INTO branch_invoice (local_id, device_id, device_short, offline_number, erp_name, is_return, "
        "return_against_local_id, return_against_erp, customer, customer_local_id, customer_name, currency, "
        "grand_total, rounded_total, posting_date, posting_time, sync_state, payload_json, created_at, updated_at) "
        "VALUES (?1, ?2, 'T2', ?3, ?4, ?5, ?6, ?7, NULL, 'c-1', 'Rana', 'JOD', '4', '4', '2026-03-07', '08:00:00', "
        "?8, ?9, 'c', 'u')",
        r.local_id, r.device_id, r.offline_number, r.erp_name, r.is_return, r.against_local, r.against_erp,
        r.sync_state, r.payload);
  }
  // Unwraps twice, first the result of the query and then the sale that may not have been found,
  // so it suits only texts that do name a sale.
  BranchInvoiceRecord sale(std::string_view text) { return find_branch_sale(db, text).value().value(); }
  // Gives either the answer's JSON or the error's message as plain text, so one comparison covers
  // both. A failure therefore shows its message in the test output.
  std::string for_return(std::string_view text, std::optional<std::string_view> leave_out = std::nullopt) {
    const auto value = branch_invoice_for_return(db, sale(text), leave_out);
    if (!value) return value.error().message;
    return write_json(*value);
  }

  Connection db = core_connection(at(8, 0));
};

// A sale whose values come in mixed forms. The second line has no line_no and must be numbered 2
// by its position, its quantity has blanks around it, and its is_free_item is the text "true",
// which does not count as set, while "1" on the first line does.
constexpr std::string_view kSold =
    R"({"pos_profile":"Main","client_totals":{"grand_total":"4.000"},"loyalty":{"amount":0.5},"on_account":"1.5",)"
    R"("payments":[{"mode_of_payment":"Cash","amount":"2.5"}],"items":[)"
    R"({"line_no":1,"item_code":"TEA","item_name":"Tea","qty":"1","rate":"1.5","amount":1.5,"batch_no":"B-1",)"
    R"("is_free_item":"1"},{"item_code":"CAKE","qty":" 2 ","uom":"Nos","is_free_item":"true"},)"
    R"({"line_no":3,"item_code":"JUICE","qty":"2"}]})";

// Builds a return's payload from ready JSON lines. An empty credit_offset leaves the key out
// altogether, which is not the same as sending an empty text.
std::string return_of(std::string_view lines, std::string_view credit_offset = "") {
  std::string payload = "{\"items\":[" + std::string(lines) + "]";
  if (!credit_offset.empty()) payload += ",\"credit_offset\":\"" + std::string(credit_offset) + "\"";
  return payload + "}";
}

TEST_F(BranchReturns, FindsASaleByItsNumberOrNameInAnyCaseAndByItsExactLocalId) {
  add({.local_id = "inv-1", .offline_number = "T2-7", .erp_name = "SINV-0001"});
  add({.local_id = "ret-1", .offline_number = "T2-8", .is_return = true, .against_local = "inv-1"});
  for (const std::string text : {"T2-7", "t2-7", "sinv-0001", "inv-1"}) {
    const auto found = find_branch_sale(db, text).value();
    ASSERT_TRUE(found) << text;
    EXPECT_EQ(found->local_id, "inv-1");
    EXPECT_EQ(found->device_short, "T2");
  }
  // INV-1 fails because local ids are compared with their case, unlike numbers and names. T2-8 and
  // ret-1 exist but belong to a return, which is not a sale to return from.
  for (const std::string text : {"INV-1", "T2-8", "ret-1", ""})
    EXPECT_FALSE(find_branch_sale(db, text).value()) << text;
}

TEST_F(BranchReturns, CountsTheBranchsReturnsByLineLeavingOutRefusedOnesAndTheGivenDevice) {
  add({.local_id = "inv-1", .erp_name = "SINV-1", .payload = std::string(kSold)});
  add({.local_id = "r-1",
       .is_return = true,
       .against_local = "inv-1",
       .payload = return_of(R"({"against_line_no":3,"qty":"-1"})", "1.25")});
  add({.local_id = "r-2",
       .is_return = true,
       .against_erp = "SINV-1",
       .payload = return_of(R"({"against_line_no":3,"qty":-2},{"against_line_no":"1","qty":"-1"})", "2")});
  add({.local_id = "r-3",
       .device_id = "hub",
       .is_return = true,
       .against_local = "inv-1",
       .payload = return_of(R"({"against_line_no":1,"qty":"-1"})", "0.5")});
  // Refused, so neither its quantity nor its credit of 9 may show up in any figure.
  add({.local_id = "r-4",
       .is_return = true,
       .against_local = "inv-1",
       .sync_state = "refused",
       .payload = return_of(R"({"against_line_no":1,"qty":"-1"})", "9")});
  db.execute(
      "INSERT INTO item (item_code, item_name, item_name_ar, stock_uom, updated_at) VALUES ('TEA', 'Tea', 'شاي', "
      "'Nos', 'u')");
  db.execute(
      "INSERT INTO batch (batch_no, item_code, expiry_date, updated_at) VALUES ('B-1', 'TEA', '2027-01-31', 'u')");

  const auto returned = branch_returned_quantities(db, "inv-1", "SINV-1", std::nullopt, ReturnsCounted::all).value();
  ASSERT_EQ(returned.size(), 2u);
  EXPECT_EQ(returned.at(1).to_normalized_string(), "1");
  EXPECT_EQ(returned.at(3).to_normalized_string(), "3");
  // Only r-2 is synced; the back office's figures hold it already.
  db.execute("UPDATE branch_invoice SET sync_state = 'synced' WHERE local_id = 'r-2'");
  const auto unsynced =
      branch_returned_quantities(db, "inv-1", "SINV-1", std::nullopt, ReturnsCounted::unsynced).value();
  EXPECT_EQ(unsynced.at(3).to_normalized_string(), "1");
  // Puts the row back, so the answer below is built from the same pending returns as the first
  // count.
  db.execute("UPDATE branch_invoice SET sync_state = 'pending' WHERE local_id = 'r-2'");

  // The hub's own return is left out of the lines, not of what was credited.
  EXPECT_EQ(
      for_return("inv-1", "hub"),
      R"({"branch_only":false,"credited":"3.75","currency":"JOD","customer":"","customer_local_id":"c-1",)"
      R"("customer_name":"Rana","grand_total":"4.000","items":[)"
      R"({"amount":"1.5","batch_no":"B-1","conversion_factor":null,"discount_percentage":null,)"
      R"("expiry_date":"2027-01-31","idx":1,"is_free_item":true,"item_code":"TEA","item_name":"Tea",)"
      R"("item_name_ar":"شاي","item_tax_template":null,"price_list_rate":null,"qty":"1","rate":"1.5",)"
      R"("returnable_qty":"1","returned_qty":"0","row_name":null,"uom":null},)"
      R"({"amount":null,"batch_no":null,"conversion_factor":null,"discount_percentage":null,)"
      R"("expiry_date":null,"idx":2,"is_free_item":false,"item_code":"CAKE","item_name":null,)"
      R"("item_name_ar":null,"item_tax_template":null,"price_list_rate":null,"qty":"2","rate":null,)"
      R"("returnable_qty":"2","returned_qty":"0","row_name":null,"uom":"Nos"},)"
      R"({"amount":null,"batch_no":null,"conversion_factor":null,"discount_percentage":null,)"
      R"("expiry_date":null,"idx":3,"is_free_item":false,"item_code":"JUICE","item_name":null,)"
      R"("item_name_ar":null,"item_tax_template":null,"price_list_rate":null,"qty":"2","rate":null,)"
      R"("returnable_qty":"0","returned_qty":"3","row_name":null,"uom":null}],)"
      R"("loyalty_amount":"0.5","name":"SINV-1","on_account":"1.5",)"
      R"("payments":[{"mode_of_payment":"Cash","amount":"2.5"}],"pos_profile":"Main","posting_date":"2026-03-07",)"
      R"("taxes_and_charges":null,"tovira_local_id":"inv-1","tovira_offline_number":"T2-1"})");
}

TEST_F(BranchReturns, TheAskingDevicesSyncedReturnsStillCountItCountsOnlyItsUnsyncedOnes) {
  add({.local_id = "inv-1", .erp_name = "SINV-1", .payload = std::string(kSold)});
  add({.local_id = "r-other",
       .is_return = true,
       .against_local = "inv-1",
       .payload = return_of(R"({"against_line_no":3,"qty":"-1"})")});
  // Same device as the one asking, but already synced, so it still has to be in the count of all
  // returns.
  add({.local_id = "r-own-synced",
       .device_id = "term-2",
       .is_return = true,
       .against_local = "inv-1",
       .sync_state = "synced",
       .payload = return_of(R"({"against_line_no":3,"qty":"-1"})")});
  add({.local_id = "r-own-waiting",
       .device_id = "term-2",
       .is_return = true,
       .against_local = "inv-1",
       .payload = return_of(R"({"against_line_no":1,"qty":"-1"})")});

  // term-2 adds its own waiting return itself; the other two are the hub's to count.
  const auto returned = branch_returned_quantities(db, "inv-1", "SINV-1", "term-2", ReturnsCounted::all).value();
  EXPECT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned.at(3).to_normalized_string(), "2");
  const auto unsynced = branch_returned_quantities(db, "inv-1", "SINV-1", "term-2", ReturnsCounted::unsynced).value();
  // The synced return drops out here and the waiting one is still left out, which leaves the 1 of
  // r-other.
  EXPECT_EQ(unsynced.at(3).to_normalized_string(), "1");
  EXPECT_FALSE(unsynced.contains(1));
}

TEST_F(BranchReturns, ASaleTheBackOfficeHasNotNamedIsBranchOnlyUnderItsLocalId) {
  add({.local_id = "inv-2", .payload = R"({"items":"none"})"});
  // Names the sale's local id in the field meant for the back office name. The sale has no such
  // name, so this return doesn't match and its 5 is missing from the credit.
  add({.local_id = "r-1", .is_return = true, .against_erp = "inv-2", .payload = return_of("", "5")});
  // With no usable payload values the lists are empty, the amounts 0 and the grand total null; the
  // column's 4 is not used in its place.
  EXPECT_EQ(for_return("inv-2"),
            R"({"branch_only":true,"credited":"0","currency":"JOD","customer":"","customer_local_id":"c-1",)"
            R"("customer_name":"Rana","grand_total":null,"items":[],"loyalty_amount":"0","name":"inv-2",)"
            R"("on_account":"0","payments":[],"pos_profile":null,"posting_date":"2026-03-07",)"
            R"("taxes_and_charges":null,"tovira_local_id":"inv-2","tovira_offline_number":"T2-1"})");
}

TEST_F(BranchReturns, CreditPutBackCountsOffsetTextsOfReturnsNotRefused) {
  add({.local_id = "inv-1", .erp_name = "ACC-1"});
  add({.local_id = "r-1", .is_return = true, .against_local = "inv-1", .payload = R"({"credit_offset":" 1.25 "})"});
  add({.local_id = "r-2", .is_return = true, .against_erp = "ACC-1", .payload = R"({"credit_offset":"0.5"})"});
  // A credit given as a number is not counted, only one given as text; the 7 must stay out of the
  // sums below.
  add({.local_id = "r-3", .is_return = true, .against_local = "inv-1", .payload = R"({"credit_offset":7})"});
  add({.local_id = "r-4",
       .is_return = true,
       .against_local = "inv-1",
       .sync_state = "refused",
       .payload = R"({"credit_offset":"9"})"});
  add({.local_id = "r-5", .is_return = true, .against_local = "inv-1", .payload = R"({"credit_offset":"lots"})"});
  struct Case {
    std::string local_id;
    Text erp_name;
    std::string credited;
  };
  // By id and name the credit is 1.25 + 0.5 = 1.75. Without the name r-2 is no longer found, which
  // leaves 1.25, and an id no return refers to gives 0 and not an error.
  const Case cases[] = {{"inv-1", "ACC-1", "1.75"}, {"inv-1", std::nullopt, "1.25"}, {"inv-404", std::nullopt, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local_id);
    const auto credited = returns_against_branch_invoice(db, c.local_id, c.erp_name);
    ASSERT_TRUE(credited) << credited.error().message;
    EXPECT_EQ(credited->to_normalized_string(), c.credited);
  }
}

TEST_F(BranchReturns, AStoredPayloadThatIsNotJsonFails) {
  // The unreadable text is first in the sale itself, then in a return against a sale whose own
  // payload reads well. Either one must fail the whole answer, so that a return is not quietly
  // missing from the figures.
  add({.local_id = "inv-3", .payload = "{not json"});
  EXPECT_TRUE(for_return("inv-3").starts_with("serialization error: ")) << for_return("inv-3");
  add({.local_id = "inv-4"});
  add({.local_id = "r-1", .is_return = true, .against_local = "inv-4", .payload = "]"});
  EXPECT_TRUE(for_return("inv-4").starts_with("serialization error: ")) << for_return("inv-4");
}

}  // namespace
}  // namespace pos::testing
