/*
 * Checks the figures, rule discounts and refusals that quote_cart produces from a till's local
 * database. The fixture's constructor seeds one item with its price, a customer and a pricing
 * rule, but no profile; a test that expects prices has to call cache_profile before quote, or the
 * quote is refused. Every step uses the same fixed instant, so results do not depend on the day
 * the tests run.
 */
#include "pos-core/src/service/cart_quote.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

const Instant kNow = sys_days{2026y / 12 / 27} + 10h;

// No rate is set, so the price has to come from the item_price row.
CartLineInput line(const char* item, const char* qty, const char* discount = "") {
  CartLineInput out;
  out.item_code = item;
  out.qty = qty;
  out.discount_percentage = discount;
  return out;
}

CartInput cart_of(std::vector<CartLineInput> lines) {
  return CartInput{.lines = std::move(lines), .discount = {}, .tax_template = {}};
}

// Mint (M, not a stock item) at 1234 minor units of the profile's currency;
// the customer ACME (local id cust-1) and a 10% rule on Mint for it alone.
class QuoteCartTest : public ::testing::Test {
 protected:
  QuoteCartTest() {
    db_.execute(
        "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, updated_at) "
        "VALUES ('M', 'Mint', 'Nos', 0, 'x')");
    db_.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 0, 'x')");
    // The price is stored as a bare count of minor units. The same 1234 therefore reads as 12.34,
    // 1.234 or 1234, depending on the precision of the cached profile.
    db_.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) "
        "VALUES ('P1', 'M', 'Nos', 1234, 0, 'x')");
    db_.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES ('cust-1', 'ACME', 'Acme', 'acme', 'synced', 'x', 'x')");
    // The rule names the customer by the ERP name ACME, not by the local id, so a cart that
    // carries cust-1 must be resolved to ACME before the rule can match.
    db_.execute(
        "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, discount_percentage, "
        "items_json, customer, updated_at) VALUES ('Acme mint', 'Item Code', 'Price', 'Discount Percentage', '10', "
        "'[{\"item_code\":\"M\",\"uom\":null}]', 'ACME', 'x')");
  }

  // A profile at `precision` rounding totals to 0.05, line discounts allowed,
  // one 16% VAT row on the net total, and the members given.
  void cache_profile(std::int64_t precision, std::string_view more = "") {
    // The text in `more` is joined on after a comma, so it must be bare JSON members, without
    // outer braces or a leading comma.
    const std::string taxes =
        R"("taxes":[{"charge_type":"On Net Total","account_head":"VAT - TF","description":"VAT","rate":"16"}])";
    JsonValue document =
        parse_json(testing::profile_text(more.empty() ? taxes : taxes + "," + std::string(more))).value();
    // The profile is taken out of the document, changed and put back before saving, so the
    // bootstrap read from the document and the document itself agree.
    JsonValue profile = *document.remove("profile");
    profile.set("currency_precision", precision);
    profile.set("smallest_currency_fraction_value", "0.05");
    profile.set("allow_discount_change", true);
    document.set("profile", std::move(profile));
    const auto saved = save_profile_cache(db_, read_bootstrap(document).value(), document, kNow);
    // A fatal assertion leaves only this helper; the calling test would still go on to its quote.
    ASSERT_TRUE(saved) << saved.error().message;
  }

  Result<CartQuote> quote(const CartInput& cart, const Text& customer = std::nullopt,
                          const std::vector<Approval>& approvals = {}) {
    return quote_cart(db_, cart, customer, approvals, kNow);
  }

  // Declared before the connection because the connection's path is built from it, and because
  // members are destroyed in reverse order: the database closes before the directory object goes.
  testing::TempDir dir_;
  Connection db_ = testing::open_core_database(dir_ / "till.db", kNow);
};

TEST_F(QuoteCartTest, NothingIsPricedWithoutACachedProfile) {
  const auto quoted = quote(cart_of({line("M", "1")}), "Nobody");  // the profile is checked first
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().message, "POS Profile has not been downloaded yet");
}

// An unknown customer refuses the whole quote, while an unknown item, as the next test shows, only
// marks its own line.
TEST_F(QuoteCartTest, AnUnknownCustomerIsRefused) {
  cache_profile(2);
  const auto quoted = quote(cart_of({line("M", "1")}), "Nobody");
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().kind, CoreErrorKind::not_found);
  EXPECT_EQ(quoted.error().message, "Customer not found");
}

TEST_F(QuoteCartTest, FiguresAreWrittenAtTheCurrencyPrecision) {
  // 3 x 1234 minor units with 16% VAT on top, and a line of an unknown item
  // that keeps its message without refusing the quote.
  struct Case {
    std::int64_t precision;
    const char* rate;
    const char* amount;
    const char* tax;
    const char* grand_total;
    const char* rounding_adjustment;
    const char* rounded_total;
  };
  // Worked through: 3 x 1234 is 3702, 16% of that is 592.32 and rounds to 592, so the grand total
  // is 4294 minor units. At precision 2, 42.94 goes to the nearest 0.05, 42.95, an adjustment of
  // 0.01. At precision 3, 4.294 goes to 4.300, which adds 0.006. At precision 0, 4294 is already a
  // multiple of 0.05 and stays.
  const Case cases[] = {
      {2, "12.34", "37.02", "5.92", "42.94", "0.01", "42.95"},
      {3, "1.234", "3.702", "0.592", "4.294", "0.006", "4.300"},
      {0, "1234", "3702", "592", "4294", "0", "4294"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.precision);
    // Caching again replaces the previous pass's profile; the price row is untouched, so only the
    // precision changes.
    cache_profile(c.precision);
    const auto quoted = quote(cart_of({line("M", "3"), line("Ghost", "1")}));
    ASSERT_TRUE(quoted) << quoted.error().message;
    ASSERT_EQ(quoted->lines.size(), 2U);
    const QuotedLine& mint = quoted->lines[0];
    EXPECT_EQ(mint.rate, c.rate);
    EXPECT_EQ(mint.amount, c.amount);
    // The net amount equals the amount because the VAT is added on top and the cart has no
    // discount.
    EXPECT_EQ(mint.net_amount, c.amount);
    EXPECT_EQ(mint.tax_amount, c.tax);
    EXPECT_EQ(quoted->lines[1].error, "Unknown item");
    EXPECT_EQ(quoted->first_error, "Line 2: Unknown item");
    EXPECT_EQ(quoted->tax_rows,
              (std::vector<TaxRowTotal>{
                  {.label = "VAT", .account_head = "VAT - TF", .rate = "16", .taxable = c.amount, .tax = c.tax}}));
    // The unknown item's quantity of 1 is not part of the total.
    EXPECT_EQ(quoted->total_qty, "3");
    EXPECT_EQ(quoted->total, c.amount);
    EXPECT_EQ(quoted->net_total, c.amount);
    EXPECT_EQ(quoted->total_taxes, c.tax);
    EXPECT_EQ(quoted->grand_total, c.grand_total);
    EXPECT_EQ(quoted->rounding_adjustment, c.rounding_adjustment);
    EXPECT_EQ(quoted->rounded_total, c.rounded_total);
  }
}

TEST_F(QuoteCartTest, TheCustomersRulesApplyByEitherOfItsKeys) {
  cache_profile(2);
  // This customer is stored without an erp_name, so no value exists that the rule's customer
  // column could match.
  db_.execute(
      "INSERT INTO customer (local_id, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
      "VALUES ('cust-2', 'New guest', 'new guest', 'queued', 'x', 'x')");
  struct Case {
    Text customer;
    const char* amount;
  };
  // The rule's 10% turns 12.34 into 11.106, which rounds to 11.11.
  const Case cases[] = {
      {std::nullopt, "12.34"},
      {"ACME", "11.11"},      // 12.34 less 10%
      {" cust-1 ", "11.11"},  // the local id, trimmed
      {"cust-2", "12.34"},    // not known to the back office: no customer rule can name it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.customer.value_or("no customer"));
    const auto quoted = quote(cart_of({line("M", "1")}), c.customer);
    ASSERT_TRUE(quoted) << quoted.error().message;
    EXPECT_EQ(quoted->lines.at(0).amount, c.amount);
  }
}

TEST_F(QuoteCartTest, AnApprovalHandedInLetsADiscountOverTheLimitThrough) {
  cache_profile(2, R"("approvals":{"approver_roles":["Store Manager"],"max_discount_percent":"15",)"
                   R"("required":["discount_over_limit"]})");
  const CartInput cart = cart_of({line("M", "1", "20")});

  const auto missing = quote(cart);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::permission);
  // The refusal spells out the action and the subject an approval must carry, joined by "@".
  EXPECT_EQ(missing.error().message, "discount_over_limit@line 1 20%");

  // Same action and line, but for 25%. The subject has to match exactly, so approving a larger
  // discount does not cover the 20% asked for.
  const Approval other{.action = ApprovalAction::discount_over_limit,
                       .subject = "line 1 25%",
                       .approver = "manager",
                       .at = "2026-12-27T09:59:00Z"};
  Approval approval = other;
  approval.subject = "line 1 20%";
  EXPECT_FALSE(quote(cart, std::nullopt, {other}));
  // The unrelated approval comes first in the list and must not hide the matching one behind it.
  const auto quoted = quote(cart, std::nullopt, {other, approval});
  ASSERT_TRUE(quoted) << quoted.error().message;
  EXPECT_EQ(quoted->first_error, std::nullopt);
  // The exact figure is 9.872.
  EXPECT_EQ(quoted->lines.at(0).amount, "9.87");  // 12.34 less 20%
}

}  // namespace
}  // namespace pos
