/*
 * Follows a bill's figures through the steps that make them: part_charges reads the outlet's
 * settings, build_part_cart turns a part's lines and charges into a cart, part_quote_view shapes
 * the priced cart for display, and assemble_bill joins the parts into one bill that bill_quote
 * sums up. No step runs on the output of the one before except bill_quote; the inputs are built by
 * hand, so a failure points at one step. Amounts are compared as text, so the number of decimals
 * is checked along with the value. The last test covers how a hold on a part is shown.
 */
#include "restaurant-core/src/bills/bill_figures.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "restaurant-core/tests/support/bill_view_value.hpp"

namespace restaurant {
namespace {

using testing::bill_view_json;

using pos::testing::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Dereferences the parse result unchecked, so it is for well-formed literals only.
pos::Decimal dec(std::string_view text) { return *pos::Decimal::parse(text); }

// Tips are keyed by part id: "all" for the undivided bill, or an id such as "seat-1".
BillRequest request_of(SplitRequest split, bool service_charge, std::map<std::string, std::string> tips = {}) {
  return BillRequest{
      .order_local_id = "o1", .split = std::move(split), .service_charge = service_charge, .tips = std::move(tips)};
}

TEST(PartCharges, ServiceChargeAndTipFromTheSettings) {
  // These are bare JSON members that the cases wrap in braces. The blanks around SC are
  // deliberate: the expected item code is the trimmed "SC".
  const std::string item_mode = R"("service_charge":{"percent":"10","item":" SC ","taxable":true})";
  const std::string tips_on = R"("tips":{"enabled":true,"item":"TIP"})";
  struct Case {
    std::string name;
    std::string settings;
    std::string order_type;
    BillRequest request;
    std::string part_id;
    // A service charge shows up either as an item or as a tax template, so no case expects both;
    // with both empty there is no charge.
    std::optional<std::string> service_item;
    std::optional<std::string> service_template;
    std::optional<std::string> tip_item;
    std::string tip;
  };
  // The cases come in pairs that differ in one thing, such as dine_in_only absent or false on a
  // takeaway. The tip cases show whose tip it is: an equal split is still priced as the single
  // part "all", so the tip for "all" applies, while a seat takes only a tip under its own id. A
  // tip of 0 passes even with tips off, because nothing is charged.
  const std::vector<Case> cases = {
      {"10 % on a dine-in order", "{" + item_mode + "}", "dine_in", request_of(SplitNone{}, true), "all", "SC",
       std::nullopt, std::nullopt, "0"},
      {"not asked for", "{" + item_mode + "}", "dine_in", request_of(SplitNone{}, false), "all", std::nullopt,
       std::nullopt, std::nullopt, "0"},
      {"dine_in_only absent: not on a takeaway", "{" + item_mode + "}", "takeaway", request_of(SplitNone{}, true),
       "all", std::nullopt, std::nullopt, std::nullopt, "0"},
      {"dine_in_only false: on a takeaway too",
       R"({"service_charge":{"percent":"10","item":"SC","dine_in_only":false}})", "takeaway",
       request_of(SplitNone{}, true), "all", "SC", std::nullopt, std::nullopt, "0"},
      {"a percent of 0", R"({"service_charge":{"percent":"0","item":"SC"}})", "dine_in", request_of(SplitNone{}, true),
       "all", std::nullopt, std::nullopt, std::nullopt, "0"},
      {"tax row with a blank template: no charge at all",
       R"({"service_charge":{"percent":"10","mode":"tax_row","taxes_and_charges":"  "}})", "dine_in",
       request_of(SplitNone{}, true), "all", std::nullopt, std::nullopt, std::nullopt, "0"},
      {"tax row with a template",
       R"({"service_charge":{"percent":"10","mode":"tax_row","taxes_and_charges":" SC T "}})", "dine_in",
       request_of(SplitNone{}, true), "all", std::nullopt, "SC T", std::nullopt, "0"},
      {"tip for all on an equal split", "{" + tips_on + "}", "dine_in",
       request_of(SplitEqual{.parts = 3}, false, {{"all", "5"}}), "all", std::nullopt, std::nullopt, "TIP", "5"},
      {"tip for all on a seat split is no seat's", "{" + tips_on + "}", "dine_in",
       request_of(SplitSeat{}, false, {{"all", "5"}}), "seat-1", std::nullopt, std::nullopt, std::nullopt, "0"},
      {"tip of the seat itself", "{" + tips_on + "}", "dine_in",
       request_of(SplitSeat{}, false, {{"all", "5"}, {"seat-1", "2.5"}}), "seat-1", std::nullopt, std::nullopt, "TIP",
       "2.5"},
      {"a tip of 0 with tips off", "{}", "dine_in", request_of(SplitNone{}, false, {{"all", "0"}}), "all", std::nullopt,
       std::nullopt, std::nullopt, "0"},
  };
  for (const Case& c : cases) {
    const pos::JsonValue settings = json(c.settings);
    const auto charges =
        part_charges(ChargeSource{.settings = settings, .order_type = c.order_type, .request = c.request}, c.part_id);
    ASSERT_TRUE(charges) << c.name << ": " << charges.error().message;
    EXPECT_EQ(charges->service_charge_item, c.service_item) << c.name;
    EXPECT_EQ(charges->service_charge_tax_template, c.service_template) << c.name;
    EXPECT_EQ(charges->tip_item, c.tip_item) << c.name;
    EXPECT_EQ(charges->tip, dec(c.tip)) << c.name;
  }

  // The table leaves out the taxable flag and service_row, so they are checked here on one more
  // item-mode charge.
  const pos::JsonValue settings = json("{" + item_mode + "}");
  const BillRequest asked = request_of(SplitNone{}, true);
  const auto charged = part_charges(ChargeSource{settings, "dine_in", asked}, "all");
  ASSERT_TRUE(charged);
  EXPECT_TRUE(charged->taxable);
  EXPECT_EQ(charged->service_row(), (ServiceRow{.item_code = "SC", .percent = "10"}));
}

TEST(PartCharges, RefusesWhatTheOutletCannotCharge) {
  struct Case {
    std::string name;
    std::string settings;
    BillRequest request;
    std::string message;
  };
  // A missing service charge item is an error once the charge is asked for, unlike a blank tax
  // template, which the test above expects to mean no charge. Tips need both the switch and an
  // item; lacking either gives the same message.
  const std::vector<Case> cases = {
      {"no service charge item", R"({"service_charge":{"percent":"10","item":" "}})", request_of(SplitNone{}, true),
       "The outlet's Service Charge Item is not set in ERPNext"},
      {"tips off", R"({"tips":{"enabled":false,"item":"TIP"}})", request_of(SplitNone{}, false, {{"all", "5"}}),
       "Tips are off for this outlet"},
      {"tips on without an item", R"({"tips":{"enabled":true}})", request_of(SplitNone{}, false, {{"all", "5"}}),
       "Tips are off for this outlet"},
  };
  for (const Case& c : cases) {
    const pos::JsonValue settings = json(c.settings);
    // Comparing with an unexpected value checks the error code and the full message at once.
    EXPECT_EQ(part_charges(ChargeSource{settings, "dine_in", c.request}, "all"),
              std::unexpected(RestaurantError(ErrorCode::validation, c.message)))
        << c.name;
  }
  const pos::JsonValue settings = json(R"({"tips":{"enabled":true,"item":"TIP"}})");
  const BillRequest bad_tip = request_of(SplitNone{}, false, {{"all", "five"}});
  const auto refused = part_charges(ChargeSource{settings, "dine_in", bad_tip}, "all");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::validation);
  // Only the leading text is pinned, so the detail after the colon may change without breaking the
  // test.
  EXPECT_THAT(refused.error().message, HasSubstr("Tip is not a valid amount: "));
}

// A burger of 20.50 with cheese (5.00) as a modifier item of its own, and tea.
std::vector<BillLine> order_lines() {
  BillLine burger;
  burger.line_id = "L1";
  burger.item_code = "BURGER";
  burger.item_name = "Burger";
  burger.uom = "Nos";
  burger.note = "no onions";
  burger.qty = dec("1");
  burger.rate = dec("20.50");
  // The cheese has no unit of its own, which the cart test uses to see what an absent unit
  // becomes.
  burger.modifiers.push_back(
      BillModifier{.item_code = "CHEESE", .name = "Cheese", .uom = std::nullopt, .qty = dec("1"), .rate = dec("5.00")});
  BillLine tea;
  tea.line_id = "L2";
  tea.item_code = "TEA";
  tea.item_name = "Tea";
  tea.qty = dec("2");
  tea.rate = dec("1.25");
  return {burger, tea};
}

// Gives a line without a share; a test that needs one sets it afterwards.
PartLine part_line(std::string line_id, std::string_view qty, std::string_view rate,
                   std::vector<PartModifier> modifiers = {}) {
  return PartLine{.line_id = std::move(line_id),
                  .modifiers = std::move(modifiers),
                  .qty = dec(qty),
                  .rate = dec(rate),
                  .share = std::nullopt};
}

// The view records compare by their fields here.
auto charge_fields(const std::optional<ServiceChargeView>& charge) {
  return charge ? std::optional(std::tuple(charge->amount, charge->percent, charge->mode, charge->taxable))
                : std::nullopt;
}

// Money is rounded to 2 places here, while rates and quantities may keep 3.
const BillPrecision kMoney2{.money_decimals = 2, .rate_decimals = 3, .quantity_decimals = 3};

TEST(PartCart, ItemsModifiersServiceChargeAndTip) {
  PartCharges charges;
  charges.service_charge_item = "SC";
  charges.service_charge_percent = dec("10");
  charges.tip_item = "TIP";
  // This sits exactly between 1.00 and 1.01. The expected rate of 1 shows that a half goes to the
  // even digit; rounding halves up would give 1.01.
  charges.tip = dec("1.005");
  // The first line's id is not in the order, so it must be skipped. It still takes up position 0,
  // which is why the burger's key is L1#1 and not L1#0.
  const std::vector<PartLine> lines = {
      part_line("gone", "1", "3"),
      part_line("L1", "1", "20.5000", {PartModifier{.qty = dec("1"), .rate = dec("5.00"), .index = 0}}),
  };
  const PartCart cart = build_part_cart(lines, order_lines(), charges, kMoney2).value();

  // 20.50 + 5.00 of items: 10 % is 2.55; the tip is rounded to the money places.
  EXPECT_THAT(cart.keys, ElementsAre("L1#1", "L1#1+0", "service_charge", "tip"));
  // Counts the burger and its cheese but not the service charge or the tip; part_quote_view is
  // given such a count to know where the items end.
  EXPECT_EQ(cart.item_lines, 2u);
  ASSERT_EQ(cart.cart.lines.size(), 4u);
  const auto& item = cart.cart.lines[0];
  EXPECT_EQ(item.item_code, "BURGER");
  EXPECT_EQ(item.qty, "1");
  // Trailing zeros are dropped on the way into the cart: 20.5000 becomes 20.5.
  EXPECT_EQ(item.rate, "20.5");
  EXPECT_EQ(item.uom, "Nos");
  EXPECT_EQ(item.notes, "no onions");
  EXPECT_EQ(item.parent_line_no, std::nullopt);
  const auto& cheese = cart.cart.lines[1];
  EXPECT_EQ(cheese.item_code, "CHEESE");
  EXPECT_EQ(cheese.rate, "5");
  // An absent unit becomes an empty text.
  EXPECT_EQ(cheese.uom, "");
  // Parent numbers count from 1, so 1 means the burger at index 0.
  EXPECT_EQ(cheese.parent_line_no, 1u);
  EXPECT_EQ(cart.cart.lines[2].item_code, "SC");
  EXPECT_EQ(cart.cart.lines[2].rate, "2.55");
  EXPECT_EQ(cart.cart.lines[3].item_code, "TIP");
  EXPECT_EQ(cart.cart.lines[3].rate, "1");
  // Holds for the charge lines as well as for the items.
  for (const auto& line : cart.cart.lines) EXPECT_TRUE(line.fixed_rate) << line.item_code;
  EXPECT_EQ(cart.cart.tax_template, std::nullopt);
}

TEST(PartCart, TheServiceChargeTemplateAndTheTipNeedNoItems) {
  PartCharges charges;
  charges.service_charge_tax_template = "SC T";
  charges.service_charge_percent = dec("10");
  charges.tip_item = "TIP";
  charges.tip = dec("2");

  // The only line is unknown to the order, so no items are left. The tip is still charged, but the
  // service charge template is not set, as there is nothing for it to apply to.
  const PartCart tip_only =
      build_part_cart(std::vector{part_line("gone", "1", "3")}, order_lines(), charges, kMoney2).value();
  EXPECT_THAT(tip_only.keys, ElementsAre("tip"));
  EXPECT_EQ(tip_only.item_lines, 0u);
  EXPECT_EQ(tip_only.cart.tax_template, std::nullopt);

  // With one real item the template is set on the cart as a whole; the charge adds no line of its
  // own, so the keys hold just the tea and the tip.
  const PartCart with_tea =
      build_part_cart(std::vector{part_line("L2", "2", "1.25")}, order_lines(), charges, kMoney2).value();
  EXPECT_THAT(with_tea.keys, ElementsAre("L2#0", "tip"));
  EXPECT_EQ(with_tea.cart.tax_template, "SC T");
}

pos::QuotedLine quoted(std::string item, std::string amount, std::optional<std::string> error = std::nullopt) {
  pos::QuotedLine line;
  line.item_code = item;
  line.item_name = item + " name";
  line.qty = "1";
  line.rate = amount;
  // The amount is moved here, so the rate above must copy it first and the net amount below must
  // read it back from the line.
  line.amount = std::move(amount);
  line.net_amount = line.amount;
  line.tax_amount = "0.00";
  line.error = std::move(error);
  return line;
}

TEST(UnpricedMessage, NamesEachLineProblem) {
  struct Case {
    std::string name;
    std::vector<pos::QuotedLine> lines;
    std::optional<std::string> first_error;
    std::optional<std::string> message;
  };
  // The cart's first_error decides whether there is a message at all, but its text is not shown.
  // With line problems, each failing line is named by its item: A and C appear, B does not. With
  // none, a general sentence stands in.
  const std::vector<Case> cases = {
      {"priced", {quoted("A", "1.00")}, std::nullopt, std::nullopt},
      {"two lines with problems",
       {quoted("A", "0", "No price"), quoted("B", "1.00"), quoted("C", "0", "Unknown UOM")},
       "Line 1: No price",
       "A name: No price; C name: Unknown UOM"},
      {"no line names one", {quoted("A", "1.00")}, "Line 1: x", "The bill cannot be priced"},
  };
  for (const Case& c : cases) {
    pos::CartQuote quote;
    quote.lines = c.lines;
    quote.first_error = c.first_error;
    EXPECT_EQ(unpriced_message(quote), c.message) << c.name;
  }
}

pos::CartQuote priced_cart() {
  pos::CartQuote quote;
  quote.lines = {quoted("BURGER", "20.50"), quoted("CHEESE", "5.00"), quoted("SC", "2.55"), quoted("TIP", "1.00"),
                 quoted("FREE", "0.00")};
  quote.tax_rows = {
      {.label = "VAT", .account_head = "VAT - TF", .rate = "16", .taxable = "29.05", .tax = "4.65"},
      {.label = "Service", .account_head = "Service - TF", .rate = "10", .taxable = "25.5", .tax = "2.55"}};
  quote.total_qty = "5";
  quote.total = "29.05";
  quote.net_total = "29.05";
  quote.total_taxes = "7.20";
  quote.grand_total = "36.25";
  quote.rounding_adjustment = "0.00";
  quote.rounded_total = "36.25";
  return quote;
}

TEST(PartQuoteView, KeysItemsTotalTaxesAndCharges) {
  // Four keys for five quoted lines: the last line has none and must fall back to its item code,
  // FREE.
  const std::vector<std::string> keys = {"L1#0", "L1#0+0", "service_charge", "tip"};
  PartCharges by_item;
  by_item.service_charge_item = "SC";
  by_item.service_charge_percent = dec("10.50");
  by_item.taxable = true;
  // The 2 after the keys is the number of item lines, so the items total is 20.50 + 5.00 and
  // leaves out the charge, the tip and the free line. The map says which tax accounts are included
  // in the prices, the set which ones carry a service charge, and the final 2 is the number of
  // money decimals.
  const PartQuote quote =
      part_quote_view(priced_cart(), keys, 2, by_item, {{"VAT - TF", true}}, {"Service - TF"}, 2).value();

  std::vector<std::string> line_keys;
  for (const QuoteLineView& line : quote.lines) line_keys.push_back(line.key);
  EXPECT_THAT(line_keys, ElementsAre("L1#0", "L1#0+0", "service_charge", "tip", "FREE"));
  EXPECT_EQ(quote.items_total, "25.50");
  ASSERT_EQ(quote.totals.taxes.size(), 2u);
  EXPECT_TRUE(quote.totals.taxes[0].inclusive);
  EXPECT_FALSE(quote.totals.taxes[0].service_charge);
  EXPECT_FALSE(quote.totals.taxes[1].inclusive);
  EXPECT_TRUE(quote.totals.taxes[1].service_charge);
  EXPECT_EQ(quote.totals.taxes[1].description, "Service");
  // In item mode the amount is that of the line keyed service_charge, and the percent loses its
  // trailing zero: 10.50 is shown as 10.5.
  EXPECT_EQ(charge_fields(quote.service_charge), std::tuple("2.55", "10.5", "line_item", true));
  EXPECT_EQ(quote.tip, "1.00");
  EXPECT_EQ(quote.payable, "36.25");

  PartCharges by_tax_row;
  by_tax_row.service_charge_tax_template = "SC T";
  by_tax_row.service_charge_percent = dec("10");
  // With a template the amount comes from the Service tax row instead. Asking for 3 decimals turns
  // its 2.55 into 2.550.
  const PartQuote row_quote = part_quote_view(priced_cart(), keys, 2, by_tax_row, {}, {"Service - TF"}, 3).value();
  EXPECT_EQ(charge_fields(row_quote.service_charge), std::tuple("2.550", "10", "tax_row", false));
  // With no item lines the tax row charge is not shown, although the row itself is still in the
  // quote.
  EXPECT_EQ(part_quote_view(priced_cart(), keys, 0, by_tax_row, {}, {"Service - TF"}, 2)->service_charge, std::nullopt);
}

TEST(PartQuoteView, TheEmptyQuoteIsZeroAtTheMoneyPlaces) {
  BillView bill;
  bill.parts.emplace_back().quote = empty_part_quote(2);
  // The total quantity is a plain "0" because it is no money amount; the money figures carry two
  // decimals even when zero.
  EXPECT_EQ(bill_view_json(bill).find("parts")->items()[0].member_or_null("quote"),
            json(R"({"lines":[],"itemsTotal":"0.00","serviceCharge":null,"tip":null,"totals":{"totalQty":"0",)"
                 R"("total":"0.00","netTotal":"0.00","taxes":[],"totalTaxes":"0.00","grandTotal":"0.00",)"
                 R"("roundingAdjustment":"0.00","roundedTotal":"0.00"},"payable":"0.00"})"));
}

// Only the payable is filled in and the other quote figures stay zero, so a bill total seen in the
// tests below can come only from the payables.
PricedPart priced(std::string id, std::vector<PartLine> lines, std::string payable,
                  std::optional<std::int64_t> seat = std::nullopt) {
  PricedPart out{.part = BillPart{.seat = seat, .id = std::move(id), .lines = std::move(lines)},
                 .quote = empty_part_quote(2)};
  out.quote.payable = std::move(payable);
  return out;
}

std::vector<std::string> part_ids(const BillView& bill) {
  std::vector<std::string> ids;
  for (const BillPartView& part : bill.parts) ids.push_back(part.id);
  return ids;
}

TEST(AssembleBill, EqualSharesAddUpToTheBill) {
  struct Case {
    std::uint32_t parts;
    std::string payable;
    std::vector<std::string> amounts;
  };
  // Shares are rounded down and the last one takes what is left: 10.00 by 3 is 3.33 twice and then
  // 3.34, and 0.01 by 2 is 0.00 and 0.01. A request for 1 part is split in 2, the smallest split.
  const std::vector<Case> cases = {
      {3, "10.00", {"3.33", "3.33", "3.34"}},
      {1, "10.00", {"5.00", "5.00"}},
      {2, "0.01", {"0.00", "0.01"}},
  };
  for (const Case& c : cases) {
    const std::vector<PricedPart> parts = {priced("all", {part_line("L2", "2", "1.25")}, c.payable)};
    const BillView bill = assemble_bill("o1", SplitEqual{.parts = c.parts}, parts, order_lines(), {}, {}, 2).value();
    ASSERT_TRUE(bill.equal_amounts) << c.parts;
    EXPECT_EQ(*bill.equal_amounts, c.amounts) << c.parts << " on " << c.payable;
    EXPECT_EQ(bill_quote(bill, parts).equal_amounts, c.amounts);
  }
}

TEST(AssembleBill, EmptyPartsStayOnlyInAnItemSplit) {
  // The second bill has no lines. An item split keeps it, so the bills asked for stay visible,
  // while the seat split of the same parts drops it.
  const std::vector<PricedPart> parts = {priced("bill-1", {part_line("L2", "2", "1.25")}, "2.50"),
                                         priced("bill-2", {}, "0.00")};
  const BillView item =
      assemble_bill("o1", SplitItem{.bills = 2, .assign = {}, .shares = {}}, parts, order_lines(), {}, {}, 2).value();
  EXPECT_THAT(part_ids(item), ElementsAre("bill-1", "bill-2"));
  EXPECT_EQ(item.equal_amounts, std::nullopt);
  EXPECT_THAT(part_ids(assemble_bill("o1", SplitSeat{}, parts, order_lines(), {}, {}, 2).value()),
              ElementsAre("bill-1"));

  const BillQuote quote = bill_quote(item, parts);
  ASSERT_EQ(quote.parts.size(), 2u);
  // What is due for a part is its quote's payable, 2.50 here, next to the part itself.
  EXPECT_EQ(quote.parts[0], (QuotedPart{.part = parts[0].part, .due = "2.50"}));
}

TEST(AssembleBill, TotalsPaidPartsAndLines) {
  PartLine shared = part_line("L1", "0.5", "10.25", {PartModifier{.qty = dec("0.5"), .rate = dec("5"), .index = 0}});
  // The pair is the share's place and the number of shares: the second of two.
  shared.share = std::pair{2u, 2u};
  const std::vector<PricedPart> parts = {
      priced("seat-1", {part_line("L2", "2", "1.25")}, "2.50", 1),
      priced("seat-2", {shared, part_line("gone", "1", "4")}, "7.63", 2),
  };
  // seat-1 is paid with an empty invoice id, which must come out as paid but without an invoice.
  // The amount paid, 12.5, is more than the bill on purpose.
  const PaidState paid{.paid = {{"seat-1", ""}, {"seat-2", "inv-9"}}, .paid_amount = "12.5"};
  const BillView bill = assemble_bill("o1", SplitSeat{}, parts, order_lines(), paid, {{"L1", "too_small"}}, 2).value();

  // 2.50 + 7.63. With 12.50 paid the difference would be -2.37, and the amount due stops at 0.00
  // instead.
  EXPECT_EQ(bill.total, "10.13");
  EXPECT_EQ(bill.paid, "12.50");
  EXPECT_EQ(bill.due, "0.00");
  EXPECT_TRUE(bill.locked);
  EXPECT_THAT(bill.paid_parts, ElementsAre("seat-1", "seat-2"));
  EXPECT_EQ(bill.share_errors, (std::map<std::string, std::string>{{"L1", "too_small"}}));
  ASSERT_EQ(bill.parts.size(), 2u);
  EXPECT_EQ(bill.parts[0].seat, 1u);
  EXPECT_TRUE(bill.parts[0].paid);
  EXPECT_EQ(bill.parts[0].invoice_local_id, std::nullopt);
  EXPECT_EQ(bill.parts[1].invoice_local_id, "inv-9");

  // Half the burger (5.125 -> 5.12) and half its cheese (2.50): the rate is
  // the amount over the quantity; a line of the order that is gone has no names.
  ASSERT_EQ(bill.parts[1].lines.size(), 2u);
  const BillLineView& half = bill.parts[1].lines[0];
  // 5.12 + 2.50 is 7.62, and 7.62 over 0.5 gives the rate 15.24. The modifier is folded into the
  // line's rate and not shown as a line.
  EXPECT_EQ(std::tie(half.line_id, half.item_code, half.item_name, half.qty, half.rate, half.amount),
            std::tuple("L1", "BURGER", "Burger", "0.5", "15.24", "7.62"));
  ASSERT_TRUE(half.share);
  EXPECT_EQ(std::pair(half.share->index, half.share->count), std::pair(2u, 2u));
  EXPECT_EQ(bill.parts[1].lines[1].item_name, "");
  EXPECT_EQ(bill.parts[0].lines[0].rate, "1.25");

  const PaidState none{};
  // The same parts with nothing paid: the whole total is due and the bill is not locked.
  const BillView unpaid = assemble_bill("o1", SplitSeat{}, parts, order_lines(), none, {}, 2).value();
  EXPECT_EQ(unpaid.paid, "0.00");
  EXPECT_EQ(unpaid.due, "10.13");
  EXPECT_FALSE(unpaid.locked);
}

// Drops the value type, so that results of carts, quotes and bills can stand in one table.
template <class T>
std::optional<RestaurantError> error_of(const Result<T>& result) {
  return result ? std::nullopt : std::optional(result.error());
}

// A figure beyond the decimal's range fails the bill rather than counting as 0.
TEST(BillFigures, AFigureOutOfTheDecimalRangeFailsTheBill) {
  // This is 2 to the power of 96 minus 1, the largest value the decimal takes.
  const std::string max = "79228162514264337593543950335";
  const std::string half_max = "39614081257132168796771975168";  // two of them are one past the range
  PartCharges service;
  service.service_charge_item = "SC";
  service.service_charge_percent = dec("10");
  const auto cart = [](std::vector<PartLine> lines, const PartCharges& charges) {
    return error_of(build_part_cart(lines, order_lines(), charges, kMoney2));
  };
  const auto bill = [](std::vector<PricedPart> parts) {
    return error_of(assemble_bill("o1", SplitSeat{}, parts, order_lines(), {}, {}, 2));
  };
  // Both item amounts fit on their own; only their sum leaves the range, which puts the failure in
  // the items total.
  pos::CartQuote huge = priced_cart();
  huge.lines[0].amount = half_max;
  huge.lines[1].amount = half_max;
  // Each case overflows at a different point: a product (max times 2), a sum of two halves, or the
  // percentage. The service charge case uses a line amount below max, so it is the charge that
  // pushes it over. In the last case the lines are tiny and the payables alone are too large.
  const std::vector<std::pair<std::string, std::optional<RestaurantError>>> cases = {
      {"a line amount", cart({part_line("L1", max, "2")}, {})},
      {"the items total", cart({part_line("L1", half_max, "1"), part_line("L2", half_max, "1")}, {})},
      {"the service charge", cart({part_line("L1", "10000000000000000000000000000", "1")}, service)},
      {"the priced items total", error_of(part_quote_view(huge, std::vector<std::string>{}, 2, {}, {}, {}, 2))},
      {"a shown line amount", bill({priced("seat-1", {part_line("L1", max, "2")}, "1.00", 1)})},
      {"the bill total", bill({priced("seat-1", {part_line("L2", "1", "1")}, half_max, 1),
                               priced("seat-2", {part_line("L2", "1", "1")}, half_max, 2)})},
  };
  for (const auto& [name, error] : cases) {
    // The cases share one code and message, so a caller cannot tell from the error which figure
    // overflowed.
    EXPECT_EQ(error, RestaurantError(ErrorCode::validation, "amount out of range")) << name;
  }
}

TEST(HoldView, CashierNameFallsBackToTheCashier) {
  struct Case {
    std::optional<std::string> cashier;
    std::optional<std::string> cashier_name;
    std::optional<std::string> shown;
  };
  // The display name wins, then the cashier's id, and with neither the name stays empty.
  const std::vector<Case> cases = {
      {"rana", "Rana Haddad", "Rana Haddad"},
      {"rana", std::nullopt, "rana"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Hold hold{.order_local_id = "o1",
                    .part_id = "seat-1",
                    .device_id = "dev-2",
                    .device_name = "Bar Till",
                    .cashier = c.cashier,
                    .cashier_name = c.cashier_name,
                    .created_at = "2026-12-26T03:00:00.000Z",
                    .expires_at = std::nullopt};
    EXPECT_EQ(hold_view(hold, "dev-1").cashier_name, c.shown);
  }
  const Hold mine{.order_local_id = "o1",
                  .part_id = "all",
                  .device_id = "dev-1",
                  .device_name = "Front Till",
                  .cashier = std::nullopt,
                  .cashier_name = std::nullopt,
                  .created_at = "2026-12-26T03:00:00.000Z",
                  .expires_at = "2026-12-26T03:05:00.000Z"};
  // A hold is mine when its device id equals the asking device's, and its expiry is shown as
  // until.
  const HoldView view = hold_view(mine, "dev-1");
  EXPECT_EQ(std::tie(view.part_id, view.device_name, view.mine), std::tuple("all", "Front Till", true));
  EXPECT_EQ(view.until, "2026-12-26T03:05:00.000Z");
  // Device ids are compared with their case, so DEV-1 does not own a hold of dev-1.
  EXPECT_FALSE(hold_view(mine, "DEV-1").mine);
}

}  // namespace
}  // namespace restaurant
