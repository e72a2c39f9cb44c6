/*
 * Exercises the hub's document endpoints through curl as the till "t-till": invoice status and
 * search, shift lists, held bills, open invoices, unsynced credit, returns and expense photos. A
 * test first puts rows straight into the hub's database or sets up the fake back office in `erp`,
 * then posts a request and compares the status and JSON that come back. The database rows say
 * which device a document belongs to, and many of the expected answers turn on whether that device
 * is the caller's "Dev-Till" or another one. The last test builds a second app as a terminal and
 * lets it fetch from the hub over a link pinned to the hub's certificate.
 */
#include "pos-core/src/hub/services/documents.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/sales/held_bill.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/open_invoice.hpp"
#include "pos-core/src/service/house_account.hpp"
#include "pos-core/src/service/invoice_receipt.hpp"
#include "pos-core/tests/hub/hub_service_fixture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {
namespace {

// The branch master of the hub services' tests with its outlet profile
// cached (JOD, three decimals); the till "t-till" (device "Dev-Till") asks.
class HubDocuments : public ::testing::Test, public HubServiceFixture {
 protected:
  // The same profile text is saved in two forms, as the typed bootstrap and as the raw JSON,
  // because the cache takes both. Without this step the services would run on a hub that has no
  // outlet, currency or decimals cached.
  HubDocuments() {
    run([](Connection& db) {
      const std::string profile = profile_text();
      return save_profile_cache(db, read_bootstrap_text(profile).value(), parse_json(profile).value(), at(8, 0));
    });
  }

  // Runs the job on the app's own database task and turns a failed Result into an exception. That
  // stops a test whose setup did not work, and it also works from the constructor, where a fatal
  // gtest assertion cannot be used.
  template <class Job>
  void run(Job job) {
    if (auto done = hub.app->db_task(job); !done) throw std::runtime_error(done.error().message);
  }
  // The text runs as it stands, without bound values, so quotes inside it must already be valid
  // SQL.
  void sql(const std::string& text) {
    run([&](Connection& db) {
      db.execute(text);
      return Result<void>{};
    });
  }

  // A sale or return of the branch, as a till pushed it.
  void branch_invoice(std::string_view local_id, std::string_view device, bool is_return, std::string_view payload,
                      std::string_view sync_state = "queued", std::optional<std::string> erp_name = std::nullopt) {
    // The offline number is derived from the id, so "inv-1" is stored as "N-inv-1", and a return
    // is tied to the sale "inv-1" whatever its own id is. Customer, currency and the totals of 6
    // are fixed; amounts that matter to a test go into the payload instead.
    run([&](Connection& db) {
      db.execute(
          "INSERT INTO branch_invoice (local_id, device_id, offline_number, erp_name, is_return, "
          "return_against_local_id, customer_local_id, currency, grand_total, rounded_total, posting_date, "
          "posting_time, sync_state, payload_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
          "'cust-1', 'JOD', '6', '6', '2026-03-07', '08:00:00', ?7, ?8, 'c', 'u')",
          local_id, device, fmt::format("N-{}", local_id), erp_name, is_return,
          is_return ? std::optional<std::string>("inv-1") : std::nullopt, sync_state, payload);
      return Result<void>{};
    });
  }

  // A successful reply carries its result under "message", while a refusal carries its text one
  // level deeper, under "error" and then "message".
  JsonValue message_of(const CurlReply& reply) { return json_of(reply).member_or_null("message"); }
  std::string error_of(const CurlReply& reply) {
    return json_of(reply).member_or_null("error").member_or_null("message").as_string();
  }
};

// Two rules are checked at once: a till sees the status of documents its own device sent, and one
// request may name 200 ids but not 201.
TEST_F(HubDocuments, InvoiceStatusesAreTheCallersOwnAndAtMostTwoHundred) {
  // ev-1 and ev-2 are two events of one invoice, with sequence numbers 1 and 2, and ev-2 is the
  // one that reached "synced". ev-3 belongs to another device, so "inv-2" must stay out of the
  // answer although the till asks for it.
  for (const auto& [event, device, local_id] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"ev-1", "Dev-Till", "inv-1"}, {"ev-2", "Dev-Till", "inv-1"}, {"ev-3", "dev-waiter", "inv-2"}}) {
    run([&](Connection& db) {
      db.execute(
          "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, "
          "status, erp_name, result_json, received_at, updated_at) VALUES (?1, ?2, 'Sales Invoice', ?3, ?4, 'h', "
          "?5, ?6, ?7, 'r', 'u')",
          event, device, local_id, event == "ev-2" ? 2 : 1, event == "ev-2" ? "synced" : "at_hub",
          event == "ev-2" ? std::optional<std::string>("SINV-1") : std::nullopt,
          event == "ev-2" ? std::optional<std::string>(R"({"name":"SINV-1","status":"ok"})") : std::nullopt);
      return Result<void>{};
    });
  }
  std::vector<std::string> ids = {"inv-1", "inv-2"};
  // Fills the list up to exactly 200 entries with 198 copies of "unknown". Repeated ids and ids
  // without an event count towards the limit but add no row to the answer.
  ids.resize(200, "unknown");
  JsonValue body = JsonValue::object();
  body.set("local_ids", texts_json(ids));
  const CurlReply answered = call("hub.invoice_status", write_json(body), std::string("t-till"));
  ASSERT_EQ(answered.status, 200) << answered.body;
  // The whole text is compared, so an extra row or field would show. One row stands for both
  // events of "inv-1" and carries the values of sequence 2, and the stored result comes back as
  // nested JSON rather than as a quoted string.
  EXPECT_EQ(write_json(message_of(answered)),
            R"([{"aggregate_type":"Sales Invoice","error_message":null,"fawtara_status":null,"local_id":"inv-1",)"
            R"("modified":null,"name":"SINV-1","result":{"name":"SINV-1","status":"ok"},"status":"synced",)"
            R"("totals":null}])");

  // The 201st id is refused with an error; the list is not silently cut to 200.
  ids.push_back("one-more");
  body.set("local_ids", texts_json(ids));
  const CurlReply refused = call("hub.invoice_status", write_json(body), std::string("t-till"));
  EXPECT_EQ(refused.status, 417);
  EXPECT_EQ(error_of(refused), "Too many documents in one request");
  // A request without "local_ids" is an empty question, answered with an empty list and not with
  // an error.
  EXPECT_EQ(write_json(message_of(call("hub.invoice_status", "{}", std::string("t-till")))), "[]");
}

// Covers the longest search text that is accepted and how the shift list treats a limit it cannot
// use.
TEST_F(HubDocuments, InvoiceSearchesAndShiftListsKeepTheirBounds) {
  branch_invoice("inv-1", "dev-waiter", false, "{}");
  // The doubled braces are fmt's escape for literal ones; the single pair takes the query, a run
  // of the asked length. 140 characters pass and 141 are refused, which puts the bound between
  // them.
  const auto search = [&](std::size_t characters) {
    return call("hub.list_invoices",
                fmt::format(R"({{"filter":{{"kind":"all","limit":50,"query":"{}"}}}})", std::string(characters, 'N')),
                std::string("t-till"));
  };
  EXPECT_EQ(search(140).status, 200);
  const CurlReply long_query = search(141);
  EXPECT_EQ(long_query.status, 417);
  EXPECT_EQ(error_of(long_query), "Search text is too long");

  // Opening times rise with the number, 01:00 for s-1 up to 03:00 for s-3, so the expected order
  // "s-3 s-2 s-1" means the latest opened comes first.
  for (int i = 1; i <= 3; ++i) {
    sql(
        fmt::format("INSERT INTO branch_shift (local_id, device_id, device_short, shift_number, opened_at, "
                    "sync_state, payload_json, created_at, updated_at) VALUES ('s-{0}', 'dev-waiter', 'W', 'S', "
                    "'2026-03-07T0{0}:00:00.000Z', 'queued', '{{\"local_id\":\"s-{0}\"}}', 'c', 'u')",
                    i));
  }
  // A limit of 2 keeps the two newest shifts. A limit given as text or as a negative number is
  // treated like an absent one: the request still succeeds and all three rows come back.
  const struct {
    const char* params;
    std::string shifts;
  } cases[] = {
      {R"({"limit":2})", "s-3 s-2"},
      {"{}", "s-3 s-2 s-1"},  // 50
      {R"({"limit":"2"})", "s-3 s-2 s-1"},
      {R"({"limit":-1})", "s-3 s-2 s-1"},
  };
  for (const auto& c : cases) {
    const CurlReply reply = call("hub.list_shifts", c.params, std::string("t-till"));
    ASSERT_EQ(reply.status, 200) << c.params << " " << reply.body;
    std::string shifts;
    // Kept in a named value so the list outlives the loop that walks its items.
    const JsonValue listed = message_of(reply);
    for (const JsonValue& shift : listed.items()) {
      shifts += (shifts.empty() ? "" : " ") + shift.member_or_null("localId").as_string();
    }
    EXPECT_EQ(shifts, c.shifts) << c.params;
  }
}

// Races two tills for one held bill over real parallel requests, since calls made one after the
// other would not show whether taking a bill is atomic.
TEST_F(HubDocuments, TwoTillsResumingOneBillGetItOnce) {
  HeldBill bill{.local_id = "hb-1",
                .label = "Table 4",
                .customer_local_id = std::nullopt,
                .customer_name = "",
                .cart = {.lines = {{.batch_no = std::nullopt,
                                    .item_code = "TEA",
                                    .qty = "1",
                                    .uom = "Nos",
                                    .rate = std::nullopt,
                                    .discount_percentage = "0",
                                    .notes = std::nullopt,
                                    .parent_line_no = std::nullopt}},
                         .discount = std::nullopt,
                         .tax_template = std::nullopt},
                .line_count = 1,
                .total = "1.000",
                .held_at = "2026-03-07T08:00:00.000Z",
                .till_name = std::nullopt};
  JsonValue params = JsonValue::object();
  params.set("bill", held_bill_json(bill));
  const CurlReply held = call("hub.held.hold", write_json(params), std::string("t-till"));
  ASSERT_EQ(held.status, 200) << held.body;

  // Two tills: a till asking again for the bill it took is answered it again.
  add_terminal("t-till-2", "dev-till-2", "restaurant_pos", false);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // either curl process reads the file as its request body.
  const auto file = hub.dir / "resume.json";
  std::ofstream(file) << R"({"local_id":"hb-1"})";
  // Builds a shell command that prints nothing but the HTTP status and a line break. The till's
  // secret follows from its id, "secret-t-till" for "t-till", so both tills can share the one
  // template.
  const auto resume = [&](std::string_view till) {
    return fmt::format(
        "curl -sk -o /dev/null -w '%{{http_code}}\\n' -H 'Content-Type: application/json' -H 'Authorization: token "
        "{0}:secret-{0}' --data-binary '@{1}' '{2}/api/method/tovira_pos_api.api.hub.held.resume'",
        till, file.string(), hub.base_url());
  };
  // Each command runs in the background and `wait` holds the shell until both have ended, so the
  // output contains both statuses in whichever order they finished.
  std::string statuses = run_output(fmt::format("({}) & ({}) & wait", resume("t-till"), resume("t-till-2")));
  // Sorting the single characters removes the order of arrival: "200\n404\n" and "404\n200\n" both
  // become two line breaks followed by 000244. The test therefore does not care which till wins.
  std::ranges::sort(statuses);
  EXPECT_EQ(statuses, "\n\n000244");  // 200 and 404
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_held_bill"), 0);
  // One audit row shows that the losing request left no trace of a resume, besides being answered
  // with 404.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'held_bill_resumed'"), 1);
  EXPECT_EQ(error_of(call("hub.held.delete", R"({"local_id":"hb-1"})", std::string("t-till"))), "Held bill not found");
}

// With the back office offline, the hub answers from its cached open invoices, or with 503 when it
// has none for the customer. The cached bills are then joined by sales the branch itself still has
// queued.
TEST_F(HubDocuments, OpenInvoicesWhileTheBackOfficeIsDownComeFromTheKeptCopy) {
  erp->offline = true;
  const std::string asked = R"({"customer":"CUST-1","customer_local_id":"cust-1"})";
  const CurlReply unavailable = call("credit.get_open_invoices", asked, std::string("t-till"));
  EXPECT_EQ(unavailable.status, 503);
  EXPECT_EQ(error_of(unavailable), "tovira erp is not reachable from the branch master right now");

  // Amounts are in minor units, so with JOD's three decimals 4000 reads as "4.000". The customer
  // key holds the same local id and back office name as the request in `asked`.
  run([](Connection& db) {
    const OpenBillRows kept{.head = {.fetched_at = "2026-03-07T07:00:00.000Z",
                                     .as_of = "2026-03-07",
                                     .outstanding_minor = 4000,
                                     .advance_minor = 0,
                                     .more = false},
                            .rows = {{.key = "SINV-9",
                                      .name = "SINV-9",
                                      .local_id = "inv-9",
                                      .offline_number = "T1-9",
                                      .outlet = "Main",
                                      .posting_date = "2026-03-06",
                                      .grand_total_minor = 4000,
                                      .outstanding_minor = 4000}}};
    return replace_open_invoice_cache(db, CustomerKey{.local_id = "cust-1", .erp_name = "CUST-1"}, kept);
  });
  // Another till's sale on account the back office has not seen yet.
  branch_invoice("inv-7", "dev-waiter", false, R"({"on_account":"2.5","grand_total":"2.5"})");
  const CurlReply kept = call("credit.get_open_invoices", asked, std::string("t-till"));
  ASSERT_EQ(kept.status, 200) << kept.body;
  const JsonValue answer = message_of(kept);
  EXPECT_TRUE(answer.member_or_null("offline").as_bool());
  // The figure stays that of the kept copy. The queued sale of 2.5 is listed further down as a
  // pending bill but is not added here, so the total is not the sum of the rows.
  EXPECT_EQ(answer.member_or_null("outstanding").as_string(), "4.000");
  std::vector<std::string> bills;
  for (const JsonValue& row : answer.member_or_null("invoices").items()) {
    // Writing the id as JSON keeps its quotes, which tells a text from a null. Pending is judged
    // by the presence of the field and not by its value.
    bills.push_back(fmt::format("{} {} {}", write_json(row.member_or_null("local_id")),
                                row.member_or_null("outstanding").as_string(), row.find("pending") != nullptr));
  }
  EXPECT_EQ(bills, (std::vector<std::string>{R"("inv-9" 4.000 false)", R"("inv-7" 2.500 true)"}));
}

// The caller's own sale of 100 is left out of the figure and the 12.5 of "dev-waiter" is counted.
// Adding both would give 112.500.
TEST_F(HubDocuments, UnsyncedCreditIsWhatTheOtherDevicesPutOnTheAccount) {
  EXPECT_EQ(error_of(call("hub.credit_unsynced", "{}", std::string("t-till"))), "a customer is required");
  branch_invoice("inv-7", "dev-waiter", false, R"({"on_account":"12.5"})");
  branch_invoice("inv-8", "Dev-Till", false, R"({"on_account":"100"})");
  // Python's Decimal gives a reference independent of the C++ formatting: 12500 shifted by three
  // places prints as "12.500" with its trailing zeros. print also ends the line, hence the "\n"
  // added to the answer below.
  const std::string expected = run_output("python3 -c 'from decimal import Decimal; print(Decimal(12500).scaleb(-3))'");
  const JsonValue answer =
      message_of(call("hub.credit_unsynced", R"({"customer_local_id":"cust-1"})", std::string("t-till")));
  EXPECT_EQ(answer.member_or_null("unsynced").as_string() + "\n", expected);
}

// Follows one line of 3 TEA of which the back office knows 1 as returned, while the branch holds a
// further return of 2.
TEST_F(HubDocuments, ReturnsCountTheBranchsUnsyncedReturnsOnTopOfTheBackOffice) {
  // Only the lookup for a return gets this scripted answer; an empty optional for another method
  // leaves that call to the fake's usual handling.
  erp->script = [](std::string_view method, const JsonValue&) -> std::optional<ErpResult<JsonValue>> {
    if (method != "returns.get_invoice_for_return") return std::nullopt;
    return parse_json(R"({"name":"SINV-1","tovira_local_id":"inv-1","customer":"CUST-1","posting_date":"2026-03-07",)"
                      R"("currency":"JOD","grand_total":"3","items":[{"idx":1,"item_code":"TEA","qty":"3",)"
                      R"("returned_qty":"1","returnable_qty":"2"}]})")
        .value();
  };
  // The sale is already synced under "SINV-1", the name the scripted answer carries, and its line
  // number 1 is what the return below refers to.
  branch_invoice("inv-1", "dev-waiter", false, R"({"items":[{"line_no":1,"item_code":"TEA","qty":"3"}]})", "synced",
                 "SINV-1");
  // Returned quantities are stored as negative numbers, so "-2" has to raise the returned amount
  // by 2.
  branch_invoice("ret-1", "dev-kds", true, R"({"items":[{"against_line_no":1,"qty":"-2"}]})");
  // The text is the sale's offline number "N-inv-1" with spaces around it and the letter case
  // swapped, so the lookup must trim it and ignore case. On a refusal the lambda hands back the
  // body, which makes a failed comparison show the reason.
  const auto quantities = [&] {
    const CurlReply reply = call("returns.get_invoice_for_return", R"({"invoice":" n-INV-1 "})", std::string("t-till"));
    if (reply.status != 200) return reply.body;
    const JsonValue invoice = message_of(reply);
    const JsonValue& item = invoice.member_or_null("items").items().at(0);
    return item.member_or_null("returned_qty").as_string() + " " + item.member_or_null("returnable_qty").as_string();
  };
  // While the return is queued, 1 from the back office plus 2 from the branch gives 3 returned,
  // and 3 sold less 3 returned leaves 0.
  EXPECT_EQ(quantities(), "3 0");
  // Once synced, the back office's figure holds them.
  sql("UPDATE branch_invoice SET sync_state = 'synced' WHERE local_id = 'ret-1'");
  // The scripted figures have not changed, so counting the synced return as well would take it
  // twice. The line is back to 1 returned and 2 returnable.
  EXPECT_EQ(quantities(), "1 2");

  const CurlReply long_text = call("returns.get_invoice_for_return",
                                   fmt::format(R"({{"invoice":"{}"}})", std::string(141, 'x')), std::string("t-till"));
  EXPECT_EQ(error_of(long_text), "Invoice number is too long");
}

// Ownership is checked before the picture. The same request is refused first for the expense and,
// once that belongs to the caller, for the format.
TEST_F(HubDocuments, ABillPhotoIsPassedOnOnlyForTheCallersOwnJpegExpense) {
  const std::string png = R"({"local_id":"exp-1","photo":"iVBORw0KGgo=","sha256":"abc"})";
  const CurlReply other = call("expenses.attach_photo", png, std::string("t-till"));
  EXPECT_EQ(other.status, 417);
  EXPECT_EQ(json_of(other).member_or_null("error").member_or_null("code").as_string(), "permission");
  EXPECT_EQ(error_of(other), "This till did not record that expense");

  // Records the expense as an event that came from "Dev-Till", the caller's device. This is the
  // one thing that changes between the two refusals.
  run([](Connection& db) {
    seed_event(
        db,
        {.event_id = "ev-exp", .aggregate_type = "POS Expense", .local_id = "exp-1", .origin_device_id = "Dev-Till"});
    return Result<void>{};
  });
  EXPECT_EQ(error_of(call("expenses.attach_photo", png, std::string("t-till"))),
            "The bill photo must be a JPEG picture");
  // The id has spaces around it here, and the call recorded by the fake back office below must
  // carry it trimmed.
  const CurlReply sent = call("expenses.attach_photo", R"({"local_id":" exp-1 ","photo":"/9j/4AAQ","sha256":"abc"})",
                              std::string("t-till"));
  ASSERT_EQ(sent.status, 200) << sent.body;
  const auto& [method, params] = erp->calls.back();
  EXPECT_EQ(method, "expenses.attach_photo");
  EXPECT_EQ(params.member_or_null("local_id").as_string(), "exp-1");
  // The forwarded request names the device of the hub's own profile, read from the hub's database,
  // as the one that sends the photo.
  EXPECT_EQ(params.member_or_null("device_id").as_string(),
            hub.app->db_task([](Connection& db) { return load_device_profile(db); }).value()->device_id);
}

// Runs the client side against the real hub, so request, authorization, certificate check and
// storing of the answer are tested together.
TEST_F(HubDocuments, ATerminalFetchesItsCreditFigureAndAnotherTillsInvoiceOverThePinnedLink) {
  // One row serves both fetches: its 12.5 on account is the credit figure, and the invoice itself
  // is loaded at the end. It comes from "dev-waiter", so for "Dev-Till" it counts as another
  // till's sale.
  branch_invoice("inv-7", "dev-waiter", false, R"({"items":[],"on_account":"12.5"})");
  // A terminal of this master on a database of its own, linked as "t-till".
  const auto folder = hub.dir / "terminal";
  std::filesystem::create_directories(folder);
  {
    // The inner scope closes this connection before the app opens the same database file below.
    Connection db = open_core_database(folder / "core.db", at(8, 0));
    ASSERT_TRUE(save_server_link(db, hub.base_url(), "till@example", "15.2", false, false, at(8, 1)));
    ASSERT_TRUE(save_registration(db, "T3", "Till 3", "Main", "T3-", at(8, 2)));
    const std::string profile = profile_text();
    ASSERT_TRUE(save_profile_cache(db, read_bootstrap_text(profile).value(), parse_json(profile).value(), at(8, 0)));
    // An UPDATE adds no row, so this has to follow the steps that create the profile. "Dev-Till"
    // is the device the hub knows behind "t-till".
    db.execute("UPDATE device_profile SET role = 'terminal', device_id = 'Dev-Till'");
    // The customer has no back office name yet, so the local id is what links it to the sale on
    // the hub.
    db.execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES ('cust-1', NULL, 'Rana', 'rana', 'queued', 'c', 'u')");
  }
  auto built = PosApp::build(open_core_database(folder / "core.db", at(8, 0)),
                             StartupEnv{folder, "0.11.2", "linux", std::nullopt}, plain_config());
  ASSERT_TRUE(built) << built.error().message;
  const std::shared_ptr<PosApp> terminal = *built;
  // The hub's certificate is recognised by its fingerprint, so the connection does not depend on a
  // certificate authority known to the machine.
  const ErpConnector connector(
      MethodPrefixes{.default_prefix = "tovira_pos_api.api.", .further = {"tovira_restaurant.api."}},
      hub_tls_client_config(PinnedVerifier::pinned(hub.certificate.fingerprint)));
  terminal->set_erp_link(connector.connect(hub.base_url(), "t-till", "secret-t-till").value());

  // Two outcomes are told apart: the Result says whether the request worked, and the bool inside
  // must be true as well.
  const auto fetched = fetch_unsynced_credit(*terminal, "cust-1");
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_TRUE(*fetched);
  const auto kept = terminal->db_task([](Connection& db) -> Result<std::int64_t> {
    return std::get<0>(*db.query_row<std::int64_t>("SELECT unsynced_minor FROM branch_credit"));
  });
  // The terminal stores the figure in minor units: 12.5 JOD with three decimals is 12500.
  EXPECT_EQ(kept, Result<std::int64_t>(12500));

  const auto invoice = fetch_invoice_from_master(*terminal, "inv-7");
  // Checks the Result before the value inside it, since a request can succeed and still find no
  // invoice. The message prints "none" for that case and the error otherwise.
  ASSERT_TRUE(invoice && *invoice) << (invoice ? "none" : invoice.error().message);
  EXPECT_EQ((*invoice)->view.summary.local_id, "inv-7");
}

}  // namespace
}  // namespace pos::testing
