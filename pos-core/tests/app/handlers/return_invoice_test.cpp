/*
 * Tests how a till finds the invoice a customer wants to return, and how much of each line can
 * still go back. A standalone till asks the scripted back office, while a hub first looks in its
 * own branch tables and may combine both sources. The role and the branch rows are written to the
 * database before the app is built, and the scripted answer is set before the lookup. The tests
 * then check the quantities, the requests sent and the app's cache of return invoices.
 */
#include "pos-core/src/app/handlers/return_invoice.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

// The back office's answer for SINV-1: two lines, the second partly returned.
constexpr std::string_view kServerInvoice =
    R"({"name":"SINV-1","tovira_local_id":"inv-1","customer":"CUST-1","posting_date":"2026-03-07",)"
    R"("currency":"JOD","grand_total":"6","items":[{"idx":1,"item_code":"TEA","qty":"2","returned_qty":"0"},)"
    R"({"idx":2,"item_code":"CAKE","qty":"3","returned_qty":"1","returnable_qty":"2"}]})";

// Registers the till and stores a credential up front, so the app starts with a link to the
// scripted server. Tests without a back office take that link away or replace it.
class ReturnInvoice : public ::testing::Test, public ServedTill {
 protected:
  ReturnInvoice() {
    register_with_server();
    store_credential("k3y:s3cret");
  }

  void make_hub() const { open_core_database(dir).execute("UPDATE device_profile SET role = 'hub'"); }

  // A terminal's sale the hub holds, with a return of one CAKE by another
  // terminal and one by the hub itself, and one TEA returned and synced.
  void seed_branch_sale(std::optional<std::string> erp_name) const {
    // erp_name is the back office's name for the sale, or nullopt while the sale has not been
    // synced. The returns never carry it and point to the sale through its local id.
    Connection db = open_core_database(dir);
    const auto add = [&](std::string_view local_id, std::string_view device, bool is_return, std::string_view payload,
                         std::string_view sync_state = "pending") {
      // The state is bound as ?8 and the payload as ?7, so the last two arguments are in the
      // opposite order to their columns.
      db.execute(
          "INSERT INTO branch_invoice (local_id, device_id, offline_number, erp_name, is_return, "
          "return_against_local_id, currency, grand_total, rounded_total, posting_date, posting_time, sync_state, "
          "payload_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'JOD', '6', '6', '2026-03-07', "
          "'08:00:00', ?8, ?7, 'c', 'u')",
          local_id, device, is_return ? "T3-9" : "T3-4", is_return ? std::nullopt : erp_name, is_return,
          is_return ? std::optional<std::string>("inv-1") : std::nullopt, payload, sync_state);
    };
    add("inv-1", "term-3", false,
        R"({"items":[{"line_no":1,"item_code":"TEA","qty":"2"},{"line_no":2,"item_code":"CAKE","qty":"3"}]})");
    add("ret-1", "term-4", true, R"({"items":[{"against_line_no":2,"qty":"-1"}]})");
    add("ret-3", "term-4", true, R"({"items":[{"against_line_no":1,"qty":"-1"}]})", "synced");
    // Read from the profile because the hub's return must carry the device id this database really
    // has; with any other id it would count as a terminal's return.
    const std::string hub_id = load_device_profile(db).value()->device_id;
    add("ret-2", hub_id, true, R"({"items":[{"against_line_no":2,"qty":"-1"}]})");
  }

  void answer(std::string_view message) {
    // Doubled braces are fmt's escape for literal ones, so the message is wrapped as
    // {"message":...}. A later call replaces the answer given before.
    server.on(method_path("returns.get_invoice_for_return"),
              ScriptedReply::json(200, fmt::format(R"({{"message":{}}})", message)));
  }
  std::vector<JsonValue> asked() const {
    std::vector<JsonValue> bodies;
    for (const auto& request : server.requests()) {
      // The app may send other requests to the same server, so the bodies are picked by path.
      if (request.path == method_path("returns.get_invoice_for_return")) {
        bodies.push_back(parse_json(request.body).value());
      }
    }
    return bodies;
  }
  // The back office cannot be reached: the link names a port nobody listens on.
  void lose_back_office(PosApp& app) const {
    std::uint16_t closed_port = 0;
    {
      // The server lives just long enough to be given a port. Once the block ends the port is
      // closed, and a request to it fails.
      const TestHttpsServer gone{certificate};
      closed_port = gone.port();
    }
    app.set_erp_link(
        config().connector->connect(fmt::format("https://127.0.0.1:{}", closed_port), "k3y", "s3cret").value());
  }
};

// Writes a line as "idx returned/returnable", for example "2 1/2", with "-" when the answer names
// no returnable quantity.
std::vector<std::string> quantities(const ServerInvoice& invoice) {
  std::vector<std::string> out;
  for (const auto& item : invoice.items) {
    out.push_back(fmt::format("{} {}/{}", item.idx, item.returned_qty.to_normalized_string(),
                              item.returnable_qty ? item.returnable_qty->to_normalized_string() : "-"));
  }
  return out;
}

TEST_F(ReturnInvoice, AStandaloneTillAsksTheBackOfficeAndKeepsTheLatestAnswer) {
  const auto app = built();
  answer(kServerInvoice);
  ASSERT_TRUE(app->invoice_for_return("SINV-1"));
  // Changes the grand total from "6" to "7", the first quoted 6 in the text, so the two answers
  // can be told apart in the cache. The second lookup must ask again rather than use the first
  // answer.
  answer(std::string(kServerInvoice).replace(std::string(kServerInvoice).find("\"6\""), 3, "\"7\""));
  const auto invoice = app->invoice_for_return("SINV-1");
  ASSERT_TRUE(invoice) << erp_error_text(invoice.error());

  EXPECT_EQ(quantities(*invoice), (std::vector<std::string>{"1 0/-", "2 1/2"}));
  EXPECT_EQ(app->return_invoices().find("SINV-1")->grand_total.to_string(), "7");
  const auto requests = asked();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("invoice")->as_string(), "SINV-1");
  EXPECT_EQ(requests[0].find("device_id")->as_string(), app->load_context()->device->device_id);
  EXPECT_TRUE(app->server_reachable());
}

TEST_F(ReturnInvoice, ANullAnswerOrNoLinkFailsWithoutTouchingTheCache) {
  const auto app = built();
  answer("null");
  // A standalone till sends the text as typed, blanks and case included, and the error repeats it
  // unchanged.
  const auto missing = app->invoice_for_return(" sinv-9 ");
  ASSERT_FALSE(missing);
  EXPECT_EQ(erp_error_text(missing.error()), "Invoice  sinv-9  not found on server");
  EXPECT_EQ(asked().at(0).find("invoice")->as_string(), " sinv-9 ");

  app->set_erp_link(std::nullopt);
  const auto unlinked = app->invoice_for_return("SINV-1");
  ASSERT_FALSE(unlinked);
  EXPECT_EQ(erp_error_text(unlinked.error()), "server unreachable: not connected");
  EXPECT_FALSE(app->return_invoices().find("SINV-1"));
}

TEST_F(ReturnInvoice, TheHubAnswersATerminalsUnsyncedSaleFromItsCopyByOfflineNumberInAnyCase) {
  make_hub();
  seed_branch_sale(std::nullopt);
  const auto app = built();
  // Blanks and case are ignored when matching the offline number T3-4. With no back office name
  // yet, the local id serves as the invoice's name and as its key in the cache.
  const auto invoice = app->invoice_for_return(" t3-4 ");
  ASSERT_TRUE(invoice) << erp_error_text(invoice.error());

  EXPECT_EQ(invoice->name, "inv-1");
  EXPECT_TRUE(invoice->branch_only);
  // The hub's own return is counted by its own sales, not the branch's.
  EXPECT_EQ(quantities(*invoice), (std::vector<std::string>{"1 1/1", "2 1/2"}));
  EXPECT_TRUE(asked().empty());
  EXPECT_TRUE(app->return_invoices().find("inv-1"));
}

TEST_F(ReturnInvoice, TheHubAddsTheBranchsReturnsToTheBackOfficesCopy) {
  make_hub();
  seed_branch_sale("SINV-1");
  const auto app = built();
  // CAKE comes with 1 returned and 2 returnable. The terminal's pending return of 1 turns that
  // into 2 returned and 1 returnable.
  answer(kServerInvoice);
  const auto invoice = app->invoice_for_return("T3-4");
  ASSERT_TRUE(invoice) << erp_error_text(invoice.error());

  EXPECT_FALSE(invoice->branch_only);
  // The synced return of TEA is in the back office's own figures already.
  EXPECT_EQ(quantities(*invoice), (std::vector<std::string>{"1 0/-", "2 2/1"}));
  EXPECT_EQ(asked().at(0).find("invoice")->as_string(), "SINV-1");
}

TEST_F(ReturnInvoice, TheHubFallsBackToItsCopyWhenTheBackOfficeIsAway) {
  make_hub();
  seed_branch_sale("SINV-1");
  const auto app = built();
  lose_back_office(*app);
  // The sale is found by its back office name, again in any case. The figures come from the hub's
  // copy: of 2 TEA the synced return took 1, and of 3 CAKE the other terminal's return took 1.
  const auto invoice = app->invoice_for_return("sinv-1");
  ASSERT_TRUE(invoice) << erp_error_text(invoice.error());

  EXPECT_EQ(invoice->name, "SINV-1");
  EXPECT_EQ(quantities(*invoice), (std::vector<std::string>{"1 1/1", "2 1/2"}));
  EXPECT_FALSE(app->server_reachable());
}

TEST_F(ReturnInvoice, TheHubAsksTheBackOfficeForASaleTheBranchDoesNotHold) {
  make_hub();
  const auto app = built();
  answer("null");
  // The hub sends the trimmed id, unlike a standalone till, but the error still shows the text as
  // typed.
  const auto missing = app->invoice_for_return(" SINV-5 ");
  ASSERT_FALSE(missing);
  EXPECT_EQ(erp_error_text(missing.error()), "Invoice  SINV-5  not found on server");
  EXPECT_EQ(asked().at(0).find("invoice")->as_string(), "SINV-5");

  app->set_erp_link(std::nullopt);
  EXPECT_EQ(erp_error_text(app->invoice_for_return("SINV-5").error()), "server unreachable: not connected");
}

}  // namespace
}  // namespace pos::testing
