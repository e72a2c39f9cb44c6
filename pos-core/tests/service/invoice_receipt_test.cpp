/*
 * Checks which copy of an invoice invoice_receipt prints, with which till's code, and what it
 * records. The fixture prepares a till holding inv-1, then open builds the app; the role helpers
 * come after that because they go through app->db_task. A standalone till looks in its own
 * records, a hub also in branch_invoice, and a terminal asks the scripted server for an invoice it
 * lacks. jobs() and server.requests() show what happened behind the returned value: what was
 * recorded as printed and whether the master was asked.
 */
#include "pos-core/src/service/invoice_receipt.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/sales/hub_document_answers.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/src/session/session.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/builders.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/session_till.hpp"

namespace pos::testing {
namespace {

// An invoice recorded on another till, as the master answers it.
InvoiceView other_tills_sale() {
  InvoiceView view;
  view.summary.local_id = "inv-9";
  view.summary.offline_number = "T2-000009";
  view.summary.posting_date = "2026-03-07";
  view.summary.posting_time = "08:15:00";
  view.cashier = "omar";
  view.totals.grand_total = "4.00";
  view.totals.rounded_total = "4.00";
  view.created_at = "2026-03-07T08:15:00.000Z";
  return view;
}

// A registered till (short code T1) with its outlet profile and one sale of
// its own, inv-1; its upstream is the test server, which answers as its
// branch master once the till is made a terminal.
class InvoiceReceiptTest : public ::testing::Test, public ServedTill {
 protected:
  InvoiceReceiptTest() {
    register_with_server();
    store_credential("k3y:s3cret");
    Connection db = open_core_database(dir);
    const std::string text = profile_text("");
    EXPECT_TRUE(save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 40)));
    NewSalesInvoice sale = plain_sale("inv-1", "T1-000001");
    sale.items = {sale_line(1, "1", "10.00")};
    // The sale is kept only because commit is called below. The connection closes with the
    // constructor, before open builds the app.
    Transaction transaction(db, TransactionKind::immediate);
    EXPECT_TRUE(insert_sales_invoice(db, sale, at(8, 50)));
    transaction.commit();
  }

  void open() {
    CoreConfig settings = config();
    settings.session = till_session;
    app = built(std::move(settings));
  }
  // A failed ASSERT ends this helper but not the test that called it. The role changes under a
  // running app, and the tests rely on the next print following it.
  void as_terminal() const {
    ASSERT_TRUE(app->db_task([](Connection& c) -> Result<void> {
      c.execute("UPDATE device_profile SET role = 'terminal'");
      return {};
    }));
  }
  void as_hub_keeping_another_tills_sale() const {
    ASSERT_TRUE(app->db_task([](Connection& c) -> Result<void> {
      c.execute("UPDATE device_profile SET role = 'hub'");
      c.execute(
          "INSERT INTO branch_invoice (local_id, device_id, device_short, offline_number, currency, grand_total, "
          "rounded_total, posting_date, posting_time, sync_state, payload_json, created_at, updated_at) VALUES "
          "('inv-9', 'dev-2', 'T2', 'T2-000009', 'JOD', '4', '4', '2026-03-07', '08:15:00', 'at_hub', "
          "'{\"items\":[]}', 'c', 'u')");
      return {};
    }));
  }
  // `message` is pasted in as JSON, so a plain text must bring its own quotes: "Invoice not found"
  // with them gives {"message":"Invoice not found"}. The doubled braces are how fmt writes single
  // ones.
  void master_answers(unsigned status, std::string_view message) {
    server.on(method_path("hub.get_invoice"), ScriptedReply::json(status, fmt::format(R"({{"message":{}}})", message)));
  }

  Result<PrintableInvoice> print(std::string_view id, bool reprint = false) const {
    return invoice_receipt(*app, *till_session, id, reprint);
  }
  // "document|output kind|copy|reprint" of every print recorded.
  std::vector<std::string> jobs() const {
    std::vector<std::string> rows;
    // A connection of its own sees only committed rows. Copy number gives a fixed order as long as
    // the rows belong to one invoice.
    Connection db = open_core_database(dir);
    for (const auto& [document, kind, copy, reprint] : db.query<std::string, std::string, std::int64_t, std::int64_t>(
             "SELECT local_document_id, output_kind, copy_number, is_reprint FROM print_job ORDER BY copy_number")) {
      rows.push_back(fmt::format("{}|{}|{}|{}", document, kind, copy, reprint));
    }
    return rows;
  }

  std::shared_ptr<Session> till_session = std::make_shared<Session>();
  std::shared_ptr<PosApp> app;
};

TEST_F(InvoiceReceiptTest, ALocalInvoicePrintsAsAReceiptWithThisTillsCodeAndItsFlag) {
  open();
  const auto first = print("  inv-1 ");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->view.summary.local_id, "inv-1");
  EXPECT_EQ(first->device_short, "T1");
  EXPECT_FALSE(first->is_reprint);

  // A terminal prints its own invoice itself, without asking its master.
  as_terminal();
  const auto again = print("inv-1", true);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->device_short, "T1");
  EXPECT_TRUE(again->is_reprint);
  EXPECT_TRUE(server.requests().empty());
  // The copy number goes up with each print, while the last figure follows the flag the caller
  // passed. The spaces around the first id are gone from its row.
  EXPECT_EQ(jobs(), (std::vector<std::string>{"inv-1|receipt|1|0", "inv-1|receipt|2|1"}));
}

TEST_F(InvoiceReceiptTest, AnUnregisteredTillDoesNotPrintItsOwnInvoice) {
  open();
  ASSERT_TRUE(app->db_task([](Connection& c) -> Result<void> {
    // The invoice itself is on this till, so the missing short code alone is what refuses the
    // print.
    c.execute("UPDATE device_profile SET device_short = NULL");
    return {};
  }));
  EXPECT_EQ(print("inv-1").error(), CoreError::not_configured("This till is not registered yet"));
  EXPECT_TRUE(jobs().empty());
}

TEST_F(InvoiceReceiptTest, ABadIdIsRefusedBeforeAnyLookup) {
  open();
  // As a terminal the till would ask its master for an unknown id, so a bad one that got as far as
  // the lookup would show up in server.requests().
  as_terminal();
  for (const std::string& id :
       {std::string(65, 'a'), std::string(), std::string("   "), std::string("inv_1"), std::string("inv/1")}) {
    EXPECT_EQ(print(id).error(), CoreError::validation("Invalid invoice id")) << id;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(jobs().empty());
}

TEST_F(InvoiceReceiptTest, ALockedTillPrintsNothing) {
  {
    Connection db = open_core_database(dir);
    // A cashier with a PIN, and nobody signed in on the fresh session, is enough to lock the till.
    db.execute(
        "INSERT INTO cashier (user, full_name, enabled, pin_hash, roles_json, updated_at) "
        "VALUES ('amal', 'Amal', 1, ?1, '[]', 'now')",
        kPin1234Hash);
  }
  open();
  EXPECT_EQ(print("inv-1").error(), CoreError::locked(std::string(kTillLocked)));
  EXPECT_TRUE(jobs().empty());
}

TEST_F(InvoiceReceiptTest, AStandaloneTillDoesNotAskAnyoneForAnInvoiceItLacks) {
  open();
  // The server has inv-9 ready, so a till that asked would be given it; not found together with no
  // requests shows that it did not ask.
  master_answers(200, write_json(hub_invoice_answer_json(other_tills_sale(), "T2")));
  EXPECT_EQ(print("inv-9").error(), CoreError::not_found("Invoice not found"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(InvoiceReceiptTest, ATerminalPrintsTheMastersCopyWithTheRecordingTillsCode) {
  open();
  as_terminal();
  master_answers(200, write_json(hub_invoice_answer_json(other_tills_sale(), "T2")));
  const auto printed = print("inv-9", true);
  ASSERT_TRUE(printed) << printed.error().message;
  EXPECT_EQ(printed->view, other_tills_sale());
  EXPECT_EQ(printed->device_short, "T2");
  EXPECT_TRUE(printed->is_reprint);
  ASSERT_EQ(server.requests().size(), 1U);
  EXPECT_EQ(server.requests()[0].body, R"({"local_id":"inv-9"})");
  // The copy is number 1 although it is marked as a reprint: the number comes from the prints
  // recorded on this till, the flag from the caller.
  EXPECT_EQ(jobs(), (std::vector<std::string>{"inv-9|receipt|1|1"}));
}

TEST_F(InvoiceReceiptTest, TheMasterPrintsAnotherTillsInvoiceFromItsBranchCopy) {
  open();
  as_hub_keeping_another_tills_sale();
  const auto printed = print("inv-9");
  ASSERT_TRUE(printed) << printed.error().message;
  EXPECT_EQ(printed->view.summary.offline_number, "T2-000009");
  EXPECT_EQ(printed->device_short, "T2");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(print("inv-8").error(), CoreError::not_found("Invoice not found"));
}

TEST_F(InvoiceReceiptTest, TheMastersAnswersAsTheTerminalReadsThem) {
  open();
  as_terminal();
  const std::string view = write_json(invoice_view_json(other_tills_sale()));

  // Without a short code the print carries the empty one.
  master_answers(200, fmt::format(R"({{"invoice":{}}})", view));
  const auto fetched = fetch_invoice_from_master(*app, "inv-9");
  // There are two layers to check: the Result tells whether the master gave a usable answer, the
  // optional whether it has the invoice. A 404 is therefore a success without a value, which print
  // turns into not found.
  ASSERT_TRUE(fetched && *fetched) << (fetched ? "none" : fetched.error().message);
  EXPECT_EQ((*fetched)->device_short, std::nullopt);

  master_answers(404, R"("Invoice not found")");
  EXPECT_EQ(fetch_invoice_from_master(*app, "inv-9"), Result<std::optional<BranchInvoiceView>>(std::nullopt));
  EXPECT_EQ(print("inv-9").error(), CoreError::not_found("Invoice not found"));

  // Any other refusal of the master passes through as it gave it.
  master_answers(500, R"("Database is down")");
  const auto refused = print("inv-9");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::server("server error (500): Database is down"));
  // A 500 is still an answer, so the master goes on counting as reachable, unlike after the
  // hang-up in the next test.
  EXPECT_TRUE(app->server_reachable());

  // Three bodies arrive with status 200 but hold no readable invoice: the key is missing, the
  // message is a bare string, or the invoice is a number. Each must be a server error and not pass
  // for a missing invoice.
  for (const std::string_view answer : {R"({"device_short":"T2"})", R"("T2")", R"({"invoice":5})"}) {
    master_answers(200, answer);
    const auto bad = fetch_invoice_from_master(*app, "inv-9");
    ASSERT_FALSE(bad) << answer;
    EXPECT_EQ(bad.error().kind, CoreErrorKind::server) << answer;
    EXPECT_TRUE(bad.error().message.starts_with("unexpected master response: ")) << bad.error().message;
  }
  EXPECT_TRUE(jobs().empty());
}

TEST_F(InvoiceReceiptTest, AnUnreachableMasterIsToldAsSuchAndThenNotTriedAgain) {
  open();
  as_terminal();
  server.on(method_path("hub.get_invoice"), ScriptedReply::hang_up());
  const CoreError offline = CoreError::offline("This invoice is not on this till and the branch master is offline");
  EXPECT_EQ(print("inv-9").error(), offline);
  // The count is taken after the first failure and not assumed to be 1, so the test does not
  // depend on how many attempts that print makes. The second print must give the same error
  // without adding to it.
  const std::size_t asked = server.requests().size();
  EXPECT_EQ(print("inv-9").error(), offline);
  EXPECT_EQ(server.requests().size(), asked);
  EXPECT_FALSE(app->server_reachable());
}

}  // namespace
}  // namespace pos::testing
