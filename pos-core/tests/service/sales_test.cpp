/*
 * Prices carts with price_cart on a small catalogue in a temporary database and checks the amounts
 * and messages that come back. Failures come in two forms: a cart-level problem refuses the whole
 * cart through the Result, while a line-level one is put on that line's view and the other lines
 * are still priced. The fixture's database, profile and approval context are shared by all the
 * pricing calls in a test, so tests change one of them and price again to see the effect. Used
 * approvals are collected in the same context, which therefore carries over from one call to the
 * next.
 */
#include "pos-core/src/service/sales.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using testing::dec;
using Text = std::optional<std::string>;

// kToday is the day of kNow as text, the form price_cart takes, and prices with a valid_from are
// judged by it. Keep the two on the same day.
const Instant kNow = sys_days{2026y / 12 / 27} + 10h;
constexpr const char* kToday = "2026-12-27";

// Numbers are passed as text so that a test can hand over malformed ones such as "abc". With no
// uom and no rate, the line takes its unit and rate from the catalogue.
CartLineInput line(const char* item, const char* qty, const char* uom = "", Text rate = std::nullopt,
                   const char* discount = "") {
  CartLineInput out;
  out.item_code = item;
  out.qty = qty;
  out.uom = uom;
  out.rate = std::move(rate);
  out.discount_percentage = discount;
  return out;
}

// Tea (T, a stock item with 3 in stock, 1.250 a piece, boxes of 12 priced
// only through the piece), Mint (M, not a stock item, 0.500) and a disabled
// item; the profile's currency has 3 decimals and no taxes.
class PriceCartTest : public ::testing::Test {
 protected:
  PriceCartTest() {
    db_.execute(
        "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, updated_at) VALUES "
        "('T', 'Tea', 'Nos', 1, 'x'), ('M', 'Mint', 'Nos', 0, 'x'), ('Off', 'Old tea', 'Nos', 1, 'x')");
    db_.execute("UPDATE item SET disabled = 1 WHERE item_code = 'Off'");
    // Box takes whole numbers and Nos does not, so 1.5 boxes are refused for the unit and not for
    // the number itself.
    db_.execute("INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES ('Nos', 0, 'x'), ('Box', 1, 'x')");
    db_.execute("INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES ('T', 'Box', '12')");
    // P1 names no unit and P2 names Nos, which covers both ways a price for the stock unit can be
    // stored.
    db_.execute(
        "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) VALUES "
        "('P1', 'T', NULL, 1250, 0, 'x'), ('P2', 'M', 'Nos', 500, 0, 'x')");
    // Two snapshots for one item and warehouse: the newer one, 3, must count. If the older 40 did,
    // the shared-stock test would see no shortage.
    db_.execute(
        "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, as_of) VALUES "
        "('S1', 'T', 'Stores - TF', '3', '2026-12-27T08:00:00Z'), "
        "('S0', 'T', 'Stores - TF', '40', '2026-12-01T08:00:00Z')");
    // Under "warn" a shortage does not become a line error, so tests about other things may sell
    // more tea than there is.
    stock_policy("warn");
  }

  // Writes the whole app_settings value, not just the policy. The JSON's own braces are doubled
  // because the text goes through fmt::format.
  void stock_policy(const char* policy) {
    ASSERT_TRUE(put_setting(db_, "app_settings",
                            fmt::format(R"({{"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,)"
                                        R"("syncIntervalSeconds":30,"stockPolicy":"{}"}})",
                                        policy),
                            kNow));
  }

  // Uses the members as they stand at the call, so changes to the profile or the approvals have to
  // be made before it.
  Result<PricedCart> price(const CartInput& cart) { return price_cart(db_, bootstrap_, cart, kToday, {}, approvals_); }

  // The only line's error, or none; the cart itself must price.
  Text line_error(CartLineInput input) {
    // A refused cart gives a marker text rather than none, since none would read as an accepted
    // line.
    const auto priced = price(CartInput{.lines = {std::move(input)}, .discount = {}, .tax_template = {}});
    EXPECT_TRUE(priced) << priced.error().message;
    return priced ? priced->views.at(0).error : Text("(cart refused)");
  }

  // The order of these members matters: the database file lies in dir_, so dir_ is created before
  // db_ and destroyed after it.
  testing::TempDir dir_;
  Connection db_ = testing::open_core_database(dir_ / "till.db", kNow);
  Bootstrap bootstrap_ = read_bootstrap_text(testing::profile_text()).value();
  ApprovalContext approvals_;
};

// Exactly 500 lines must pass and 501 must fail, which pins the limit on both sides.
TEST_F(PriceCartTest, CartsOfMoreThan500LinesAreRefusedBeforeAnyRowIsRead) {
  CartInput cart;
  cart.lines.assign(500, line("M", "1"));
  const auto full = price(cart);
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->views.size(), 500U);
  EXPECT_EQ(full->first_error, std::nullopt);

  // Without the table a price lookup could not succeed, so getting the limit's own message shows
  // that the count is checked first.
  db_.execute("DROP TABLE item");  // any read now fails
  cart.lines.push_back(line("M", "1"));
  const auto refused = price(cart);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::validation);
  EXPECT_EQ(refused.error().message, "A cart is limited to 500 lines");
}

TEST_F(PriceCartTest, ParentLinesMustBeOtherLinesWithoutALoop) {
  struct Case {
    std::vector<std::optional<std::uint32_t>> parents;
    Text expected;
  };
  const Case cases[] = {
      {{1, std::nullopt}, "Line 1 cannot belong to itself"},
      {{0, std::nullopt}, "Line 1 belongs to line 0, which is not in the cart"},
      {{std::nullopt, 3}, "Line 2 belongs to line 3, which is not in the cart"},
      {{2, 1}, "Line 1: its parent lines form a loop"},
      {{std::nullopt, 3, 2}, "Line 2: its parent lines form a loop"},
      {{std::nullopt, 1, 2}, std::nullopt},  // a modifier of a modifier of line 1
  };
  for (const auto& c : cases) {
    CartInput cart;
    for (const auto& parent : c.parents) {
      cart.lines.push_back(line("M", "1"));
      cart.lines.back().parent_line_no = parent;
    }
    SCOPED_TRACE(c.expected.value_or("accepted"));
    const auto priced = price(cart);
    EXPECT_EQ(priced ? Text() : Text(priced.error().message), c.expected);
  }
}

TEST_F(PriceCartTest, LineChecksGiveTheLineItsMessage) {
  // Without it every line discount is refused; an empty one is never checked (the other tests).
  bootstrap_.profile.allow_discount_change = true;
  struct Case {
    CartLineInput input;
    Text expected;
  };
  // line() has no parameter for the flag, so this case is built by hand.
  CartLineInput fixed_without_rate = line("M", "1");
  fixed_without_rate.fixed_rate = true;
  // The quantity cases sit at the edges: one million passes and half a unit more does not, and
  // seven decimals are too many unless the last is a zero. The rate 1.2345 fails because the
  // currency has 3 decimals. Box is unknown for mint because its one item_uom row belongs to tea.
  const Case cases[] = {
      {line("M", "0"), "Quantity must be greater than zero"},
      {line("M", "-2"), "Quantity must be greater than zero"},
      {line("M", "1000000"), std::nullopt},
      {line("M", "1000000.5"), "Invalid quantity"},
      {line("M", "0.0000001"), "Invalid quantity"},
      {line("M", "0.1234560"), std::nullopt},  // trailing zeros do not count
      {line("M", "abc"), "Invalid quantity"},
      {line("M", "1", "", std::nullopt, "100"), std::nullopt},
      {line("M", "1", "", std::nullopt, "100.0001"), "Discount must be between 0 and 100"},
      {line("M", "1", "", std::nullopt, "-1"), "Discount must be between 0 and 100"},
      {line(" Ghost ", "1"), "Unknown item"},
      {line("Off", "1"), "Item is disabled"},
      {line("M", "1", "Box"), "Unknown UOM"},
      {line("T", "1.5", "Box"), "Quantity must be a whole number for Box"},
      {line("M", "1", "", "1.2345"), "Invalid rate"},
      {line("M", "1", "", "-1"), "Invalid rate"},
      {line("M", "1", "", "0.500"), std::nullopt},  // the list's own rate needs no approval
      {line("M", "1", "", "0.6"), "Rate change not allowed"},
      {fixed_without_rate, "A fixed-rate line needs a rate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.item_code + " x " + c.input.qty + " " + c.input.discount_percentage);
    EXPECT_EQ(line_error(c.input), c.expected);
  }
  // The context is shared by all the cases, so this covers the whole list: none of them consumed
  // an approval.
  EXPECT_TRUE(approvals_.used.empty());
}

TEST_F(PriceCartTest, AnInvalidLineKeepsWhatWasTypedAndTheOthersArePriced) {
  // The first line has two faults, an unknown item and a quantity that is no number. The item is
  // the one reported.
  const CartInput cart{.lines = {line(" Ghost ", "two", "Cup"), line("M", "2")}, .discount = {}, .tax_template = {}};
  const auto priced = price(cart);
  ASSERT_TRUE(priced) << priced.error().message;
  ASSERT_EQ(priced->views.size(), 2U);
  const QuotedLine& bad = priced->views[0];
  // The code comes back without the blanks around it, and it stands in for the name because there
  // is no item row to take one from.
  EXPECT_EQ(bad.item_code, "Ghost");
  EXPECT_EQ(bad.item_name, "Ghost");
  EXPECT_EQ(bad.qty, "two");
  EXPECT_EQ(bad.uom, "Cup");
  EXPECT_EQ(bad.amount, "0");
  EXPECT_EQ(bad.conversion_factor, "1");
  EXPECT_EQ(priced->views[1].amount, "1.000");
  // lines holds just the priced lines while views has one entry for each line typed, so after a
  // bad line their indexes no longer match: the mint is views[1] but lines[0].
  EXPECT_EQ(priced->lines.size(), 1U);
  EXPECT_EQ(priced->first_error, "Line 1: Unknown item");
}

TEST_F(PriceCartTest, FixedRateLinesKeepTheirRate) {
  CartLineInput input = line("M", "1", "", "2");
  input.fixed_rate = true;
  // With the price gone, the 2.000 below can come only from the rate on the line.
  db_.execute("DELETE FROM item_price");  // no price list rate at all
  const auto priced = price(CartInput{.lines = {input}, .discount = {}, .tax_template = {}});
  ASSERT_TRUE(priced) << priced.error().message;
  EXPECT_EQ(priced->views[0].error, std::nullopt);
  EXPECT_EQ(priced->views[0].rate, "2.000");
  // A fixed rate does not count as a changed one, so it passes here although the profile refuses a
  // typed rate of 0.6 on an ordinary line.
  EXPECT_EQ(priced->lines[0].rate_override, std::nullopt);
}

TEST_F(PriceCartTest, AUnitPricedThroughTheStockUnitIsItsFactorTimesTheStockRate) {
  // One box and two pieces are 14 pieces, more than the 3 seeded.
  db_.execute("UPDATE stock_snapshot SET actual_qty = '100'");
  const auto priced =
      price(CartInput{.lines = {line("T", "1", "Box"), line("T", "2", "Nos")}, .discount = {}, .tax_template = {}});
  ASSERT_TRUE(priced) << priced.error().message;
  // 12 pieces at 1.250 make 15.000 for the box; with two single pieces at 2.500 the total is
  // 17.500.
  EXPECT_EQ(priced->views[0].price_list_rate, "15.000");
  EXPECT_EQ(priced->views[0].stock_units, "12");
  EXPECT_EQ(priced->views[1].conversion_factor, "1");  // the stock unit needs no item_uom row
  EXPECT_EQ(priced->views[1].amount, "2.500");
  EXPECT_EQ(priced->taxes.total, dec("17.500"));
}

// What one cart read of the catalogue is kept for the next; every change of
// an item, a unit or a price shows in the next cart, and one taken back by a
// rollback is gone again.
TEST_F(PriceCartTest, EachCartReadsTheCatalogueAsItIsNow) {
  db_.execute("UPDATE stock_snapshot SET actual_qty = '100'");
  const CartInput cart{.lines = {line("T", "1", "Box"), line("M", "2")}, .discount = {}, .tax_template = {}};
  // Gives each line as item, list rate and error in one string, so that a change in any of them
  // shows in a single comparison.
  const auto shown = [&](std::string_view today = kToday) {
    const auto priced = price_cart(db_, bootstrap_, cart, today, {}, approvals_);
    EXPECT_TRUE(priced) << priced.error().message;
    if (!priced) return std::string("(refused)");
    std::string out;
    for (const QuotedLine& view : priced->views) {
      out += fmt::format("{} {} {};", view.item_code, view.price_list_rate, view.error.value_or(""));
    }
    return out;
  };
  EXPECT_EQ(shown(), "T 15.000 ;M 0.500 ;");
  // Priced again with nothing changed: reading from what was kept must give the same answer.
  EXPECT_EQ(shown(), "T 15.000 ;M 0.500 ;");

  // 12 x 1.500 is 18.000; a stale price would still show 15.000.
  db_.execute("UPDATE item_price SET price_list_rate_minor = 1500 WHERE name = 'P1'");
  EXPECT_EQ(shown(), "T 18.000 ;M 0.500 ;");
  // 10 x 1.500 is 15.000 again, the text of the first cart but from new numbers; a stale factor
  // would show 18.000.
  db_.execute("UPDATE item_uom SET conversion_factor = '10' WHERE item_code = 'T'");
  EXPECT_EQ(shown(), "T 15.000 ;M 0.500 ;");
  {
    // The block ends without a commit, so the change is rolled back. The cart inside it must see
    // mint disabled, and the cart after it must not.
    Transaction undone(db_, TransactionKind::immediate);
    db_.execute("UPDATE item SET disabled = 1 WHERE item_code = 'M'");
    EXPECT_EQ(shown(), "T 15.000 ;M 0 Item is disabled;");
  }
  EXPECT_EQ(shown(), "T 15.000 ;M 0.500 ;");

  // This change comes through a second connection, so noticing the writes made on db_ is not
  // enough to keep the catalogue current.
  Connection other = Connection::open(dir_ / "till.db", SQLITE_OPEN_READWRITE);
  other.execute(
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, valid_from, updated_at) "
      "VALUES ('P3', 'M', 'Nos', 700, '2026-12-28', 'x')");
  // The new price starts on the 28th, so the cart of the 27th keeps 0.500 and the one priced for
  // the next day gets 0.700.
  EXPECT_EQ(shown(), "T 15.000 ;M 0.500 ;");
  EXPECT_EQ(shown("2026-12-28"), "T 15.000 ;M 0.700 ;");
}

// A rule's limit in a unit counts that unit as it is now, as the line does:
// one box is twelve pieces, then ten.
TEST_F(PriceCartTest, ARuleLimitInAUnitCountsTheUnitAsItIsNow) {
  // The rule asks for at least 1 in Box, and the cart has exactly one box, so the limit is just
  // met.
  db_.execute(
      "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, discount_percentage, "
      "items_json, min_qty, updated_at) VALUES ('Box 10%', 'Item Code', 'Price', 'Discount Percentage', '10', "
      "'[{\"item_code\":\"T\",\"uom\":\"Box\"}]', '1', 'x')");
  const CartInput cart{.lines = {line("T", "1", "Box")}, .discount = {}, .tax_template = {}};
  const auto discount = [&] {
    const auto priced = price(cart);
    EXPECT_TRUE(priced) << priced.error().message;
    return priced ? priced->views.at(0).discount_percentage : std::string("(refused)");
  };
  EXPECT_EQ(discount(), "10");
  // A limit still counted as 12 pieces would not be met by a box of 10, and the discount would
  // disappear.
  db_.execute("UPDATE item_uom SET conversion_factor = '10' WHERE item_code = 'T'");
  EXPECT_EQ(discount(), "10");
}

TEST_F(PriceCartTest, LinesOfOneItemShareTheStockLeft) {
  struct Case {
    const char* policy;
    Text error;
    Text warning;
  };
  // The first line takes 2 of the 3 in stock, so the second, also for 2, finds 1 left. The policy
  // decides whether that text is an error or a warning; the cart itself is priced either way.
  const Case cases[] = {{"block", "Only 1 in stock", std::nullopt}, {"warn", std::nullopt, "Only 1 in stock"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy);
    stock_policy(c.policy);
    const auto priced =
        price(CartInput{.lines = {line("T", "2"), line("T", "2"), line("M", "9")}, .discount = {}, .tax_template = {}});
    ASSERT_TRUE(priced) << priced.error().message;
    EXPECT_EQ(priced->views[0].error, std::nullopt);
    EXPECT_EQ(priced->views[0].warning, std::nullopt);
    EXPECT_EQ(priced->views[1].error, c.error);
    EXPECT_EQ(priced->views[1].warning, c.warning);
    EXPECT_EQ(priced->views[2].warning, std::nullopt);  // not a stock item
  }
}

TEST_F(PriceCartTest, RulesDiscountLinesAndAFreeItemThatCannotBeGivenIsANote) {
  // Two rules, one for each line: 10% off mint, and a free mint for tea in a unit that mint does
  // not have.
  db_.execute(
      "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, discount_percentage, "
      "items_json, free_item, free_item_uom, free_qty, updated_at) VALUES "
      "('Mint 10%', 'Item Code', 'Price', 'Discount Percentage', '10', '[{\"item_code\":\"M\",\"uom\":null}]', "
      "NULL, NULL, '0', 'x'), "
      "('Tea gift', 'Item Code', 'Product', NULL, '0', '[{\"item_code\":\"T\",\"uom\":null}]', 'M', 'Crate', "
      "'1', 'x')");
  const auto priced = price(CartInput{.lines = {line("M", "4"), line("T", "1")}, .discount = {}, .tax_template = {}});
  ASSERT_TRUE(priced) << priced.error().message;
  ASSERT_EQ(priced->views.size(), 2U);  // the gift is left out
  const QuotedLine& mint = priced->views[0];
  EXPECT_EQ(mint.error, std::nullopt);
  EXPECT_EQ(mint.warning, std::nullopt);
  // The note goes on the tea line that earned the gift, as a warning, so it does not stop the sale
  // of the tea.
  EXPECT_EQ(priced->views[1].warning, "Free item M: unknown UOM Crate");
  // 4 x 0.500 is 2.000, less 10% is 1.800. The 0.200 counts as promotion discount and not as line
  // discount, which stays zero.
  EXPECT_EQ(mint.amount, "1.800");
  ASSERT_EQ(mint.promotions.size(), 1U);
  EXPECT_EQ(mint.promotions[0].rule, "Mint 10%");
  EXPECT_EQ(priced->promotion_discount, dec("0.200"));
  EXPECT_EQ(priced->line_discount, dec("0"));
}

// Line 1 at 10% and a bill discount of 10% come to 19% on line 1, over the
// profile's 15% maximum though each alone is within it.
class CartDiscountLimitTest : public PriceCartTest {
 protected:
  // Discounts are allowed in the profile so that the 15% maximum is what refuses the cart, not a
  // ban on discounts as such.
  CartDiscountLimitTest() {
    bootstrap_.profile.allow_discount_change = true;
    approvals_.policy.max_discount_percent = dec("15");
  }

  Result<PricedCart> discounted() {
    return price(CartInput{.lines = {line("M", "10", "", std::nullopt, "10"), line("M", "1")},
                           .discount = BillDiscount{.kind = DiscountKind::percentage, .value = "10"},
                           .tax_template = {}});
  }
};

// Going over the maximum refuses the cart as a whole, unlike the line checks, which leave their
// message on the view.
TEST_F(CartDiscountLimitTest, WithoutApproversTheLineIsRefused) {
  const auto priced = discounted();
  ASSERT_FALSE(priced);
  EXPECT_EQ(priced.error().kind, CoreErrorKind::validation);
  EXPECT_EQ(priced.error().message, "Line 1: A discount above 15% is not allowed");
}

TEST_F(CartDiscountLimitTest, WithApproversTheCartNeedsOneApprovalForItsDescriptor) {
  // With approver roles and the action listed as required, the same cart asks for permission
  // instead of failing validation.
  approvals_.policy.approver_roles = {"Store Manager"};
  approvals_.policy.required = {ApprovalAction::discount_over_limit};
  const auto missing = discounted();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::permission);
  // The part after the @ describes the discounts asked for, and the approval below has to carry
  // the same text as its subject.
  EXPECT_EQ(missing.error().message, "discount_over_limit@line 1 10%, bill 10%");

  const Approval approval{.action = ApprovalAction::discount_over_limit,
                          .subject = "line 1 10%, bill 10%",
                          .approver = "manager",
                          .at = "2026-12-27T10:00:00Z"};
  approvals_.supplied = {approval};
  const auto priced = discounted();
  ASSERT_TRUE(priced) << priced.error().message;
  // Exactly one entry: the earlier refusal, made with the same context, recorded nothing as used.
  EXPECT_EQ(approvals_.used, std::vector<Approval>{approval});
  EXPECT_EQ(priced->first_error, std::nullopt);
  // 10 x 0.500 less 10% is 4.500, 1 x 0.500; the 10% bill discount takes 0.500 of 5.000.
  EXPECT_EQ(priced->bill_discount.amount, dec("0.500"));
  EXPECT_EQ(priced->taxes.total, dec("4.500"));
  EXPECT_EQ(priced->line_discount, dec("0.500"));
}

TEST_F(PriceCartTest, LineNotesAreCleanedByTheSharedTextCheck) {
  struct Case {
    std::string notes;
    Text refusal;
  };
  // Tabs and line breaks are accepted in notes, other control characters such as \x07 are not. The
  // space after \x07 also ends the escape, which would otherwise take in any hex digits that
  // follow.
  const Case cases[] = {
      {"no ice,\tno sugar\nplease", std::nullopt},
      {std::string(501, 'x'), "Line notes is limited to 500 characters"},
      {"ring \x07 the bell", "Line notes contains invalid characters"},
  };
  for (const Case& c : cases) {
    CartLineInput input = line("M", "1");
    input.notes = c.notes;
    const auto priced = price(CartInput{.lines = {input}, .discount = {}, .tax_template = {}});
    // Bad notes refuse the cart, so the message is read from the Result and not from the line's
    // view.
    EXPECT_EQ(priced ? Text() : Text(priced.error().message), c.refusal) << c.notes;
  }
}

// A line at 40% off and a bill discount of 10 on the 60 left come to exactly
// 50% on the line: the profile's maximum, which it may reach.
TEST_F(CartDiscountLimitTest, ADiscountExactlyAtTheMaximumPasses) {
  approvals_.policy.max_discount_percent = dec("50");
  // 200 x 0.500 is 100.000 and 40% off leaves 60.000. Taking 10 more gives 50.000, exactly half.
  const auto with_bill_discount = [&](const char* amount) {
    return price(CartInput{.lines = {line("M", "200", "", std::nullopt, "40")},
                           .discount = BillDiscount{.kind = DiscountKind::amount, .value = amount},
                           .tax_template = {}});
  };
  const auto at_limit = with_bill_discount("10");
  ASSERT_TRUE(at_limit) << at_limit.error().message;
  EXPECT_EQ(at_limit->taxes.rounded_total, dec("50.000"));
  // One smallest unit more leaves 49.999, just past 50%, so the comparison must not be rounded to
  // whole percents.
  const auto over = with_bill_discount("10.001");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Line 1: A discount above 50% is not allowed");
}

// With a 16% tax on top of the net total the bill amount is what is due:
// 100% of it leaves nothing to pay and 10% takes a tenth of the 116, which
// the profile rounds to the whole unit.
TEST_F(PriceCartTest, TheBillDiscountIsTakenOffTheAmountDue) {
  // Replaces the whole profile, so the permission to give discounts has to be set after it or it
  // would be lost.
  bootstrap_ =
      read_bootstrap_text(testing::profile_text(R"("taxes":[{"charge_type":"On Net Total","account_head":"VAT - TF",)"
                                                R"("description":"VAT","rate":"16"}])"))
          .value();
  bootstrap_.profile.allow_discount_change = true;
  // The net is 200 x 0.500 = 100.000 and the tax makes it 116.000, so 10% is 11.600 and leaves
  // 104.400.
  const struct {
    const char* percent;
    const char* discount;
    const char* due;
  } cases[] = {{"100", "116.000", "0.000"}, {"10", "11.600", "104"}};  // 104.400 rounded to the whole unit
  for (const auto& c : cases) {
    const auto priced = price(CartInput{.lines = {line("M", "200")},
                                        .discount = BillDiscount{.kind = DiscountKind::percentage, .value = c.percent},
                                        .tax_template = {}});
    ASSERT_TRUE(priced) << c.percent << ": " << priced.error().message;
    // This amount tells the two readings apart: 10% off the net would be 10.000, yet with the tax
    // on the remaining 90 it would also come to 104.400 due.
    EXPECT_EQ(priced->bill_discount.amount, dec(c.discount)) << c.percent;
    EXPECT_EQ(priced->taxes.rounded_total, dec(c.due)) << c.percent;
  }
}

}  // namespace
}  // namespace pos
