/*
 * Checks the settled part of a bill and the cap on its account credit on worked figures, then the
 * whole cancel quote against a scripted HTTPS server. The fixture writes one synced sale into the
 * till's database and links the till to that server, so a quote combines local rows with the
 * server's answer. Each online quote needs its answer scripted first, and the till's online flag
 * decides whether that answer counts. Quotes are compared as complete JSON text, so the order of
 * keys and the number of decimals are checked as well.
 */
#include "restaurant-core/src/service/credit/credit_cancel_quote.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/service/returns.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/credit_till.hpp"

namespace restaurant {
namespace {

pos::Decimal dec(std::string_view text) { return pos::Decimal::parse(text).value(); }

// The settled part is the smaller of total and open, less the outstanding floored at zero. In the
// first row that is 80 - 50 = 30; the account then takes the 50 still owed, and the other 50 is
// refunded.
TEST(CreditCancelQuoteTest, TheSettledPartAndHowRefundingItWouldSplit) {
  struct Case {
    // Listed in the order settled_part takes them. paid is what was paid at the sale and cash what
    // a till has taken in cash since; together they limit a cash refund.
    std::string outstanding, total, open, paid, cash;
    // Empty when nothing was settled, as in the row where 80 is outstanding of 80 on account.
    std::optional<CancelSettledPart> part;
  };
  const std::vector<Case> cases{
      // 100 of which 80 on account; 30 paid in cash at a till since; 50 still open.
      {"50", "100", "80", "20", "30", CancelSettledPart{dec("30"), {dec("50"), dec("50"), true}}},
      {"50", "100", "80", "0", "0", CancelSettledPart{dec("30"), {dec("50"), dec("50"), false}}},  // by transfer only
      {"90", "100", "80", "20", "0", std::nullopt},  // more open than on account: nothing settled
      {"80", "100", "80", "20", "0", std::nullopt},
      {"-5", "100", "80", "20", "0", CancelSettledPart{dec("80"), {dec("0"), dec("100"), false}}},
      {"0", "40", "80", "0", "40", CancelSettledPart{dec("40"), {dec("0"), dec("40"), true}}},  // a part returned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settled_part(dec(c.outstanding), dec(c.total), dec(c.open), dec(c.paid), dec(c.cash)).value(), c.part)
        << c.outstanding << " " << c.total;
  }
}

// The account has 10000 - 4000 = 6000 open for a return of 8000, so the server's 5000 is the
// smallest limit and becomes the cap. The steps below change one pending record in turn, so each
// check builds on the values set before it.
TEST(CreditCancelQuoteTest, TheAccountPartOfAReturnIsCappedByWhatTheServerStillHasOpen) {
  pos::PendingAccountReturns pending{.on_account = true, .house = 10000, .returned = 4000, .total = 8000};
  EXPECT_EQ(pos::capped_account_credit(pending, 5000), 5000);
  pending.pending = 3000;  // a return of this till the server has not seen yet
  // The waiting return will use up 3000 of the 5000 the server reports, which leaves 5000 - 3000 =
  // 2000.
  EXPECT_EQ(pos::capped_account_credit(pending, 5000), 2000);
  EXPECT_EQ(pos::capped_account_credit(pending, -100), 0);
  pending.pending = 0;
  // With ample outstanding the account's own 6000 is the limit again, below the return's 8000.
  EXPECT_EQ(pos::capped_account_credit(pending, 90000), 6000);
  pending.returned = 12000;
  // More returned than was put on account gives zero, not 10000 - 12000 = -2000.
  EXPECT_EQ(pos::capped_account_credit(pending, 90000), 0);
}

// A sale of 100.000 at precision 3 (SINV-1), 80.000 of it on Rana's account
// and 20.000 paid in cash, and a back office on 127.0.0.1 answering what is
// still outstanding on it.
class CreditCancelQuoteOnlineTest : public ::testing::Test {
 protected:
  CreditCancelQuoteOnlineTest() {
    std::string profile = testing::credit_profile_json(testing::kAllCreditFeatures, testing::kAllCreditSwitches);
    // The 22 is the length of the searched text, which has to match the profile character for
    // character: if it is not found, replace throws std::out_of_range.
    profile.replace(profile.find(R"("currency_precision":2)"), 22, R"("currency_precision":3)");
    // Inserts before the last character, which has to be the object's closing brace; the leading
    // comma joins the new key to the ones already there.
    profile.insert(profile.size() - 1, R"(,"payment_methods":[{"mode_of_payment":"Cash","type":"Cash"}])");
    till.add({"c-1", "CUST-1", "Rana"});
    till.disk.on_database([&](pos::Connection& db) {
      testing::cache_outlet_profile(db, profile);
      // Amounts are minor units at precision 3: 100000 is 100.000, split into 80000 on account and
      // 20000 paid. The erp_name SINV-1 is the key the quote is asked for, and the offline number
      // is what it reports as the bill's number.
      db.execute(
          "INSERT INTO sales_invoice (local_id, erp_name, offline_number, is_return, pos_profile, company, "
          "customer_local_id, customer_name, posting_date, posting_time, currency, currency_precision, total_qty, "
          "total_minor, net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, "
          "rounded_total_minor, paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, "
          "created_at, updated_at, on_account_minor) VALUES ('ab12', 'SINV-1', 'T1-000042', 0, 'Main Street POS', "
          "'Tovira Foods', 'c-1', 'Rana', '2024-03-07', '08:40:00', 'SAR', 3, '4', 100000, 100000, 0, 100000, 0, "
          "100000, 20000, 0, '[]', 'sami', 'synced', '2024-03-07T08:40:00.000Z', 'u', 80000)");
      // The line agrees with the invoice: 4 at 25000 makes 100000, with no tax.
      db.execute(
          "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, qty, uom, "
          "conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, "
          "net_amount_minor, tax_amount_minor, tax_rate) VALUES ('ab12', 1, 'TEA', 'Tea', '4', 'Nos', '1', 25000, "
          "'0', 25000, 100000, 100000, 0, '0')");
      // The one payment, which the quote shows as paidAtSale and whose mode it names as
      // refundMode.
      db.execute(
          "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, amount_minor, "
          "tendered_minor) VALUES ('ab12', 1, 'Cash', 'Cash', 20000, 20000)");
    });
    // The device's own site, as registered.
    till.disk.on_database([&](pos::Connection& db) {
      // The address is known only once the test server runs. The device row, the stored secret and
      // the client below all use this same base_url.
      db.execute("UPDATE device_profile SET server_url = ?1 WHERE id = 1", site.base_url());
    });
    EXPECT_TRUE(till.app().config().secret_store->set_secret(site.base_url(), "till-key:till-secret"));
    // The server's certificate is made for this test, so the client gets it as its CA file in
    // order to verify the connection.
    const pos::ErpConnector connector(pos::MethodPrefixes{}, pos::TlsConfig{.ca_file = certificate.cert_file});
    auto client = connector.connect(site.base_url(), "till-key", "till-secret");
    EXPECT_TRUE(client);
    till.app().set_erp_link(std::move(*client));
    // Quotes start out online; the end of the test below turns this off to get the offline one.
    till.app().set_server_online(true);
  }

  // The message is raw JSON placed inside the envelope, not a quoted string, so passing null gives
  // a null message. Doubled braces are literal ones in a format string.
  void outstanding_answers(std::string_view message) {
    site.on("/api/method/tovira_pos_api.api.credit.get_invoice_outstanding",
            pos::testing::ScriptedReply::json(200, fmt::format(R"({{"message":{}}})", message)));
  }

  // Gives the quote as JSON or, when it fails, the error's message, so both outcomes can be
  // compared as plain text.
  std::string quote() {
    const auto quoted = quote_credit_cancel(till.service(), "SINV-1");
    return quoted ? pos::write_json(*quoted) : quoted.error().message;
  }

  // Members are built in the order declared: the certificate is written into this directory, and
  // both the till and the server then use the certificate. Moving one of them up would read a
  // member that does not exist yet.
  pos::testing::TempDir keys;
  pos::testing::TestCertificate certificate = pos::testing::TestCertificate::make(keys.path(), "site");
  testing::CreditTill till{SetupLinks{.gateway = std::nullopt,
                                      .server_directory_url = std::nullopt,
                                      .server_tls = pos::TlsConfig{.ca_file = certificate.cert_file}}};
  pos::testing::TestHttpsServer site{certificate};
};

TEST_F(CreditCancelQuoteOnlineTest, TheSettledPartAsTheBackOfficeReportsIt) {
  // 50 outstanding of 80 on account means 30 was settled since the sale. Refunding that leaves 50
  // for the account and 50 to pay out, which the 20 paid at the sale and the 30 in till cash just
  // cover.
  outstanding_answers(R"({"outstanding":50,"settlements":[{"mode_type":"Cash","from_till":true,"allocated":30}]})");
  EXPECT_EQ(quote(),
            R"({"billKey":"SINV-1","number":"T1-000042","total":"100.000","offline":false,)"
            R"("creditToAccount":"80.000","refund":"20.000","refundMode":"Cash","paidAtSale":"20.000",)"
            R"("settled":"30.000","settledRefund":{"creditToAccount":"50.000","refund":"50.000","cashAllowed":true}})");
  // Without this flag the checks inside the loop would pass when no such request was ever sent.
  bool asked = false;
  for (const auto& request : site.requests()) {
    if (request.path.ends_with("credit.get_invoice_outstanding")) {
      asked = true;
      EXPECT_EQ(request.header("authorization"), "token till-key:till-secret");
      EXPECT_EQ(request.header("user-agent"), "tovira-restaurant/0.11.2");
      const std::string device = till.scalar<std::string>("SELECT device_id FROM device_profile");
      // The device id is read from the database, not fixed here. The body is compared as text, so
      // its keys must keep this order.
      EXPECT_EQ(request.body, R"({"device_id":")" + device + R"(","invoice":"SINV-1"})");
    }
  }
  EXPECT_TRUE(asked);

  // An answer without the outstanding says nothing of what was settled.
  outstanding_answers(R"({"settlements":[]})");
  EXPECT_EQ(quote(), R"({"billKey":"SINV-1","number":"T1-000042","total":"100.000","offline":false,)"
                     R"("creditToAccount":"80.000","refund":"20.000","refundMode":"Cash","paidAtSale":"20.000",)"
                     R"("settled":null,"settledRefund":null})");
  // A null message means the server does not know the invoice: the quote fails instead of falling
  // back to local figures.
  outstanding_answers("null");
  EXPECT_EQ(quote(), "Invoice SINV-1 not found on server");

  // The scripted answer is still the null one, so getting a quote at all shows that it plays no
  // part offline. The account takes the full 100.000, beyond the 80.000 put on it, while
  // paidAtSale still comes from the till's own rows.
  till.app().set_server_online(false);
  EXPECT_EQ(quote(), R"({"billKey":"SINV-1","number":"T1-000042","total":"100.000","offline":true,)"
                     R"("creditToAccount":"100.000","refund":"0.000","refundMode":null,"paidAtSale":"20.000",)"
                     R"("settled":null,"settledRefund":null})");
}

}  // namespace
}  // namespace restaurant
