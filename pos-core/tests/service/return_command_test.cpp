/*
 * Tests the whole command for giving goods back, from the locked till and the manager's approval
 * to the stored return, the refund, the cash drawer and the sync queue. The fixture leaves a
 * signed-in cashier with an open shift and one cash sale of two teas. A test usually grants an
 * approval for a named invoice, sends a return of one tea, then checks both the answer and the
 * database. Returns against an invoice known just to the back office go through a local HTTPS
 * server with scripted replies.
 */
#include "pos-core/src/service/return_command.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/repo/settings.hpp"
#include "pos-core/src/service/sale_save.hpp"
#include "pos-core/src/session/approvals.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/private_cupsd.hpp"
#include "pos-core/tests/support/sale_till.hpp"
#include "pos-core/tests/support/session_till.hpp"
#include "pos-core/tests/support/table_dump.hpp"

namespace pos::testing {
namespace {

// VAT 16% on top, and returns need a manager's approval.
constexpr std::string_view kReturnsApproved =
    R"("taxes":[{"charge_type":"On Net Total","account_head":"VAT - TF","description":"VAT 16%","rate":16}],)"
    R"("approvals":{"required":["return"],"approver_roles":["Tovira POS Manager"]})";

// SINV-7, known only to the back office: two teas sold to Acme for cash.
constexpr std::string_view kServerSale =
    R"({"message":{"name":"SINV-7","customer":"ACME","posting_date":"2026-12-20","currency":"JOD",)"
    R"("grand_total":"29","items":[{"idx":1,"item_code":"TEA","item_name":"Tea","qty":"2","uom":"Nos",)"
    R"("rate":"12.5","amount":"25","returned_qty":"0"}],"payments":[{"mode_of_payment":"Cash","amount":"29"}]}})";

// amal signs in with PIN 1234 and has the open shift, and has sold two teas
// for cash; the manager mona may approve returns.
class ReturnCommandTest : public ::testing::Test {
 protected:
  // The users, profile and shift are written before the till opens; the sale comes last because it
  // needs the open app and a signed-in session. Expectations are used because the ASSERT macros
  // return from the function, which a constructor does not allow.
  ReturnCommandTest() {
    Connection db = till.look();
    seed_sale_till(db);
    till.add_cashier("amal", "Amal Haddad", true, kPin1234Hash);
    till.add_cashier("mona", "Mona Saleh", true, std::nullopt, R"(["Tovira POS Manager"])");
    const Bootstrap bootstrap = cache_sale_profile(db, {.taxes = kReturnsApproved}, at(8, 30));
    open_sale_shift(db, bootstrap, "amal", dec("50"), at(8, 40));
    till.open();
    const auto unlocked = till.session->unlock(*till.app, "amal", "1234");
    EXPECT_TRUE(unlocked) << unlocked.error().message;

    SaleToSave sale;
    CartLineInput tea;
    tea.item_code = "TEA";
    tea.qty = "2";
    sale.input.cart.lines = {tea};
    // Two teas at 12.50 are 25.00, and 16% on top adds 4.00, so 29 pays the bill exactly.
    sale.input.payments = {{.mode_of_payment = "Cash", .amount = "29"}};
    const auto saved = save_sale(*till.app, *till.session, sale);
    EXPECT_TRUE(saved) << saved.error().message;
    sale_id = saved->local_id;
  }

  // Links the till to `server`, which answers with the back office's SINV-7.
  void link_to_server_selling_sinv7(const TestCertificate& certificate, TestHttpsServer& server) {
    server.on(method_path("returns.get_invoice_for_return"), ScriptedReply::json(200, std::string(kServerSale)));
    // The connector takes the test's own certificate as its authority, since no public one has
    // signed it.
    const ErpConnector connector(MethodPrefixes{.default_prefix = "tovira_pos_api.api.", .further = {}},
                                 TlsConfig{.ca_file = certificate.cert_file});
    till.app->set_erp_link(connector.connect(server.base_url(), "k3y", "s3cret").value());
  }

  // Grants directly in mona's name, at the till's own clock, and returns a copy of the approval so
  // that a test can send it along and later ask whether it was used up. The subject has to be
  // "invoice " followed by the name the command settles on.
  Approval granted(std::string subject) const {
    const Instant now = till.clock->now();
    Approval approval{ApprovalAction::return_, std::move(subject), "mona", format_utc_millis(now)};
    till.app->granted_approvals().grant(approval, now);
    return approval;
  }
  bool still_granted(const Approval& approval) const {
    // A used approval is no longer outstanding, so a non-empty answer means the grant is still
    // there.
    return !outstanding_approvals(*till.app, std::span(&approval, 1)).empty();
  }

  static ReturnRequest one_tea(std::optional<std::string> local_id, std::optional<std::string> server_name = {}) {
    ReturnRequest request;
    request.local_id = std::move(local_id);
    request.server_name = std::move(server_name);
    request.lines = {{.line_no = 1, .qty = "1"}};
    request.refund_mode = "Cash";
    return request;
  }
  // Takes the request by value and moves it on, so a test can send its own copy again.
  Result<InvoiceView> give_back(ReturnRequest request, std::optional<Approval> approval) const {
    return create_return(*till.app, *till.session, std::move(request), std::move(approval), false);
  }

  std::string dump() const {
    Connection db = till.look();
    return dump_tables(db);
  }
  template <class T>
  T scalar(std::string_view sql) const {
    // The temporary connection lives to the end of the statement, long enough to read the value.
    // The query must give a row.
    return std::get<0>(*till.look().query_row<T>(sql));
  }

  SessionTill till;
  std::string sale_id;
};

TEST_F(ReturnCommandTest, NamesThatDoNotBelongTogetherAreRefusedBeforeTheApproval) {
  // The fixture's sale is the one row in the table, so no WHERE is needed.
  till.look().execute("UPDATE sales_invoice SET erp_name = 'SINV-1'");
  struct Case {
    ReturnRequest request;
    std::string subject;
    CoreError error;
  };
  const CoreError mismatch = CoreError::validation(std::string(kReturnNameMismatch));
  // The first request pairs the sale, now SINV-1, with SINV-2. The next two use ids that are not
  // on this till: one differs from its name even after trimming, the other holds characters an id
  // may not have. In the last, both sides trim to SINV-9, so the request gets as far as looking
  // for the sale.
  const std::vector<Case> cases = {
      {one_tea(sale_id, "SINV-2"), "invoice " + sale_id, mismatch},
      // Not this till's sale: the id must be the name itself.
      {one_tea("SINV-8", " SINV-9 "), "invoice SINV-8", mismatch},
      {one_tea("inv 1;", "SINV-1"), "invoice inv 1;", CoreError::validation("Invalid invoice id")},
      // The name check passes; the sale is not on this till, so nothing is
      // recorded and the approval stays granted.
      {one_tea(" SINV-9", "SINV-9 "), "invoice SINV-9", CoreError::not_found("Invoice not found")},
  };
  {
    // A locked till is refused first.
    till.session->lock(*till.app);
    // Granted although the till is locked, so the refusal cannot come from a missing approval.
    const Approval approval = granted("invoice " + sale_id);
    const auto answer = give_back(one_tea(sale_id), approval);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), CoreError::locked(std::string(kTillLocked)));
    EXPECT_TRUE(still_granted(approval));
    // The table below needs a signed-in cashier, or its requests would stop at the lock.
    ASSERT_TRUE(till.session->unlock(*till.app, "amal", "1234"));
  }
  // Taken after the unlock, so that whatever signing in wrote is already part of it.
  const std::string before = dump();
  for (const Case& c : cases) {
    const Approval approval = granted(c.subject);
    const auto answer = give_back(c.request, approval);
    ASSERT_FALSE(answer) << c.subject;
    EXPECT_EQ(answer.error(), c.error) << c.subject;
    // A refused request must not use up the manager's approval; the cashier can correct the names
    // and send it again.
    EXPECT_TRUE(still_granted(approval)) << c.subject;
    EXPECT_EQ(dump(), before) << c.subject;
  }
}

TEST_F(ReturnCommandTest, WithoutTheApprovalTheErrorNamesTheInvoice) {
  // An approval for another invoice does not count for this one.
  const Approval other = granted("invoice someone-else");
  const auto answer = give_back(one_tea(" " + sale_id + " "), other);
  ASSERT_FALSE(answer);
  // The id is sent with spaces around it and the error names it without, so the manager approves
  // the same subject the next try will look for.
  EXPECT_EQ(answer.error(), approval_required_error(ApprovalAction::return_, "invoice " + sale_id));
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 0);
}

TEST_F(ReturnCommandTest, ALocalCashReturnIsRecordedCountedAndOpensTheDrawer) {
  // Stands in for the network printer that opens the drawer, and keeps the bytes it is sent.
  const TcpSink drawer;
  {
    Connection db = till.look();
    ASSERT_TRUE(put_setting(db, "app_settings", network_drawer(drawer.port()), at(8, 50)));
  }
  // Read beforehand because the fixture's sale may already be waiting; the return must add exactly
  // one.
  const std::size_t pending = till.app->current_sync_status().pending;
  const Approval approval = granted("invoice " + sale_id);

  const auto answer = give_back(one_tea(sale_id), approval);
  ASSERT_TRUE(answer) << answer.error().message;
  const InvoiceSummary& summary = answer->summary;
  EXPECT_TRUE(summary.is_return);
  EXPECT_EQ(answer->cashier, "amal");
  EXPECT_EQ(scalar<std::string>("SELECT return_against_local_id FROM sales_invoice WHERE is_return = 1"), sale_id);
  ASSERT_EQ(answer->payments.size(), 1U);
  // One tea is 12.50 plus 2.00 tax. The refund is stored as a negative payment.
  EXPECT_EQ(answer->payments[0].mode_of_payment + " " + answer->payments[0].amount, "Cash -14.50");
  EXPECT_EQ(till.app->current_sync_status().pending, pending + 1);
  // The approval is good for one return: it is gone afterwards, and the audit trail holds one
  // record of its use.
  EXPECT_FALSE(still_granted(approval));
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_event WHERE event_type = 'approval_used'"), 1);
  // The length is given because the third byte is zero; without it the string would end after two
  // bytes.
  EXPECT_EQ(drawer.receive(), std::string("\x1B\x70\x00\x19\xFA", 5));
  // Looked up by the return's own id, which ties the drawer record to this return and not to the
  // sale.
  EXPECT_EQ(scalar<std::string>(fmt::format("SELECT event_type || '|' || json_extract(detail_json, '$.reason') || "
                                            "'|' || actor FROM audit_event WHERE entity_type = 'Cash Drawer' AND "
                                            "entity_id = '{}'",
                                            summary.local_id)),
            "drawer_opened|return|amal");

  // A drawer that cannot be reached leaves the return recorded.
  std::uint16_t closed_port = 0;
  {
    // Opened just to learn a port number. It is closed at the end of the block, so nothing listens
    // there when the return is made.
    const TcpSink gone;
    closed_port = gone.port();
  }
  {
    Connection db = till.look();
    ASSERT_TRUE(put_setting(db, "app_settings", network_drawer(closed_port), at(8, 55)));
  }
  // This gives back the second tea, under a new approval because the first one is used up.
  const auto second = give_back(one_tea(sale_id), granted("invoice " + sale_id));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 2);
}

// The tea sale as SINV-9, 29.000 of it on the account, and one tea given back
// with 1.000 of it credited to the account: whether the server has seen that
// return depends on its state and on how it names the sale.
TEST_F(ReturnCommandTest, ReturnsOnAccountTheServerHasNotSeenCountAgainstWhatItSaysIsOwed) {
  // The account amounts are in minor units, here with three decimals, so 29000 stands for 29.000.
  till.look().execute("UPDATE sales_invoice SET erp_name = 'SINV-9', on_account_minor = 29000 WHERE local_id = ?1",
                      sale_id);
  ASSERT_TRUE(give_back(one_tea(sale_id), granted("invoice " + sale_id)));
  // Rewrites the one stored return for a state and a link, then asks what is still pending. The
  // three links are cleared and one is set again in the same UPDATE; SQLite keeps the rightmost
  // assignment to a column, so `link` must stay last in the list.
  const auto unseen = [&](std::string_view state, std::string_view link) {
    Connection db = till.look();
    db.execute(fmt::format("UPDATE sales_invoice SET on_account_minor = 1000, sync_state = ?1, "
                           "return_against_local_id = NULL, return_against_branch_id = NULL, "
                           "return_against_erp = NULL, {} WHERE is_return = 1",
                           link),
               state);
    const auto pending = pending_account_returns(db, one_tea(sale_id), std::nullopt);
    EXPECT_TRUE(pending) << pending.error().message;
    // -1 matches none of the expected amounts, so a failed query also fails its case.
    return pending ? pending->pending : -1;
  };
  // A return the server has not taken yet counts with its 1.000, however it names the sale: by
  // local id, by branch id or by server name. A synced or refused one counts nothing, nor does a
  // return against another invoice.
  const struct {
    std::string_view state;
    std::string link;
    std::int64_t pending;
  } cases[] = {
      {"queued", fmt::format("return_against_local_id = '{}'", sale_id), 1000},
      {"error", fmt::format("return_against_branch_id = '{}'", sale_id), 1000},
      {"at_hub", "return_against_erp = 'SINV-9'", 1000},
      {"synced", fmt::format("return_against_local_id = '{}'", sale_id), 0},
      {"refused", "return_against_erp = 'SINV-9'", 0},
      {"queued", "return_against_erp = 'SINV-8'", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(unseen(c.state, c.link), c.pending) << c.state << " " << c.link;
}

// SINV-7 as the back office gave it says nothing of an account: a return
// on account is refused where the outlet has House Accounts, and an
// ordinary return elsewhere.
TEST_F(ReturnCommandTest, AServerInvoiceNotKnownToBeOnAccountIsNotReturnedOnAccount) {
  TestCertificate certificate = TestCertificate::make(till.dir.path());
  TestHttpsServer server{certificate};
  link_to_server_selling_sinv7(certificate, server);
  ReturnRequest request = one_tea(std::nullopt, "SINV-7");
  request.from_server = true;
  // The ordinary return goes through, so the refusal that follows is about the account and not
  // about the invoice or the approval.
  ASSERT_TRUE(give_back(request, granted("invoice SINV-7")));

  const auto unknown = return_on_account(*till.app, *till.session, request, granted("invoice SINV-7"), dec("29"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "This invoice cannot be returned here: the server did not say whether it was sold on account. Update the "
            "server first");
  // Still the one ordinary return, so the refused request stored nothing.
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM sales_invoice WHERE return_against_erp = 'SINV-7'"), 1);
  {
    Connection db = till.look();
    // Caches the profile again without House Accounts while the app is running; the call below
    // then gets a different answer for the same request.
    cache_sale_profile(db, {.house_account = false, .taxes = kReturnsApproved}, at(8, 30));
  }
  const auto plain = return_on_account(*till.app, *till.session, request, granted("invoice SINV-7"), dec("29"));
  EXPECT_TRUE(plain) << plain.error().message;
  // The ordinary return from the start and this one.
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM sales_invoice WHERE return_against_erp = 'SINV-7'"), 2);
}

TEST_F(ReturnCommandTest, AReturnAgainstTheServersInvoiceFetchesItThenUsesTheCopyWhenOffline) {
  TestCertificate certificate = TestCertificate::make(till.dir.path());
  TestHttpsServer server{certificate};
  link_to_server_selling_sinv7(certificate, server);

  ReturnRequest request = one_tea(std::nullopt, "SINV-7");
  request.from_server = true;
  const auto fetched = give_back(request, granted("invoice SINV-7"));
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(fetched->summary.return_against, "SINV-7");
  // The fetched invoice is kept in the app, and the offline return below depends on it.
  EXPECT_TRUE(till.app->return_invoices().find("SINV-7"));

  // The back office is gone: the copy fetched above is returned against.
  till.app->set_server_online(false);
  // Needs its own approval, as the first was spent on the return made online.
  const auto offline = give_back(request, granted("invoice SINV-7"));
  ASSERT_TRUE(offline) << offline.error().message;
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM sales_invoice WHERE return_against_erp = 'SINV-7'"), 2);

  // Told the invoice does not exist, a return against it fails.
  till.app->set_server_online(true);
  // Replaces the earlier reply for the same path. A null message is the back office saying that it
  // has no such invoice.
  server.on(method_path("returns.get_invoice_for_return"), ScriptedReply::json(200, R"({"message":null})"));
  // Once online again, the server's answer counts, even though the invoice was fetched and
  // returned against before.
  const auto missing = give_back(request, granted("invoice SINV-7"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Invoice SINV-7 not found on server");

  // A return of this till's sale goes on without the back office's copy.
  till.look().execute("UPDATE sales_invoice SET erp_name = 'SINV-1' WHERE local_id = ?1", sale_id);
  // The server still answers with null, yet the sale is stored here and that is enough. The
  // approval goes by the local id even though the request gives the server's name too.
  const auto local = give_back(one_tea(sale_id, "SINV-1"), granted("invoice " + sale_id));
  ASSERT_TRUE(local) << local.error().message;
  // The return refers to the till's own number for the sale, not to SINV-1.
  EXPECT_EQ(local->summary.return_against, "T1-000001");
}

}  // namespace
}  // namespace pos::testing
