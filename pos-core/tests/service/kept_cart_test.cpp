#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/service/sales.hpp"
#include "pos-core/tests/support/cart_catalogue.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 12 / 27} + 10h;

CartLineInput line(const char* item, const char* qty, const char* uom = "") {
  CartLineInput out;
  out.item_code = item;
  out.qty = qty;
  out.uom = uom;
  return out;
}

// Statements run on the connection other than pragmas: what pricing reads.
int count_reads(unsigned, void* count, void* statement, void*) {
  const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (!sql.starts_with("PRAGMA")) ++*static_cast<int*>(count);
  return 0;
}

// Every table a statement reads while it is the connection's authorizer.
int note_reads(void* tables, int action, const char* table, const char*, const char*, const char*) {
  if (action == SQLITE_READ && table != nullptr) static_cast<std::set<std::string>*>(tables)->insert(table);
  return SQLITE_OK;
}

// Stock lines, batches, units, a free item and the 4 % bill rule, under a
// bill discount of its own.
class KeptCartTest : public ::testing::Test {
 protected:
  KeptCartTest() {
    testing::install_cart_catalogue(db_);
    cart_.lines = {line("TEA", "2"),          line("TEA", "1", "Box"), line("CAKE", "3"),
                   line("RICE", "1", "Sack"), line("MINT", "3"),       line("MILK", "2")};
    cart_.discount = BillDiscount{.kind = DiscountKind::amount, .value = "1.00"};
  }

  struct Priced {
    Result<PricedCart> cart;
    ApprovalContext approvals;
    int reads = 0;
  };

  // Through the keeper, counting the statements it runs.
  Priced kept_or_priced(const Bootstrap& bootstrap, const CartInput& cart, std::string_view today,
                        const SaleParty& party, const ApprovalContext& asked) {
    Priced out{.cart = std::unexpected(CoreError::validation("not priced")), .approvals = asked, .reads = 0};
    sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_STMT, count_reads, &out.reads);
    out.cart = kept_or_priced_cart(db_, bootstrap, cart, today, party, out.approvals);
    sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr);
    return out;
  }

  // Kept or not, the figures are those of a pricing now.
  void expect_as_priced_now(const Priced& got, const Bootstrap& bootstrap, const CartInput& cart,
                            std::string_view today, const SaleParty& party, const ApprovalContext& asked) {
    ApprovalContext approvals = asked;
    const auto now = price_cart(db_, bootstrap, cart, today, party, approvals);
    ASSERT_TRUE(now) << now.error().message;
    ASSERT_TRUE(got.cart) << got.cart.error().message;
    EXPECT_EQ(got.cart->views, now->views);
    EXPECT_EQ(got.cart->lines, now->lines);
    EXPECT_EQ(got.cart->taxes.rounded_total, now->taxes.rounded_total);
    EXPECT_EQ(got.cart->bill_discount, now->bill_discount);
    EXPECT_EQ(got.cart->promotion_discount, now->promotion_discount);
    EXPECT_EQ(got.approvals.used, approvals.used);
    EXPECT_EQ(got.approvals.discount_descriptor, approvals.discount_descriptor);
    EXPECT_EQ(got.approvals.discount_needs_approval, approvals.discount_needs_approval);
  }

  testing::TempDir dir_;
  Connection db_ = testing::open_core_database(dir_ / "till.db", kNow);
  Bootstrap bootstrap_ = testing::cart_catalogue_bootstrap(2, "0.05", false);
  CartInput cart_;
  std::string today_{testing::kCatalogueToday};
};

// The same cart asked for again is the one kept only while every argument
// is the same and nothing was written: a write on this connection or another,
// another day, cart, party, approval or profile prices it again.
TEST_F(KeptCartTest, ACartIsPricedAgainUnlessNothingItIsPricedFromMoved) {
  const auto write_elsewhere = [&] {
    Connection other = Connection::open(db_.file_name(), SQLITE_OPEN_READWRITE);
    other.execute("UPDATE item_price SET price_list_rate_minor = 1300 WHERE name = 'P-TEA'");
  };
  struct Case {
    const char* name;
    std::function<void()> before;  // run after the first pricing
    std::function<void(Bootstrap&, CartInput&, std::string&, SaleParty&, ApprovalContext&)> ask;
    bool kept;
  };
  const auto same = [](Bootstrap&, CartInput&, std::string&, SaleParty&, ApprovalContext&) {};
  const Case cases[] = {
      {"nothing moved", [] {}, same, true},
      {"inside the sale's transaction", [&] { db_.execute("BEGIN IMMEDIATE"); }, same, true},
      {"a write inside the transaction",
       [&] {
         db_.execute("BEGIN IMMEDIATE");
         db_.execute("UPDATE item SET item_name = 'Green tea' WHERE item_code = 'TEA'");
       },
       same, false},
      {"a write on the connection",
       [&] { db_.execute("UPDATE item_price SET price_list_rate_minor = 1300 WHERE name = 'P-TEA'"); }, same, false},
      {"a write on another connection", write_elsewhere, same, false},
      {"another day", [] {},
       [](Bootstrap&, CartInput&, std::string& today, SaleParty&, ApprovalContext&) { today = "2026-12-28"; }, false},
      {"another cart", [] {},
       [](Bootstrap&, CartInput& cart, std::string&, SaleParty&, ApprovalContext&) { cart.lines[0].qty = "3"; }, false},
      {"another bill discount", [] {},
       [](Bootstrap&, CartInput& cart, std::string&, SaleParty&, ApprovalContext&) { cart.discount->value = "2"; },
       false},
      {"a customer no rule names", [] {},
       [](Bootstrap&, CartInput&, std::string&, SaleParty& party, ApprovalContext&) { party.customer = "ACME"; }, true},
      {"an approval handed in", [] {},
       [](Bootstrap&, CartInput&, std::string&, SaleParty&, ApprovalContext& approvals) {
         approvals.supplied.push_back({.action = ApprovalAction::discount_over_limit,
                                       .subject = std::nullopt,
                                       .approver = "manager",
                                       .at = "2026-12-27T10:00:00Z"});
       },
       false},
      {"a discount limit", [] {},
       [](Bootstrap&, CartInput&, std::string&, SaleParty&, ApprovalContext& approvals) {
         approvals.policy.max_discount_percent = Decimal::from_int(50);
       },
       false},
      {"another profile", [] {},
       [](Bootstrap& bootstrap, CartInput&, std::string&, SaleParty&, ApprovalContext&) {
         bootstrap.profile.smallest_currency_fraction_value = Decimal::from_int(1);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Priced first = kept_or_priced(bootstrap_, cart_, today_, {}, {});
    ASSERT_TRUE(first.cart) << first.cart.error().message;

    c.before();
    Bootstrap bootstrap = bootstrap_;
    CartInput cart = cart_;
    std::string today = today_;
    SaleParty party;
    ApprovalContext asked;
    c.ask(bootstrap, cart, today, party, asked);
    const Priced again = kept_or_priced(bootstrap, cart, today, party, asked);
    EXPECT_EQ(again.reads == 0, c.kept);
    expect_as_priced_now(again, bootstrap, cart, today, party, asked);
    if (!db_.in_transaction()) continue;
    // Priced afresh inside a transaction, it was not kept: a rollback would
    // take back what it was priced from without moving the mark.
    if (!c.kept) {
      EXPECT_GT(kept_or_priced(bootstrap, cart, today, party, asked).reads, 0);
    }
    db_.execute("ROLLBACK");
  }
}

// Runs `write` once, as the first statement that reads the stock starts.
struct WriteAtStock {
  std::function<void()> write;
  bool done = false;
};

int write_at_stock(unsigned, void* context, void* statement, void*) {
  auto& at = *static_cast<WriteAtStock*>(context);
  const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (!at.done && sql.find("stock_snapshot") != std::string_view::npos) {
    at.done = true;
    at.write();
  }
  return 0;
}

// Priced outside a transaction, a cart is priced from one state of the
// tables: stock another connection takes away while the cart is being priced
// is not half seen, and the cart is priced again afterwards.
TEST_F(KeptCartTest, ACartIsPricedFromOneStateOfTheTables) {
  ApprovalContext approvals;
  const auto before_write = price_cart(db_, bootstrap_, cart_, today_, {}, approvals);
  ASSERT_TRUE(before_write) << before_write.error().message;

  WriteAtStock at{.write = [&] {
    Connection other = Connection::open(db_.file_name(), SQLITE_OPEN_READWRITE);
    other.execute("UPDATE stock_snapshot SET actual_qty = '0'");
  }};
  sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_STMT, write_at_stock, &at);
  ApprovalContext asked;
  const auto during = kept_or_priced_cart(db_, bootstrap_, cart_, today_, {}, asked);
  sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(at.done);
  ASSERT_TRUE(during) << during.error().message;
  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(during->views, before_write->views);
  EXPECT_EQ(during->taxes.rounded_total, before_write->taxes.rounded_total);

  const Priced after = kept_or_priced(bootstrap_, cart_, today_, {}, {});
  EXPECT_GT(after.reads, 0);
  expect_as_priced_now(after, bootstrap_, cart_, today_, {}, {});
  EXPECT_NE(after.cart->views, before_write->views);
}

// Once a rule names a customer or a group, the party is weighed: another
// party prices the cart again.
TEST_F(KeptCartTest, AnotherPartyPricesItAgainOnceARuleNamesOne) {
  const char* rules[] = {
      "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, discount_percentage, "
      "items_json, customer, updated_at) VALUES ('Acme tea', 'Item Code', 'Price', 'Discount Percentage', '10', "
      "'[{\"item_code\":\"TEA\",\"uom\":null}]', 'ACME', 'x')",
      "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, discount_percentage, "
      "items_json, customer_group, updated_at) VALUES ('Retail tea', 'Item Code', 'Price', 'Discount Percentage', "
      "'10', '[{\"item_code\":\"TEA\",\"uom\":null}]', 'Retail', 'x')"};
  for (const char* rule : rules) {
    SCOPED_TRACE(rule);
    db_.execute("DELETE FROM pricing_rule WHERE name IN ('Acme tea', 'Retail tea')");
    db_.execute(rule);
    const SaleParty walk_in{.customer = "Walk-in", .customer_group = "Walk-in"};
    const SaleParty acme{.customer = "ACME", .customer_group = "Retail"};
    ASSERT_TRUE(kept_or_priced(bootstrap_, cart_, today_, walk_in, {}).cart);
    const Priced again = kept_or_priced(bootstrap_, cart_, today_, acme, {});
    EXPECT_GT(again.reads, 0);
    expect_as_priced_now(again, bootstrap_, cart_, today_, acme, {});
    EXPECT_EQ(kept_or_priced(bootstrap_, cart_, today_, acme, {}).reads, 0);
  }
}

// A row rewritten in any table the pricing read, even to the same values,
// prices the cart again.
TEST_F(KeptCartTest, ARowRewrittenInAnyTableThePricingReadPricesItAgain) {
  std::set<std::string> tables;
  sqlite3_set_authorizer(db_.handle(), note_reads, &tables);
  ASSERT_TRUE(kept_or_priced(bootstrap_, cart_, today_, {}, {}).cart);
  sqlite3_set_authorizer(db_.handle(), nullptr, nullptr);
  for (const char* read : {"item", "item_price", "item_uom", "pricing_rule", "batch", "stock_snapshot"}) {
    EXPECT_TRUE(tables.contains(read)) << read;
  }

  int rewritten = 0;
  for (const std::string& table : tables) {
    if (table.starts_with("sqlite_") || table.starts_with("pragma_")) continue;
    SCOPED_TRACE(table);
    const auto [rows] = *db_.query_row<std::int64_t>("SELECT COUNT(*) FROM \"" + table + "\"");
    if (rows == 0) continue;  // nothing in it to rewrite, nothing read from it
    ++rewritten;
    ASSERT_EQ(kept_or_priced(bootstrap_, cart_, today_, {}, {}).reads, 0);
    db_.execute("UPDATE \"" + table + "\" SET rowid = rowid WHERE rowid = (SELECT MIN(rowid) FROM \"" + table + "\")");
    EXPECT_GT(kept_or_priced(bootstrap_, cart_, today_, {}, {}).reads, 0);
  }
  EXPECT_GE(rewritten, 6);
}

}  // namespace
}  // namespace pos
