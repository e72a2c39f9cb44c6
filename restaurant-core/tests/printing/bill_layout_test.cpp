/*
 * Builds a BillPrintInput, passes it to build_bill_layout and compares the layouts, flattened to
 * text by layout_lines, with the expected ticket lines. The fixture starts from a plain one-burger
 * bill, and the tests change the fields they are about. In the flattened text "# " opens a
 * heading, "~ " a centred text, "* " an item line and "---" is a rule, while rows read "label =
 * value". Amounts go in as ready-made strings, so the tests cover order, wording, number
 * formatting and leaving out, not the arithmetic of the bill.
 */
#include "restaurant-core/src/printing/bill_layout.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/layout_lines.hpp"

namespace restaurant {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;

using pos::testing::layout_block_line;
using pos::testing::layout_lines;

// The quantity, rate and amount stay text, so a test can pass "2.000" and "5.5" and check that the
// ticket shows "2 x 5.50". The line id matters when the order has a line of the same id, because
// modifiers and notes come from there.
BillLineView bill_line(std::string id, std::string name, std::string qty, std::string rate, std::string amount) {
  return {.line_id = std::move(id),
          .item_code = "",
          .item_name = std::move(name),
          .qty = std::move(qty),
          .rate = std::move(rate),
          .amount = std::move(amount),
          .share = std::nullopt};
}

// Other fields keep their defaults; the printed row needs just the description and the amount.
BillTaxRowView tax_row(std::string description, std::string amount) {
  BillTaxRowView row;
  row.description = std::move(description);
  row.amount = std::move(amount);
  return row;
}

// Pass std::nullopt as the name to have the ticket fall back to the option text, as with "onion"
// and "croutons" below.
LineModifierRecord modifier(std::string option, std::optional<std::string> name, std::string qty) {
  LineModifierRecord out;
  out.group = "Extras";
  out.option = std::move(option);
  out.name = std::move(name);
  out.qty = std::move(qty);
  return out;
}

// The key goes into name, which is what an order's source_platform is matched against. The heading
// is made from provider_name and provider_name_ar.
ServiceProvider platform(std::string key, std::string name, std::string name_ar) {
  ServiceProvider out;
  out.name = std::move(key);
  out.provider_name = std::move(name);
  out.provider_name_ar = std::move(name_ar);
  return out;
}

// The quote is the same whatever lines are given: 10.00 net plus 1.00 tax makes 11.00. A test that
// passes other lines must not expect the totals to follow them.
BillPartView part(std::vector<BillLineView> lines, std::optional<std::uint32_t> seat = std::nullopt) {
  BillPartView out;
  out.id = seat ? fmt::format("seat-{}", *seat) : "bill-1";
  out.seat = seat;
  out.lines = std::move(lines);
  out.quote.items_total = "11.00";
  out.quote.totals.net_total = "10.00";
  out.quote.totals.total_taxes = "1.00";
  out.quote.totals.rounding_adjustment = "0.00";
  out.quote.totals.taxes = {tax_row("VAT 10%", "1.00")};
  out.quote.payable = "11.00";
  return out;
}

// Holds a dine-in bill at table T4 with two burgers at 5.50. No Arabic company text is set, so a
// test that wants a bilingual layout has to add one. GoogleTest makes a new fixture for each test,
// so changes to input do not carry over.
class BillLayout : public ::testing::Test {
 protected:
  BillLayout() {
    input.company.company_name = "Olive Grill";
    input.company.tax_name = "VAT";
    input.company.tax_id_label = "Tax ID";
    input.company.invoice_title = "Tax Invoice";
    input.currency = "JOD";
    input.precision = 2;
    input.printed_at = "2026-12-27 19:40";
    input.order.table = "T4";
    input.order.order_type = "dine_in";
    // Two at 5.5 gives 11.00, in line with the fixed quote that part() fills in.
    input.parts = {part({bill_line("L1", "Burger", "2.000", "5.5", "11.00")})};
  }

  // The lines of the only ticket.
  std::vector<std::string> ticket() {
    const auto layouts = build_bill_layout(input);
    // ASSERT_EQ cannot be used in a function that returns a value, so the check is an EXPECT and
    // the next line handles an empty result instead of calling front() on it.
    EXPECT_EQ(layouts.size(), 1u);
    return layouts.empty() ? std::vector<std::string>{} : layout_lines(layouts.front());
  }

  BillPrintInput input;
};

// ElementsAre fixes both the order and the full set of lines, so an extra or missing row fails
// here even if the narrower tests still pass. The item line also shows the modifier rules: a
// quantity of 1 prints the bare name, "Cheese", while 2 prints "2 x onion".
TEST_F(BillLayout, AFullTicketOfAnArabicCompanyInPrintOrder) {
  input.company.company_name_ar = "زيتون";
  input.company.address_lines = {"12 Harbour St"};
  input.company.invoice_title_ar = "فاتورة ضريبية";
  input.show_taxes = true;
  input.prices_include_tax = true;
  input.waiter = "Sara";
  input.order.order_number = "A-17";
  input.order.covers = 3;
  // Linked to the bill line through the id "L1"; its modifiers and notes end up in the last column
  // of the item line, joined by "; ".
  OrderLineRecord burger;
  burger.line_id = "L1";
  burger.modifiers = {modifier("cheese", "Cheese", "1"), modifier("onion", std::nullopt, "2")};
  burger.notes = "no salt";
  input.order.lines = {burger};
  // Keeps the figures consistent: 10.00 net plus 1.00 tax less 0.01 rounding is the 10.99 to pay.
  input.parts.front().quote.totals.rounding_adjustment = "-0.01";
  input.parts.front().quote.payable = "10.99";

  const auto layouts = build_bill_layout(input);
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_TRUE(layouts.front().bilingual);
  EXPECT_THAT(
      layout_lines(layouts.front()),
      ElementsAre(
          "# Olive Grill / زيتون [large] [bold]", "~ 12 Harbour St", "---", "# Bill / فاتورة مبدئية [large] [bold]",
          "~ NOT A TAX INVOICE - for checking before payment / ليست فاتورة ضريبية - للمراجعة قبل الدفع", "---",
          "Table / الطاولة = T4", "Order / الطلب = A-17", "Guests / الضيوف = 3", "Waiter / النادل = Sara",
          "Printed / وقت الطباعة = 2026-12-27 19:40", "---", "* Burger | 2 x 5.50 | 11.00 | Cheese; 2 x onion; no salt",
          "---", "Total excl. VAT / الإجمالي قبل الضريبة = 10.00", "VAT 10% = 1.00",
          "Total VAT / إجمالي الضريبة = 1.00", "Rounding / التقريب = -0.01",
          "To pay JOD / المبلغ المستحق = 10.99 [bold]", "---", "~ Prices include VAT / الأسعار شاملة الضريبة",
          "~ The Tax Invoice is printed after payment / تُطبع فاتورة ضريبية بعد الدفع"));
}

// The notice also changes its Arabic wording. With no invoice_title_ar it uses the plain word for
// invoice, where the full ticket above repeats the company's own Arabic title.
TEST_F(BillLayout, ACompanyWithoutArabicTextsGivesLayoutsThatAreNotBilingual) {
  const auto layouts = build_bill_layout(input);
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_FALSE(layouts.front().bilingual);
  // The labels still carry their Arabic defaults; the renderer leaves them out.
  EXPECT_THAT(layout_lines(layouts.front()),
              Contains("~ NOT A TAX INVOICE - for checking before payment / ليست فاتورة - "
                       "للمراجعة قبل الدفع"));
}

TEST_F(BillLayout, EachTicketIsTitledByItsSeatOrItsNumberAmongTheBills) {
  const BillPartView plain = part({bill_line("L1", "Burger", "1", "5.5", "5.50")});
  const struct {
    std::vector<BillPartView> parts;
    std::uint32_t part_count;
    // Counts from zero, while the printed number counts from one. A single part with first_index 1
    // and part_count 3 is therefore "Bill 2 of 3", which allows one bill of a split to be printed
    // alone.
    std::uint32_t first_index;
    // One entry per expected layout; std::nullopt means that the ticket has no title heading. A
    // part with a seat is titled by the seat even when it is the sole bill.
    std::vector<std::optional<std::string>> titles;
  } cases[] = {
      {{plain}, 1, 0, {std::nullopt}},
      {{plain, plain, plain}, 3, 0, {"Bill 1 of 3", "Bill 2 of 3", "Bill 3 of 3"}},
      {{plain}, 3, 1, {"Bill 2 of 3"}},
      {{part(plain.lines, 2)}, 1, 0, {"Seat 2"}},
  };
  for (const auto& c : cases) {
    input.parts = c.parts;
    input.part_count = c.part_count;
    input.first_index = c.first_index;
    const auto layouts = build_bill_layout(input);
    ASSERT_EQ(layouts.size(), c.titles.size());
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      const auto lines = layout_lines(layouts[i]);
      SCOPED_TRACE(c.titles[i].value_or("no title"));
      // The title heading sits between the notice and the rule before the order.
      const auto notice = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("~ NOT A"); });
      // Must be an ASSERT, since the next line steps on from this iterator.
      ASSERT_NE(notice, lines.end());
      // Without a title the rule follows the notice directly, so this also catches an empty
      // heading.
      EXPECT_EQ(*(notice + 1), c.titles[i] ? "# " + *c.titles[i] + " [bold]" : "---");
    }
  }
}

// The cases drop one source at a time, from the order's label to the given table name to the table
// itself. With none of them the row is missing altogether, not printed with an empty value.
TEST_F(BillLayout, TheTableRowTakesTheOrdersLabelThenTheGivenNameThenTheTable) {
  const struct {
    std::optional<std::string> label;
    std::optional<std::string> table_name;
    std::optional<std::string> table;
    std::optional<std::string> printed;
  } cases[] = {
      {"Terrace 4", "Garden", "T4", "Terrace 4"},
      {std::nullopt, "Garden", "T4", "Garden"},
      {std::nullopt, std::nullopt, "T4", "T4"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    input.order.table_order_label = c.label;
    input.table_name = c.table_name;
    input.order.table = c.table;
    const auto lines = ticket();
    if (c.printed) {
      EXPECT_THAT(lines, Contains("Table / الطاولة = " + *c.printed));
    } else {
      EXPECT_THAT(lines, Not(Contains(::testing::StartsWith("Table"))));
    }
  }
}

TEST_F(BillLayout, GuestsWaiterAndPlatformRowsOnlyWhenTheOrderHasThem) {
  // Zero guests counts as not given, so no "Guests = 0" row appears. The waiter is simply never
  // set in this test.
  input.order.covers = 0;
  EXPECT_THAT(ticket(), Not(Contains(::testing::StartsWith("Guests"))));
  EXPECT_THAT(ticket(), Not(Contains(::testing::StartsWith("Waiter"))));

  // The blanks are deliberate: the padded Arabic name must be trimmed, and a name of one blank
  // must count as none, leaving an English-only heading.
  input.platforms = {platform("talabat", "Talabat", " طلبات "), platform("careem", "Careem", " ")};
  // "walk-by" is not among the platforms above, so its key is printed as it stands.
  const struct {
    std::string platform;
    std::string heading;
  } cases[] = {
      {"talabat", "# Talabat / طلبات [bold]"},
      {"careem", "# Careem [bold]"},
      {"walk-by", "# walk-by [bold]"},
  };
  for (const auto& c : cases) {
    input.order.source_platform = c.platform;
    EXPECT_THAT(ticket(), IsSupersetOf(std::vector<std::string>{"Table / الطاولة = T4", c.heading,
                                                                "Printed / وقت الطباعة = 2026-12-27 19:40"}));
  }
  input.order.source_platform = " ";
  const auto lines = ticket();
  // The two headings left are the company name and "Bill"; a blank platform must not add a third.
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("# "); }), 2);
}

// L1 has no record among the order's lines, so the burger prints without a last column. L2 has one
// and gets its modifiers there.
TEST_F(BillLayout, LinesShowSharesModifiersAndNotesOfTheirOrderLine) {
  OrderLineRecord soup;
  soup.line_id = "L2";
  soup.modifiers = {modifier("large", "Large", "1"), modifier("bread", "Bread", "2"),
                    modifier("croutons", std::nullopt, "1")};
  // An empty note must not leave a trailing "; " after "croutons".
  soup.notes = "";
  input.order.lines = {soup};
  BillLineView shared = bill_line("L2", "Soup", "0.5", "8", "4.00");
  // The index already counts from one and prints unchanged as "(1/2)", unlike first_index of the
  // input.
  shared.share = LineShareView{.index = 1, .count = 2};
  input.parts = {part({bill_line("L1", "Burger", "2.000", "5.5", "11.00"), shared})};

  EXPECT_THAT(ticket(),
              IsSupersetOf(std::vector<std::string>{"* Burger | 2 x 5.50 | 11.00",
                                                    "* Soup (1/2) | 0.5 x 8.00 | 4.00 | Large; 2 x Bread; croutons"}));
}

// A tip or a "line_item" charge brings in the Subtotal row; a "tax_row" charge alone does not. The
// "tax_row" charge is placed with the taxes, after the total without VAT, and still prints when
// taxes are hidden.
TEST_F(BillLayout, ChargesTipsTaxesAndRoundingAsThePartHasThem) {
  using Lines = std::vector<std::string>;
  // Stays at 11.00 in every case because the payable amount is taken from the quote and not worked
  // out from the tip and charge.
  const std::string to_pay = "To pay JOD / المبلغ المستحق = 11.00 [bold]";
  const ServiceChargeView item_charge{.amount = "1.00", .percent = "10.00", .mode = "line_item"};
  const ServiceChargeView tax_row_charge{.amount = "1.00", .percent = "10.00", .mode = "tax_row"};
  const std::string charge_row = "Service charge 10% / رسوم الخدمة 10% = 1.00";
  const struct {
    const char* name;
    std::optional<ServiceChargeView> charge;
    std::optional<std::string> tip;
    bool show_taxes;
    Lines totals;  // between the rule after the lines and the one after "To pay"
  } cases[] = {
      {"nothing extra", std::nullopt, std::nullopt, false, {to_pay}},
      {"a tip", std::nullopt, "2.00", false, {"Subtotal / المجموع الفرعي = 11.00", "Tip / إكرامية = 2.00", to_pay}},
      {"a charge item", item_charge, std::nullopt, false, {"Subtotal / المجموع الفرعي = 11.00", charge_row, to_pay}},
      {"a charge tax row, taxes hidden", tax_row_charge, std::nullopt, false, {charge_row, to_pay}},
      {"a charge tax row and a tip, taxes shown",
       tax_row_charge,
       "2.00",
       true,
       {"Subtotal / المجموع الفرعي = 11.00", "Tip / إكرامية = 2.00", "Total excl. VAT / الإجمالي قبل الضريبة = 10.00",
        charge_row, "VAT 10% = 1.00", "Total VAT / إجمالي الضريبة = 1.00", to_pay}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input.parts.front().quote.service_charge = c.charge;
    input.parts.front().quote.tip = c.tip;
    input.show_taxes = c.show_taxes;
    const Lines lines = ticket();
    // The fixture has one item line, so item + 1 is the rule that closes the lines and the totals
    // start at item + 2. With two items the ASSERT below would stop the test.
    const auto item = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("* "); });
    ASSERT_NE(item, lines.end());
    ASSERT_EQ(*(item + 1), "---");
    const auto end = std::find(item + 2, lines.end(), "---");
    EXPECT_EQ(Lines(item + 2, end), c.totals);
    // The note about prices belongs to the tax display, so it appears once with show_taxes and not
    // at all without it.
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("~ Prices"); }),
              c.show_taxes ? 1 : 0);
  }
}

TEST_F(BillLayout, TaxRowsOfNoAmountAndAZeroRoundingAreLeftOut) {
  input.show_taxes = true;
  BillPartView& only = input.parts.front();
  // "0.000" checks that zero is recognised by value and not by its spelling; "n/a" checks that an
  // amount that is no number drops the row.
  only.quote.totals.taxes = {tax_row("VAT 10%", "1.00"), tax_row("Tourism 0%", "0.000"), tax_row("Levy", "n/a")};
  // An empty or unreadable rounding is treated like zero, so no Rounding row is printed.
  for (const std::string rounding : {"0.00", "", "bad"}) {
    only.quote.totals.rounding_adjustment = rounding;
    const auto lines = ticket();
    EXPECT_THAT(lines, Contains("VAT 10% = 1.00"));
    EXPECT_THAT(lines, Not(Contains(::testing::AnyOf(::testing::StartsWith("Tourism"), ::testing::StartsWith("Levy"),
                                                     ::testing::StartsWith("Rounding")))));
  }
}

}  // namespace
}  // namespace restaurant
