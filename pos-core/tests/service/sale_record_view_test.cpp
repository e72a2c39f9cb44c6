// The view a recorded sale answers is made from what was written, not read
// back: it must be the stored invoice's view exactly, field for field and
// byte for byte in its JSON, over chosen sales and seeded random carts of the
// café catalogue (units, rules and free items, batches, bill discounts).

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/src/service/invoice_view_load.hpp"
#include "pos-core/src/service/sale_record.hpp"
#include "pos-core/tests/support/cart_catalogue.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;
using testing::pay;

// Where the clock starts; it moves on one second before each sale, so no two sales in a test share
// a time.
const Instant kNow = sys_days{2026y / 12 / 27} + 10h;
// Fixed, so that a failing sale can be repeated by its number. The engine's output is set by the
// standard but that of `uniform_int_distribution` is not, so another standard library may build
// other carts from the same seed.
constexpr std::uint32_t kSeed = 20261229;
constexpr int kRandomSales = 150;

CartLineInput line(std::string_view item, std::string_view qty, std::string_view uom = "") {
  CartLineInput out;
  out.item_code = std::string(item);
  out.qty = std::string(qty);
  out.uom = std::string(uom);
  return out;
}

// Unlike a fixture that is ready when built, this one holds an empty till until `open` is called,
// because the tests differ in the taxes they sell under. Call it once, before the first sale.
class SaleRecordViewTest : public ::testing::Test {
 protected:
  void open(std::string_view taxes) {
    testing::seed_sale_till(db_);
    // The cached copy is changed in the database after this, so `bootstrap_` does not show the
    // discount setting; the sales do, since they take the profile from the database.
    bootstrap_ = testing::cache_sale_profile(db_, {.taxes = taxes}, kNow);
    // Bill discounts allowed, and batches that last for every sale here.
    db_.execute(
        "UPDATE profile_cache SET bootstrap_json = json_set(bootstrap_json, '$.profile.allow_discount_change', 1)");
    db_.execute("UPDATE batch SET qty = '100000'");
    testing::open_sale_shift(db_, bootstrap_, "amal", dec("50"), kNow);
  }

  // Records the sale and compares its answer with the view read back; false
  // when the sale was refused.
  bool recorded_as_read_back(const SaleRequest& request, std::string_view what) {
    clock_.advance(seconds(1));
    const auto sale = record_sale(db_, clock_, request);
    if (!sale) {
      refusal_ = sale.error().message;
      return false;
    }
    const auto read = load_invoice_view(db_, sale->invoice.summary.local_id);
    // Two things can go wrong in the reading: the load may fail, or it may find no invoice. Both
    // are checked before the view is used.
    EXPECT_TRUE(read && *read) << what;
    // True even so, since the return value says whether the sale was recorded. Differences are
    // reported through the expectations, not to the caller.
    if (!read || !*read) return true;
    // The JSON text shows a reader where two views differ; the comparison of the objects after it
    // also catches a field that the JSON does not carry.
    EXPECT_EQ(write_json(invoice_view_json(sale->invoice)), write_json(invoice_view_json(**read))) << what;
    EXPECT_TRUE(sale->invoice == **read) << what;
    return true;
  }

  void chosen_sales_answer_their_stored_view(std::string_view taxes);

  testing::TempDir dir_;
  Connection db_ = testing::open_core_database(dir_ / "till.db", kNow);
  testing::FakeClock clock_{kNow, std::nullopt};
  Bootstrap bootstrap_;
  std::string refusal_;  // of the last sale refused
};

// Chosen sales: bills with rules, free items and split batches, bill
// discounts, customers, on account and loyalty, under the till's taxes.
void SaleRecordViewTest::chosen_sales_answer_their_stored_view(std::string_view taxes) {
  open(taxes);
  const LoyaltySnapshot snapshot{.local_id_key = "cust-1",
                                 .erp_name_key = "ACME",
                                 .loyalty_program = "Gold",
                                 .points_available = 500,
                                 .value_per_point = dec("0.015"),
                                 .max_redeemable = dec("10"),
                                 .fetched_at = kNow};
  // The empty defaults let a case name just the fields it needs. Designated initialisers must
  // follow the order of declaration here, so a new field has to be placed with that in mind.
  struct Case {
    std::string_view what{};
    std::vector<CartLineInput> lines{};
    std::optional<BillDiscount> discount{};
    std::optional<std::string> customer{};
    std::vector<PaymentInput> payments{};
    std::optional<std::string> on_account{};
    std::optional<std::string> remarks{};
    bool loyalty = false;
  };
  const std::vector<Case> cases = {
      {.what = "one tea, cash with change", .lines = {line("TEA", "2")}, .payments = {pay("Cash", "100")}},
      {.what = "the ten-line bill over the 4% rule, card and cash",
       .lines = {line("TEA", "2"), line("TEA", "1", "Box"), line("MINT", "2"), line("CAKE", "1"),
                 line("CAKE", "2", "Slice"), line("RICE", "1.5", "Kg"), line("RICE", "1", "Sack"), line("CUP", "2"),
                 line("MINT", "1"), line("TEA", "3")},
       .payments = {pay("Card", "100"), pay("Cash", "1000")}},
      {.what = "free cup and milk, batches split",
       .lines = {line("MINT", "3"), line("CAKE", "2"), line("MILK", "9"), line("YOG", "4")},
       .payments = {pay("Cash", "1000")}},
      {.what = "a percentage off the bill for a named customer",
       .lines = {line("CAKE", "3", "Slice"), line("YOG", "1.5")},
       .discount = BillDiscount{.kind = DiscountKind::percentage, .value = "12.5"},
       .customer = "cust-1",
       .payments = {pay("Wallet 1", "1"), pay("Cash", "500")},
       .remarks = "  table 9 "},
      {.what = "an amount off the bill for a local customer",
       .lines = {line("RICE", "2.75", "Kg"), line("TEA", "7")},
       .discount = BillDiscount{.kind = DiscountKind::amount, .value = "1.35"},
       .customer = "cust-2",
       .payments = {pay("Cash", "500")}},
      {.what = "part on account",
       .lines = {line("TEA", "4")},
       .customer = "cust-1",
       .payments = {pay("Cash", "20")},
       .on_account = "40.00"},
      {.what = "loyalty points",
       .lines = {line("TEA", "2")},
       .customer = "cust-1",
       .payments = {pay("Cash", "50")},
       .loyalty = true},
  };
  for (const Case& c : cases) {
    SaleRequest request;
    request.acting_user = "amal";
    request.input.cart.lines = c.lines;
    request.input.cart.discount = c.discount;
    request.input.customer = c.customer;
    request.input.payments = c.payments;
    request.input.on_account = c.on_account;
    request.input.remarks = c.remarks;
    if (c.loyalty) {
      request.input.loyalty = LoyaltyRedemption{300, "4.50"};
      request.loyalty_snapshot = snapshot;
      // Earlier cases have moved the clock on, so the snapshot is dated afresh. The sale advances
      // one more second and finds it one second old, well within the 600 allowed.
      request.loyalty_snapshot->fetched_at = clock_.now();
    }
    const auto sale_count = [&] {
      return std::get<0>(*db_.query_row<std::int64_t>("SELECT COUNT(*) FROM sales_invoice"));
    };
    const std::int64_t before = sale_count();
    EXPECT_TRUE(recorded_as_read_back(request, c.what)) << c.what << ": " << refusal_;
    // Exactly one more invoice must exist, so an answer that was right but stored twice, or not at
    // all, would not pass.
    EXPECT_EQ(sale_count(), before + 1) << c.what;
  }
}

TEST_F(SaleRecordViewTest, ChosenSalesAnswerTheirStoredView) {
  chosen_sales_answer_their_stored_view(testing::kSaleCatalogueTaxes);
}

// The same bills on a till of their own, since GoogleTest builds a new fixture, and with it a new
// database, for each test.
TEST_F(SaleRecordViewTest, ChosenSalesUnderOneTaxOnTopAnswerTheirStoredView) {
  chosen_sales_answer_their_stored_view(testing::kSaleVatOnTop);
}

// Counts the reads of an invoice's lines as the reader makes them.
int line_reads = 0;
// SQLite takes a plain function here, which is why the count is a global. For a statement event
// the third argument is the prepared statement.
int count_line_reads(unsigned, void*, void* statement, void*) {
  const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  // Recognises the reader's query by how its text begins. If the columns there are reordered this
  // no longer matches, and the case that expects one read fails with a count of 0.
  if (sql.starts_with("SELECT line_no, item_code, ") && sql.contains(" FROM sales_invoice_item ")) ++line_reads;
  return 0;
}

// A profile refreshed after the sale was priced does not change its answer,
// whether the head reads back as written (the answer made from the rows
// written, without reading the lines back) or not.
TEST_F(SaleRecordViewTest, TheAnswerFollowsTheProfileTheSaleWasPricedWith) {
  open(testing::kSaleCatalogueTaxes);
  sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_STMT, count_line_reads, nullptr);
  // Kept so that each round can start from the profile the sale is to be priced with.
  const std::string priced = std::get<0>(*db_.query_row<std::string>("SELECT bootstrap_json FROM profile_cache"));
  // Fires as the invoice head is inserted, so the profile changes in the middle of the sale: after
  // pricing, before the answer is finished. The new profile asks for a receipt code that the old
  // one does not.
  db_.execute(
      "CREATE TEMP TRIGGER refresh_profile AFTER INSERT ON sales_invoice BEGIN UPDATE profile_cache SET "
      "bootstrap_json = json_set(bootstrap_json, '$.company.tax_id', '300000000000003', '$.company.receipt_qr', "
      "'zatca_tlv'); END");
  for (const bool head_touched : {false, true}) {
    SCOPED_TRACE(head_touched ? "head rewritten" : "head as written");
    // The previous round's sale set off the trigger and left the refreshed profile behind; without
    // this the second sale would be priced with it.
    db_.execute("UPDATE profile_cache SET bootstrap_json = ?1", priced);
    db_.execute("DROP TRIGGER IF EXISTS touch_head");
    if (head_touched) {
      // Alters the remarks right after the head is written, so the stored head no longer equals
      // what the sale wrote. The answer can then not be built from the written rows alone.
      db_.execute(
          "CREATE TEMP TRIGGER touch_head AFTER INSERT ON sales_invoice BEGIN UPDATE sales_invoice SET remarks = "
          "'touched' WHERE local_id = NEW.local_id; END");
    }
    SaleRequest request;
    request.acting_user = "amal";
    request.input.cart.lines = {line("TEA", "2")};
    request.input.payments = {pay("Cash", "100")};
    clock_.advance(seconds(1));
    // Reset just before the sale, because the separate load at the end of a round reads lines as
    // well.
    line_reads = 0;
    const auto sale = record_sale(db_, clock_, request);
    ASSERT_TRUE(sale) << sale.error().message;
    // An untouched head costs no read of the lines; a changed one costs exactly one.
    EXPECT_EQ(line_reads, head_touched ? 1 : 0);
    EXPECT_EQ(sale->invoice.remarks, head_touched ? std::optional<std::string>("touched") : std::nullopt);
    // Missing in both rounds, though the stored profile already asks for it by now: the answer
    // keeps to the profile used for pricing.
    EXPECT_EQ(sale->invoice.zatca_qr, std::nullopt);
    const auto read = load_invoice_view(db_, sale->invoice.summary.local_id);
    ASSERT_TRUE(read && *read);
    EXPECT_TRUE((*read)->zatca_qr);  // read later, under the refreshed profile
  }
}

TEST_F(SaleRecordViewTest, RandomCartsAnswerTheirStoredView) {
  open(testing::kSaleCatalogueTaxes);
  std::mt19937 random(kSeed);
  // Both ends are included, so `pick(0, 3)` has four outcomes.
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const std::vector<std::string_view> items = {"TEA", "MINT", "CAKE", "RICE", "MILK", "YOG", "CUP"};
  const std::vector<std::string_view> quantities = {"1", "2", "3", "7", "0.5", "1.25", "2.5"};
  const std::vector<std::optional<std::string>> customers = {std::nullopt, "cust-1", "cust-2"};
  int recorded = 0;
  for (int n = 0; n < kRandomSales; ++n) {
    SaleRequest request;
    request.acting_user = "amal";
    const int lines = pick(1, 8);
    for (int l = 0; l < lines; ++l) {
      const std::string_view item = items[static_cast<std::size_t>(pick(0, static_cast<int>(items.size()) - 1))];
      // The second unit is used below, so an item added to the list needs at least two units in
      // the catalogue.
      const auto units = testing::catalogue_units(item);
      // True for about one line in four.
      const bool other_unit = pick(0, 3) == 0;
      // Boxes and packs are sold whole.
      const bool whole = other_unit && (item == "TEA" || item == "MILK");
      const std::string_view qty =
          whole ? "1" : quantities[static_cast<std::size_t>(pick(0, static_cast<int>(quantities.size()) - 1))];
      request.input.cart.lines.push_back(line(item, qty, other_unit ? units[1] : units[0]));
    }
    // A quarter of the carts on average get 7% off, a quarter get 0.95 off, and the other half
    // have no discount.
    switch (pick(0, 3)) {
      case 0: request.input.cart.discount = BillDiscount{.kind = DiscountKind::percentage, .value = "7"}; break;
      case 1: request.input.cart.discount = BillDiscount{.kind = DiscountKind::amount, .value = "0.95"}; break;
      default: break;
    }
    request.input.customer = customers[static_cast<std::size_t>(pick(0, 2))];
    // The card pays 0 to 5, zero included, and the large cash amount covers whatever is left, so
    // these sales also give change.
    request.input.payments = {pay("Card", fmt::format("{}", pick(0, 5))), pay("Cash", "100000")};
    if (recorded_as_read_back(request, fmt::format("random sale {}", n))) ++recorded;
  }
  // Refused carts are not compared, so without this a run in which most were refused would still
  // pass. Of 150 sales more than 135 must be recorded, which allows at most 14 refusals.
  EXPECT_GT(recorded, kRandomSales * 9 / 10) << "nearly every random cart is a sale; the last refusal: " << refusal_;
}

}  // namespace
}  // namespace pos
