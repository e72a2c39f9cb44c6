/*
 * Exercises the steps of settling a bill, from typed payment text to the JSON answer. Amounts and
 * references are parsed on their own first, then whole payment lists are checked against the
 * amount due. The totals from that check matter later: its cash total decides whether cash_change
 * gives anything back, and the change is then added to a cash line when payments are merged for
 * the invoice. The last tests compare the answer text with the same answer built as a JSON value.
 */
#include "restaurant-core/src/bills/settle_payments.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/decimal_print.hpp"
#include "pos-core/tests/support/decimal_text.hpp"

namespace restaurant {
namespace {

using pos::testing::dec;

// Each entry holds a mode name, its type and a flag. Petty has the type Cash under another name,
// while Cash Card has cash in its name but the type Bank, so the tests can tell a match on type
// from a match on name.
const std::vector<pos::BootstrapPayment> kMethods = {{"Cash", "Cash", true},
                                                     {"Card", "Bank", false},
                                                     {"Petty", "Cash", false},
                                                     {"Carrier", "Bank", false},
                                                     {"Cash Card", "Bank", false}};

// Folds success and refusal into one string, so a case that should fail but passes shows up as
// "(accepted)" in the comparison.
std::string error_of(const auto& result) { return result ? "(accepted)" : result.error().message; }

// The answer as a value, its order record sorted as the answer text writes it.
pos::JsonValue settle_result_json(const SettleResult& result) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("invoiceLocalId", result.invoice_local_id);
  out.set("receiptNo", result.receipt_no);
  out.set("change", result.change);
  out.set("settled", result.settled);
  out.set("order", result.order.to_value().value());
  // No receipt is written as an explicit null; the member is not left out.
  out.set("receipt", result.receipt ? print_outcome_json(*result.receipt) : pos::JsonValue());
  return out;
}

TEST(ParseAmount, TrimsAndKeepsTheWrittenScaleButRefusesWhatIsNotADecimal) {
  // The written scale survives parsing, so 12.50 does not become 12.5. A negative amount parses
  // here; check_settle_payments is what refuses it.
  EXPECT_EQ(parse_amount(" 12.50\t", "Cash")->to_string(), "12.50");
  EXPECT_EQ(parse_amount("-3", "Cash")->to_string(), "-3");
  // The last text is well formed, with 32 digits, and is still refused: size counts as well as
  // syntax.
  for (const char* text : {"12,50", "", "  ", "1e3", "12.5.0", "abc", "99999999999999999999999999999999"}) {
    const auto refused = parse_amount(text, "Cash");
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().code, ErrorCode::validation);
    EXPECT_TRUE(refused.error().message.starts_with("Cash is not a valid amount: ")) << refused.error().message;
  }
}

TEST(CleanPaymentReference, CountsCharactersAndRefusesControls) {
  // 140 of these characters take 280 bytes in UTF-8, so a limit counted in bytes would refuse a
  // text that must pass.
  const std::string accented_140 = [] {
    std::string text;
    for (int i = 0; i < 140; ++i) text += "é";
    return text;
  }();
  EXPECT_EQ(clean_payment_reference(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(clean_payment_reference("   ").value(), std::nullopt);
  EXPECT_EQ(clean_payment_reference("  AB-12 ").value(), "AB-12");
  // The two outer spaces would make 142 characters, so the length is counted after trimming.
  EXPECT_EQ(clean_payment_reference(" " + accented_140 + " ").value(), accented_140);
  const std::string refused = "A payment reference is at most 140 characters of text";
  // The bytes C2 85 are one control character, U+0085, in UTF-8. Its literal is split because B is
  // a hex digit and would otherwise be read as part of the escape.
  for (const std::string& text : {accented_140 + "x", std::string("A\tB"), std::string("A\nB"), std::string("A\x7f"),
                                  std::string("A\xc2\x85"
                                              "B")}) {
    EXPECT_EQ(error_of(clean_payment_reference(text)), refused) << text;
  }
}

// One payment list with what is due and what must come out. Amounts stay as typed text in the
// lines, and an empty house_account means none is used.
struct PaymentsCase {
  const char* name;
  std::vector<PaymentLine> lines;
  std::optional<std::string> house_account;
  std::string due;
  std::uint32_t precision;
  std::string expected;  // the refusal, or "payments/cash" totals as held
};

TEST(CheckSettlePayments, RefusesTheFirstFaultAndTotalsTheRest) {
  // The sum is compared exactly before decimals are looked at: 10.005 against 10.00 is a mismatch
  // even though both print as 10.00. Only a list that adds up, such as 1.005 + 1.005 + 7.99 =
  // 10.00, reaches the refusal for too many decimals. A trailing zero is no extra decimal, so
  // 10.000 passes at precision 0. Mode names are case-sensitive.
  const std::vector<PaymentsCase> cases = {
      {"unknown mode",
       {{"Cash", "5", {}}, {"cash", "5", {}}},
       {},
       "10",
       2,
       "cash is not a payment mode of this outlet"},
      {"provider mode", {{"Carrier", "10", {}}}, {}, "10", 2, "Carrier is for orders a service provider completes"},
      {"comma",
       {{"Card", "12,50", {}}},
       {},
       "12.50",
       2,
       "Card is not a valid amount: \"12,50\" is not a decimal number"},
      {"zero", {{"Cash", "0.00", {}}}, {}, "0", 2, "A payment must be more than zero"},
      {"negative", {{"Cash", "12", {}}, {"Card", "-2", {}}}, {}, "10", 2, "A payment must be more than zero"},
      {"reference",
       {{"Card", "10", std::string("1\t2")}},
       {},
       "10",
       2,
       "A payment reference is at most 140 characters of text"},
      {"rounded only for the message",
       {{"Cash", "10.005", {}}},
       {},
       "10.00",
       2,
       "Payments 10.00 do not match the amount due 10.00"},
      {"a minor unit short",
       {{"Cash", "4", {}}, {"Card", "5.99", {}}},
       {},
       "10",
       2,
       "Payments 9.99 do not match the amount due 10.00"},
      {"house account short",
       {{"Card", "4", {}}},
       std::string("5.995"),
       "10",
       2,
       "Payments 4.00 and House Account 6.00 do not match the amount due 10.00"},
      {"sub-unit payments that add up",
       {{"Cash", "1.005", {}}, {"Card", "1.005", {}}, {"Card", "7.99", {}}},
       {},
       "10.00",
       2,
       "The Cash amount 1.005 has more decimals than the currency"},
      {"half a unit at no decimals",
       {{"Card", "9.5", {}}, {"Cash", "0.5", {}}},
       {},
       "10",
       0,
       "The Card amount 9.5 has more decimals than the currency"},
      {"trailing zeros are no decimals", {{"Cash", "10.000", {}}}, {}, "10", 0, "10.000/10.000"},
      {"scales compare by value", {{"Cash", " 10.5 ", {}}}, {}, "10.50", 2, "10.5/10.5"},
      {"same mode twice, not merged",
       {{"Cash", "4", {}}, {"Petty", "1", {}}, {"Cash", "2", {}}, {"Card", "3", {}}},
       {},
       "10",
       2,
       "10/7"},
      {"a cash name is not a cash type", {{"Cash Card", "10", {}}}, {}, "10", 2, "10/0"},
      {"house account alone", {}, std::string("10.00"), "10", 2, "0/0"},
      {"no payments, nothing due", {}, {}, "0", 2, "0/0"},
  };
  for (const auto& c : cases) {
    const auto house_account = c.house_account ? std::optional(dec(*c.house_account)) : std::nullopt;
    // Carrier is passed as the provider but the order is not being completed for it, which is why
    // a line paid by Carrier is refused.
    const auto checked =
        check_settle_payments(c.lines, kMethods, "Carrier", false, dec(c.due), house_account, c.precision);
    // Totals are compared as text, so their scale is checked too: 10.000 must not come back as 10.
    const std::string got =
        checked ? checked->payments_total.to_string() + "/" + checked->cash_total.to_string() : checked.error().message;
    EXPECT_EQ(got, c.expected) << c.name;
    if (checked) {
      // Repeated modes stay separate lines at this stage; merge_invoice_payments joins them later.
      EXPECT_EQ(checked->payments.size(), c.lines.size()) << c.name;
    }
  }
}

TEST(CheckSettlePayments, KeepsTheLinesAsTypedInInputOrder) {
  const std::vector<PaymentLine> lines = {{"Card", " 4.50 ", std::string(" 77 ")}, {"Cash", "5.5", std::string(" ")}};
  const auto checked = check_settle_payments(lines, kMethods, std::nullopt, false, dec("10"), std::nullopt, 2);
  ASSERT_TRUE(checked) << checked.error().message;
  // References are trimmed, and one of blanks only becomes no reference.
  EXPECT_EQ(checked->payments, (std::vector<SettlePayment>{{"Card", dec("4.50"), "77"}, {"Cash", dec("5.5"), {}}}));
  // Checked as text because the typed scale must survive: 4.50, not 4.5.
  EXPECT_EQ(checked->payments[0].amount.to_string(), "4.50");
}

TEST(CheckSettlePayments, CompletingForTheProviderTakesTheWholeDueByItsMode) {
  // Neither line would pass the normal check, being too small, of an unknown mode or not a number.
  // Completing for the provider does not read them.
  const std::vector<PaymentLine> ignored = {{"Cash", "1", {}}, {"Nope", "x", {}}};
  const auto checked = check_settle_payments(ignored, kMethods, "Carrier", true, dec("23.40"), std::nullopt, 2);
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(checked->payments, (std::vector<SettlePayment>{{"Carrier", dec("23.40"), {}}}));
  // Carrier has the type Bank, so the whole due counts as no cash.
  EXPECT_EQ(checked->cash_total, dec("0"));
  // The provider's own mode must still be among the outlet's methods.
  EXPECT_EQ(error_of(check_settle_payments(ignored, kMethods, "Gone", true, dec("5"), std::nullopt, 2)),
            "Gone is not a payment mode of this outlet");
}

TEST(CashChange, GivesBackOnlyCashThatWasHandedOver) {
  // Change is tendered less cash, written with exactly the given number of decimals. 20.015 - 20 =
  // 0.015 gives 0.02, while 0.005 gives 0.00: here a tie goes to the even digit. Nothing typed
  // means no change, not a shortfall. When the cash total is zero the tendered text is not even
  // parsed, so "not read" is no error there.
  const struct {
    std::optional<std::string> tendered;
    const char* cash_total;
    std::uint32_t precision;
    const char* expected;
  } cases[] = {
      {"50", "20", 2, "30.00"},
      {" 20.005 ", "20", 2, "0.00"},
      {"20.015", "20", 2, "0.02"},
      {"15", "20", 2, "Cash handed over is less than the cash payment"},
      {"-5", "20", 2, "Cash handed over is less than the cash payment"},
      {"12,50", "10", 2, "Cash handed over is not a valid amount: \"12,50\" is not a decimal number"},
      {std::nullopt, "20", 2, "0.00"},
      {"  ", "20", 3, "0.000"},
      // A card-only bill: what was typed as handed over is not change.
      {"50", "0", 2, "0.00"},
      {"not read", "0", 0, "0"},
  };
  for (const auto& c : cases) {
    const auto change = cash_change(c.tendered, dec(c.cash_total), c.precision);
    EXPECT_EQ(change ? *change : change.error().message, c.expected) << c.tendered.value_or("(none)");
  }
}

TEST(CashChange, ACardOnlySettlementGivesNoChange) {
  const std::vector<PaymentLine> card = {{"Card", "20", {}}};
  const auto checked = check_settle_payments(card, kMethods, std::nullopt, false, dec("20"), std::nullopt, 2);
  ASSERT_TRUE(checked);
  // Joins the two steps: the card line leaves cash_total at zero, so the 50 typed as handed over
  // gives no change back.
  EXPECT_EQ(cash_change("50", checked->cash_total, 2).value(), "0.00");
}

TEST(MergeInvoicePayments, SumsByModeAndReferenceAtTheFirstPlaceAndAddsChangeToCash) {
  // The two Cash lines and the change make 10 + 4 + 1 = 15, held at the place of the first one.
  const std::vector<SettlePayment> paid = {{"Cash", dec("10"), {}}, {"Card", dec("5"), "A"}, {"Cash", dec("4"), {}}};
  const auto merged = merge_invoice_payments(paid, dec("1"), kMethods);
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->size(), 2u);
  EXPECT_EQ((*merged)[0].mode_of_payment, "Cash");
  EXPECT_EQ((*merged)[0].amount.to_fixed_string(2), "15.00");
  EXPECT_EQ((*merged)[1].mode_of_payment, "Card");
  EXPECT_EQ((*merged)[1].amount.to_fixed_string(2), "5.00");

  // Mode and reference together form the key: the Card lines with reference A add up to 5, and the
  // Card line without one stays apart. The change goes to Petty by its type, giving 5.50, and
  // passes Cash Card by.
  const std::vector<SettlePayment> cards = {{"Card", dec("1"), "A"},
                                            {"Cash Card", dec("2"), {}},
                                            {"Card", dec("3"), {}},
                                            {"Card", dec("4"), "A"},
                                            {"Petty", dec("5"), {}}};
  EXPECT_EQ(
      merge_invoice_payments(cards, dec("0.50"), kMethods).value(),
      (std::vector<SettlePayment>{
          {"Card", dec("5"), "A"}, {"Cash Card", dec("2"), {}}, {"Card", dec("3"), {}}, {"Petty", dec("5.50"), {}}}));
  // With no cash line to carry it, the change is dropped and no line is added.
  const std::vector<SettlePayment> no_cash = {{"Card", dec("3"), {}}};
  EXPECT_EQ(merge_invoice_payments(no_cash, dec("2"), kMethods).value(), no_cash);
}

TEST(SettleResultText, WritesTheAnswerWithANullReceiptWhenNothingPrinted) {
  SettleResult result{"inv-1", "R-7", "0.50", true, OrderRecord{}, std::nullopt};
  result.order.local_id = "o1";
  const auto written = pos::parse_json(settle_result_text(result));
  ASSERT_TRUE(written);
  const auto order = result.order.to_value();
  ASSERT_TRUE(order);
  // Parsing and writing again keeps the member order, so this pins the order in the answer as well
  // as its values.
  EXPECT_EQ(pos::write_json(*written), R"({"invoiceLocalId":"inv-1","receiptNo":"R-7","change":"0.50","settled":true,)"
                                       R"("order":)" +
                                           pos::write_json(*order) + R"(,"receipt":null})");
  result.receipt = PrintOutcome::not_printed("Front", "out of paper");
  EXPECT_EQ(pos::write_json(*pos::parse_json(settle_result_text(result))->find("receipt")),
            R"({"ok":false,"printer":"Front","problem":"out of paper"})");
}

TEST(SettleResultText, IsTheAnswerValueWritten) {
  OrderRecord order;
  // The quote here, the tab in the notes and the backslash in a receipt number below all need JSON
  // escapes, so the answer text must escape just as write_json does.
  order.local_id = "o\"1";
  order.lines.emplace_back().line_id = "l1";
  order.lines.back().notes = "no\tice";
  // Covers a receipt that is absent, printed and failed, and an order both empty and filled.
  const std::vector<SettleResult> results = {
      {"inv-1", "R-7", "0.50", true, order, std::nullopt},
      {"", "", "0.00", false, OrderRecord{}, std::nullopt},
      {"inv-2", "R\\8", "1.25", true, order, PrintOutcome{.ok = true, .printer = "Front"}},
      {"inv-3", "R-9", "0.00", false, order, PrintOutcome::not_printed("Front", "out of \"paper\"")}};
  for (const SettleResult& result : results) {
    // The comparison is byte for byte, so a member added to the answer must be added to
    // settle_result_json in the same place.
    EXPECT_EQ(settle_result_text(result), pos::write_json(settle_result_json(result))) << result.invoice_local_id;
  }
}

}  // namespace
}  // namespace restaurant
