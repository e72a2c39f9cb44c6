/*
 * Takes a sale's payments from typed input to stored rows and checks the outcome of each stage.
 * payment_row checks one entry against the profile and the database and leaves its reference or
 * terminal payment in the shared notes. allocate_payments then splits the checked rows over the
 * amount due, check_terminal_amounts holds the split against the notes, and sale_payment_rows
 * joins both into rows for the invoice. claim_terminal_payments comes last and writes the
 * invoice's id on the terminal payments. The later calls read what payment_row noted, so the order
 * is fixed and the notes are reset before a new sale.
 */
#include "pos-core/src/service/sale_payments.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/service/invoice_payload.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using testing::at;
using testing::dec;
using Text = std::optional<std::string>;

// A JOD profile at three places paying by Cash, Card and Wallet, and the
// terminal payments of one till in a database file.
class SalePayments : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pairs of mode name and type. Card and Wallet have types other than Cash, so their rows come
    // back with is_cash false and may not give change.
    bootstrap.payment_methods = {{"Cash", "Cash"}, {"Card", "Bank"}, {"Wallet", "Phone"}};
    // Amounts are minor units at the given precision: 100000 at three places is 100.000.
    add_terminal_payment("tp-ok", "Card", "JOD", 3, 100000, "approved");
    add_terminal_payment("tp-120", "Card", "JOD", 3, 120000, "approved");
    add_terminal_payment("tp-declined", "Card", "JOD", 3, 100000, "declined");
    // 10000 at two places is 100.00, the same figure as tp-ok, so the currency is what sets this
    // payment apart from a JOD sale of 100.
    add_terminal_payment("tp-usd", "Card", "USD", 2, 10000, "approved");
    add_terminal_payment("tp-used", "Card", "JOD", 3, 100000, "approved");
    db.execute("UPDATE terminal_payment SET used_by_invoice = 'inv-0' WHERE id = 'tp-used'");
  }

  // The rows share the reference AUTH-7 and the card digits 4242, which the tests later look for
  // on the payment row built from them.
  void add_terminal_payment(const std::string& id, const std::string& mode, const std::string& currency,
                            std::int64_t precision, std::int64_t amount_minor, const std::string& state) {
    db.execute(
        "INSERT INTO terminal_payment (id, terminal, provider, mode_of_payment, currency, precision, amount_minor, "
        "bill_reference, state, reference, card_last4, started_at, updated_at) "
        "VALUES (?1, 'T-1', 'geidea', ?2, ?3, ?4, ?5, 'bill-1', ?6, 'AUTH-7', '4242', 's', 'u')",
        id, mode, currency, precision, amount_minor, state);
  }

  // The 3 is the number of decimals an amount may have. The call adds to notes, so calling it for
  // several inputs builds up the notes of one sale.
  Result<PaymentRow> row(const PaymentInput& input) { return payment_row(db, input, bootstrap, 3, notes); }

  testing::TempDir dir;
  // Declared after dir because its initializer uses dir; members are destroyed in reverse, so the
  // connection goes before the directory object does.
  Connection db = testing::open_core_database(dir / "core.db", at(8, 0));
  Bootstrap bootstrap = read_bootstrap_text(testing::profile_text()).value();
  SalePaymentNotes notes;
};

TEST_F(SalePayments, EachRowIsCheckedAgainstTheProfileAndItsTerminalPayment) {
  const std::string reference_140(140, 'r');
  std::string accented_140;
  // The two bytes are one UTF-8 character, so this text is 140 characters but 280 bytes and passes
  // only if the limit counts characters.
  for (int i = 0; i < 140; ++i) accented_140 += "\xC3\xA9";
  struct Case {
    std::string name;
    PaymentInput input;
    std::string error;  // empty: accepted
  };
  // The input fields are mode, amount, terminal payment id and reference, in that order; those
  // left off keep their defaults. Each refused case departs from an acceptable row in one respect,
  // so the message shows which check answered.
  const Case cases[] = {
      {"trimmed mode", {" Cash ", "20"}, ""},
      {"mode is case-sensitive", {"cash", "20"}, "Mode of payment \"cash\" is not allowed on this POS Profile"},
      {"unknown mode", {"Cheque", "20"}, "Mode of payment \"Cheque\" is not allowed on this POS Profile"},
      {"bad amount", {"Cash", "abc"}, "Cash: invalid number \"abc\""},
      {"too many decimals", {"Cash", "1.2345"}, "Cash: more than 3 decimals"},
      {"blank terminal id is none", {"Card", "5", "  "}, ""},
      {"bad terminal id", {"Card", "100", "tp ok!"}, "Invalid terminal payment id"},
      {"missing terminal payment", {"Card", "100", "tp-404"}, "The terminal payment of this sale was not found"},
      {"declined", {"Card", "100", "tp-declined"}, "The terminal payment is declined, not approved"},
      {"already used", {"Card", "100", "tp-used"}, "This terminal payment was already used on another sale"},
      {"other mode", {"Wallet", "100", "tp-ok"}, "The terminal payment was collected as Card, not Wallet"},
      {"other amount", {"Card", "99", "tp-ok"}, "The terminal collected JOD 100.000, not JOD 99.000"},
      {"other currency", {"Card", "100", "tp-usd"}, "The terminal collected USD 100.00, not JOD 100.000"},
      {"terminal and reference", {"Card", "100", "tp-ok", "R-1"}, "Card: a terminal payment carries its own reference"},
      {"140 characters", {"Wallet", "1", std::nullopt, reference_140}, ""},
      {"140 accented characters", {"Wallet", "1", std::nullopt, accented_140}, ""},
      {"141 characters",
       {"Wallet", "1", std::nullopt, reference_140 + "r"},
       "Wallet: the reference is longer than 140 characters"},
      {"C0 control", {"Wallet", "1", std::nullopt, "a\x01z"}, "Wallet: the reference contains invalid characters"},
      {"C1 control", {"Wallet", "1", std::nullopt, "a\xC2\x85z"}, "Wallet: the reference contains invalid characters"},
      {"not UTF-8", {"Wallet", "1", std::nullopt, "a\xFFz"}, "Wallet: the reference contains invalid characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case as its own sale, so that what an earlier accepted row noted can't affect
    // this one.
    notes = {};
    const auto result = row(c.input);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error().message;
    } else {
      EXPECT_EQ(result, std::unexpected(CoreError::validation(c.error)));
    }
  }
  // A failed row takes nothing: the terminal payment stays unclaimed.
  EXPECT_EQ(std::get<0>(
                *db.query_row<std::int64_t>("SELECT COUNT(*) FROM terminal_payment WHERE used_by_invoice IS NOT NULL")),
            1);

  notes = {};
  // Mode, terminal id and reference are all trimmed. The two rows share one set of notes, where
  // the typed reference is filed under Cash and the terminal payment under Card; Card gets no
  // entry among the references.
  EXPECT_EQ(row({" Cash ", "20.5", std::nullopt, "  R-1 "}),
            (Result<PaymentRow>(PaymentRow{"Cash", dec("20.5"), true})));
  EXPECT_EQ(row({"Card", "100", " tp-ok "}), (Result<PaymentRow>(PaymentRow{"Card", dec("100"), false})));
  EXPECT_EQ(notes.references, (std::map<std::string, std::string, std::less<>>{{"Cash", "R-1"}}));
  ASSERT_EQ(notes.terminal_payments.size(), 1u);
  EXPECT_EQ(notes.terminal_payments.at("Card").id, "tp-ok");
}

TEST_F(SalePayments, CashBesideAFullCardPaymentIsStoredButNotSent) {
  std::vector<PaymentEntry> entries;
  for (const PaymentInput& input :
       {PaymentInput{"Cash", "20", std::nullopt, "drawer 2"}, PaymentInput{"Card", "100", "tp-ok"}}) {
    const auto checked = row(input);
    ASSERT_TRUE(checked) << checked.error().message;
    entries.push_back({checked->mode_of_payment, checked->amount, checked->is_cash});
  }
  // 120 is tendered for 100 due. Card can't give change, so it covers the whole 100 although Cash
  // was entered first; Cash covers 0 and its 20 comes back as change.
  const auto plan = allocate_payments(dec("100"), entries, currency_rules(bootstrap));
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->change, dec("20"));
  ASSERT_TRUE(check_terminal_amounts(*plan, notes));

  const std::vector<NewInvoicePayment> rows = sale_payment_rows(*plan, bootstrap, notes);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].mode_of_payment, "Cash");
  EXPECT_EQ(rows[0].payment_type, "Cash");
  EXPECT_EQ(rows[0].amount, dec("0"));
  EXPECT_EQ(rows[0].tendered, dec("20"));
  EXPECT_EQ(rows[0].reference, Text("drawer 2"));
  EXPECT_EQ(rows[0].terminal_payment_id, std::nullopt);
  EXPECT_EQ(rows[1].mode_of_payment, "Card");
  EXPECT_EQ(rows[1].payment_type, "Bank");
  EXPECT_EQ(rows[1].amount, dec("100"));
  // The card row's reference and digits come from the stored terminal payment, since the input
  // held only its id.
  EXPECT_EQ(rows[1].reference, Text("AUTH-7"));
  EXPECT_EQ(rows[1].card_last4, Text("4242"));
  EXPECT_EQ(rows[1].terminal_payment_id, Text("tp-ok"));
  NewSalesInvoice sale = testing::plain_sale("inv-1", "T1-000001");
  sale.payments = rows;
  // The cash row covers nothing and is left out of the payload, while the stored rows keep it with
  // its 20 tendered.
  EXPECT_EQ(canonical_json(*parse_json(invoice_payload_json(sale, std::nullopt, std::nullopt))->find("payments")),
            R"([{"amount":"100.000","mode_of_payment":"Card","reference_no":"AUTH-7"}])");

  ASSERT_TRUE(claim_terminal_payments(db, notes, "inv-1", at(12, 0)));
  // The same notes are used again, so the refusal has to come from the claim already in the
  // database and not from anything noted earlier.
  EXPECT_EQ(claim_terminal_payments(db, notes, "inv-2", at(12, 1)),
            std::unexpected(CoreError::validation("This terminal payment was already used on another sale")));
  // A later sale that names it again.
  notes = {};
  EXPECT_EQ(row({"Card", "100", "tp-ok"}),
            std::unexpected(CoreError::validation("This terminal payment was already used on another sale")));
  EXPECT_EQ((db.query_row<Text>("SELECT used_by_invoice FROM terminal_payment WHERE id = 'tp-ok'")),
            std::make_tuple(Text("inv-1")));
}

TEST_F(SalePayments, RowsTheAllocationRefuses) {
  struct Case {
    std::string name;
    std::vector<PaymentInput> inputs;
    std::string error;
  };
  // Each row passes payment_row by itself; the fault shows only when the rows are seen together
  // against 100 due. The last case has a Cash row of zero, which still counts as an entry of that
  // mode.
  const Case cases[] = {
      {"card over the amount due", {{"Card", "120"}}, "Change can only be given when paying with cash"},
      {"terminal card over the amount due",
       {{"Card", "120", "tp-120"}},
       "Change can only be given when paying with cash"},
      {"same mode twice, one zero", {{"Cash", "0"}, {"Card", "100"}, {"Cash", "100"}}, "Cash entered twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notes = {};
    std::vector<PaymentEntry> entries;
    for (const PaymentInput& input : c.inputs) {
      const auto checked = row(input);
      ASSERT_TRUE(checked) << checked.error().message;
      entries.push_back({checked->mode_of_payment, checked->amount, checked->is_cash});
    }
    EXPECT_EQ(allocate_payments(dec("100"), entries, currency_rules(bootstrap)).error(),
              CoreError::validation(c.error));
  }

  // A terminal payment pays exactly its amount.
  notes = {};
  ASSERT_TRUE(row({"Card", "120", "tp-120"}));
  // Built by hand because allocate_payments refuses change on a card. It applies 100 of the 120
  // that tp-120 collected, which gets the plan as far as check_terminal_amounts.
  const PaymentPlan partly = {.payments = {{"Card", dec("100"), dec("120")}}, .change = dec("20")};
  EXPECT_EQ(check_terminal_amounts(partly, notes),
            std::unexpected(CoreError::validation("Card is more than the amount due; start a new terminal payment")));
}

}  // namespace
}  // namespace pos
