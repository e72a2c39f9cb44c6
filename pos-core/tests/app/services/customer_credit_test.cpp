/*
 * Tests fetching a customer's open bills and credit status from the server, caching them and
 * showing them again when the server is not asked or fails. Each test starts an app on a till
 * folder whose profile switches the features on or off, scripts the server's reply, then checks
 * the returned view, the cached rows and the requests sent. A scripted seam stands in for the
 * merge with local sales and records what it was handed, which shows whether fresh or cached rows
 * were used. The folder and the server outlive a restart of the app within a test, so cached rows
 * and counted requests carry over between cases.
 */
#include "pos-core/src/app/services/customer_credit.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/app/seams/house_account_seam.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/open_invoice.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Text = std::optional<std::string>;
using Integer = std::optional<std::int64_t>;

// These are bare JSON members without outer braces, so they can be joined with a comma and placed
// inside the profile.
constexpr std::string_view kCredit = R"("credit":{"enabled":true,"new_customer_facility":true})";
constexpr std::string_view kSettle = R"("features":{"credit_settle_invoices":true})";

// The merge of the sales documents, reduced to what this facade relies on:
// the rows it is given, else the cached ones, with fixed corrections.
class ScriptedHouseAccount final : public HouseAccountSeam {
 public:
  Result<CustomerOpenBills> customer_open_bills(Connection& connection, const CustomerKey& customer, std::uint32_t,
                                                const std::optional<OpenBillRows>& rows, bool) const override {
    // Recorded before anything can fail, and also when empty: an empty entry tells a test that the
    // merge was left to read the cache.
    given_rows.push_back(rows);
    CustomerOpenBills out;
    out.outstanding_change_minor = outstanding_change;
    out.advance_change_minor = advance_change;
    std::vector<StoredOpenInvoice> bills;
    if (rows) {
      out.summary = rows->head;
      bills = rows->rows;
    } else {
      // Returns early with the error when the stored head cannot be loaded.
      TRY_ASSIGN(out.summary, load_open_invoice_head(connection, customer));
      // The query does not filter by customer, so it returns the bills of whoever is cached. The
      // tests that look at bills cache those of CUST-1.
      for (auto& [key, name, posting_date, grand_total, outstanding] :
           connection.query<std::string, Text, std::string, std::int64_t, std::int64_t>(
               "SELECT key, name, posting_date, grand_total_minor, outstanding_minor FROM customer_open_invoice "
               "ORDER BY rowid")) {
        StoredOpenInvoice& bill = bills.emplace_back();
        bill.key = key;
        bill.name = name;
        bill.posting_date = posting_date;
        bill.grand_total_minor = grand_total;
        bill.outstanding_minor = outstanding;
      }
    }
    // A bill without a server name counts as local, so both the pending bill and the one with just
    // a local id in kAnswer come out local.
    for (auto& bill : bills) out.bills.push_back({.bill = bill, .local = !bill.name});
    return out;
  }

  // Echoes its arguments into the view, which lets a test see the customer, the precision and
  // whether a fresh record was passed, without the real estimate.
  Result<JsonValue> credit_status_view(Connection&, const CustomerKey& customer, std::uint32_t precision, Instant,
                                       const std::optional<CreditStatusRecord>& fresh) const override {
    JsonValue view = JsonValue::object();
    view.set("local_id", JsonValue(customer.local_id));
    view.set("precision", JsonValue(precision));
    view.set("fresh", JsonValue(fresh.has_value()));
    return view;
  }

  // Notes the customer before it refuses, so a refused refresh still shows up in the list.
  Result<void> fetch_unsynced_credit(PosApp&, const CustomerRow& customer) override {
    refreshed.push_back(customer.local_id);
    if (refresh_refusal) return std::unexpected(*refresh_refusal);
    return {};
  }

  // Mutable because customer_open_bills is const and still has to record its input.
  mutable std::vector<std::optional<OpenBillRows>> given_rows;
  std::vector<std::string> refreshed;
  std::optional<CoreError> refresh_refusal;
  // Both changes are in minor units: at three decimals, -2000 takes 2.000 off the total.
  std::int64_t outstanding_change = 0;
  std::int64_t advance_change = 0;
};

// The cached rows, in the order they were written.
using Head = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t, Text, std::string>;
using Bill = std::tuple<std::string, std::string, Text, Text, std::int64_t, std::int64_t>;
using CreditRow = std::tuple<std::string, std::int64_t, Integer, std::string, std::string, Integer, Text, Integer>;
// Columns are read by position, so their order here must follow the Head tuple. The same holds for
// the two queries below with Bill and CreditRow.
constexpr std::string_view kHeadSql =
    "SELECT customer_key, outstanding_minor, advance_minor, more, as_of, fetched_at FROM customer_open_invoice_head";
constexpr std::string_view kBillSql =
    "SELECT customer_key, key, name, local_id, grand_total_minor, outstanding_minor FROM customer_open_invoice "
    "ORDER BY rowid";
constexpr std::string_view kCreditSql =
    "SELECT customer_key, outstanding_minor, limit_minor, fetched_at, local_fetched_at, overdue_minor, oldest_unpaid, "
    "credit_days FROM customer_credit";

// Expands to one typed get per tuple element, so a Head reads columns 0 to 5 with the types named
// in the tuple. A column too few in the query would show up at run time, not when compiling.
template <class Row, std::size_t... I>
Row read_row(const pos::Row& row, std::index_sequence<I...>) {
  return Row{row.get<std::tuple_element_t<I, Row>>(static_cast<int>(I))...};
}

// The lines logged at info level and above.
std::vector<std::string> above_debug(const LogCapture& log) {
  std::vector<std::string> lines;
  for (auto& line : log.lines()) {
    if (!line.starts_with("debug ")) lines.push_back(std::move(line));
  }
  return lines;
}

// A registered till whose outlet profile (three decimals) says what the test
// asks, with customer c-1 (CUST-1) and c-2 known only here.
class HouseAccountTill : public ::testing::Test, public ServedTill {
 protected:
  // Registers the till and stores its credential before an app exists. The customers are written
  // straight into the database; c-2 has a null server name, so the server cannot be asked about
  // it.
  HouseAccountTill() {
    register_with_server();
    store_credential("k3y:s3cret");
    Connection db = open_core_database(dir);
    for (const auto& [local_id, erp_name] : {std::pair<std::string, Text>{"c-1", "CUST-1"}, {"c-2", std::nullopt}}) {
      db.execute(
          "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
          "updated_at) VALUES (?1, ?2, 'Rana', 'rana', 'synced', 'c', 'u')",
          local_id, erp_name);
    }
  }

  // May be called again within a test: it overwrites the cached profile and replaces the app,
  // while the bills and credit already cached in the folder stay.
  void start(std::string_view profile_members = "") {
    {
      // The inner block closes this connection before the app is built on the same folder.
      Connection db = open_core_database(dir);
      const std::string text = profile_text(profile_members);
      if (!save_profile_cache(db, read_bootstrap_text(text).value(), parse_json(text).value(), at(8, 40))) {
        FAIL() << "profile not cached";
      }
    }
    CoreConfig config = this->config();
    // The app shares the fixture's seam object, so a test can change its script or read its
    // records after the start.
    config.house_account = seam;
    app = built(std::move(config));
  }
  // Turns on both things the open bills need, the credit section and the settling feature.
  void start_allowed() { start(fmt::format("{},{}", kCredit, kSettle)); }

  // Wraps the text in the message member that the server's replies use. Calling it again for the
  // same method replaces the earlier reply.
  void answer(std::string_view method, std::string_view message) {
    server.on(method_path(method), ScriptedReply::json(200, fmt::format(R"({{"message":{}}})", message)));
  }

  // Gives the request bodies for one method in order of arrival. The list grows over the whole
  // test, so tests with several cases compare its size before and after.
  std::vector<JsonValue> asked(std::string_view method) const {
    std::vector<JsonValue> bodies;
    for (const auto& request : server.requests()) {
      if (request.path == method_path(method)) bodies.push_back(parse_json(request.body).value());
    }
    return bodies;
  }

  // Reads through the app's own database task, so the rows are those the running app sees.
  template <class Row>
  std::vector<Row> table(std::string_view sql) const {
    return app
        ->db_task([&](Connection& c) -> Result<std::vector<Row>> {
          std::vector<Row> out;
          auto statement = c.prepare(sql);
          while (statement.step())
            out.push_back(read_row<Row>(statement.row(), std::make_index_sequence<std::tuple_size_v<Row>>{}));
          return out;
        })
        .value();
  }
  std::vector<Head> heads() const { return table<Head>(kHeadSql); }
  std::vector<Bill> bills() const { return table<Bill>(kBillSql); }
  std::vector<CreditRow> credits() const { return table<CreditRow>(kCreditSql); }

  // Made with the fixture rather than in start, so it is there to be scripted at any time and
  // survives a restart of the app.
  std::shared_ptr<ScriptedHouseAccount> seam = std::make_shared<ScriptedHouseAccount>();
  std::shared_ptr<PosApp> app;
};

using OpenInvoicesFetch = HouseAccountTill;

// Mixes amounts as text and as numbers, and has four kinds of bill: one with a name, one pending,
// one with just a local id, and one with no identity at all.
constexpr std::string_view kAnswer =
    R"({"customer":"CUST-1","outstanding":"12.3456","advance":1,"as_of":"2026-03-07 08:55:00","more":true,)"
    R"("invoices":[{"name":"SINV-1","local_id":"l-1","posting_date":"2026-03-01","grand_total":20,"outstanding":"7.5"},)"
    R"({"name":"SINV-2","pending":true,"posting_date":"2026-03-02","grand_total":5,"outstanding":5},)"
    R"({"local_id":"l-3","offline_number":"T1-3","posting_date":"2026-03-03","grand_total":1,"outstanding":1},)"
    R"({"posting_date":"2026-03-04","grand_total":9,"outstanding":9}]})";

// The stored key is the server name, or "local:" plus the local id when there is no name. The
// pending bill keeps its key but loses its name, and the fourth bill is dropped because nothing
// identifies it. The padded " c-1 " also shows that the key is trimmed.
TEST_F(OpenInvoicesFetch, CachesTheAnswerInTheServersOrderAndShowsIt) {
  start_allowed();
  answer("credit.get_open_invoices", kAnswer);
  const auto view = app->fetch_open_invoices(" c-1 ", 200);
  ASSERT_TRUE(view) << view.error().message;

  // Amounts are rounded to the profile's three decimals: 12.3456 becomes 12346 and 1 becomes 1000.
  // The server's as_of is kept as sent, while fetched_at is the till's own clock.
  EXPECT_THAT(heads(), ElementsAre(Head{"CUST-1", 12346, 1000, 1, "2026-03-07 08:55:00", "2026-03-07T09:00:00.000Z"}));
  EXPECT_THAT(bills(), ElementsAre(Bill{"CUST-1", "SINV-1", "SINV-1", "l-1", 20000, 7500},
                                   Bill{"CUST-1", "SINV-2", std::nullopt, std::nullopt, 5000, 5000},
                                   Bill{"CUST-1", "local:l-3", std::nullopt, "l-3", 1000, 1000}));

  EXPECT_EQ(view->customer_key, "CUST-1");
  EXPECT_FALSE(view->offline);
  EXPECT_TRUE(view->more);
  EXPECT_EQ(view->outstanding, "12.346");
  EXPECT_EQ(view->advance, "1.000");
  EXPECT_EQ(view->as_of, "2026-03-07 08:55:00");
  ASSERT_EQ(view->bills.size(), 3u);
  EXPECT_EQ(view->bills[0], (OpenBillEntry{.key = "SINV-1",
                                           .posting_date = "2026-03-01",
                                           .name = "SINV-1",
                                           .local_id = "l-1",
                                           .offline_number = std::nullopt,
                                           .outlet = std::nullopt,
                                           .grand_total = "20.000",
                                           .outstanding = "7.500",
                                           .local = false}));
  EXPECT_TRUE(view->bills[2].local);
  // The rows handed to the merge carry the time the cache write stamped.
  ASSERT_EQ(seam->given_rows.size(), 1u);
  EXPECT_EQ(seam->given_rows[0]->head.fetched_at, "2026-03-07T09:00:00.000Z");

  const auto request = asked("credit.get_open_invoices");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].find("customer")->as_string(), "CUST-1");
  EXPECT_EQ(request[0].find("device_id")->as_string(), app->load_context()->device->device_id);
  // The local id is sent by a till with the terminal role, which this one does not have.
  EXPECT_EQ(request[0].find("customer_local_id"), nullptr);
}

// The limit is clamped, not refused: 0 is sent as 1 and 5000 as 1000. An empty object is accepted
// as an answer without bills.
TEST_F(OpenInvoicesFetch, AsksForOneToAThousandBills) {
  start_allowed();
  answer("credit.get_open_invoices", "{}");
  const std::vector<std::pair<std::uint32_t, std::int64_t>> cases = {
      {0, 1}, {1, 1}, {200, 200}, {1000, 1000}, {5000, 1000}};
  for (const auto& [limit, sent] : cases) ASSERT_TRUE(app->fetch_open_invoices("CUST-1", limit));
  const auto requests = asked("credit.get_open_invoices");
  ASSERT_EQ(requests.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(requests[i].find("limit")->as_int64(), cases[i].second) << "limit " << cases[i].first;
  }
}

// A case that does not ask still succeeds, with the view marked offline. The credit section must
// be present, but "enabled":false in it does not stop the question, so existing bills can still be
// fetched where House Account is switched off. The settling feature must be on, and the customer
// needs a server name.
TEST_F(OpenInvoicesFetch, AsksOnlyWhenTheOutletTheCustomerAndTheLinkAllowIt) {
  struct Case {
    std::string members;
    std::string customer;
    bool unreachable;
    bool asked;
  };
  const std::vector<Case> cases = {
      {fmt::format("{},{}", kCredit, kSettle), "c-1", false, true},
      {std::string(kCredit), "c-1", false, false},
      {std::string(kSettle), "c-1", false, false},
      {fmt::format("{},{}", R"("credit":{"enabled":false})", kSettle), "c-1", false, true},
      {fmt::format("{},{}", kCredit, R"("features":{"credit_settle_invoices":0})"), "c-1", false, false},
      {fmt::format("{},{}", kCredit, kSettle), "c-2", false, false},
      {fmt::format("{},{}", kCredit, kSettle), "c-1", true, false},
  };
  answer("credit.get_open_invoices", kAnswer);
  for (const auto& c : cases) {
    start(c.members);
    if (c.unreachable) app->set_server_online(false);
    // Earlier cases have already added requests, so the difference is what counts.
    const std::size_t before = asked("credit.get_open_invoices").size();
    const auto view = app->fetch_open_invoices(c.customer, 200);
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_EQ(asked("credit.get_open_invoices").size() - before, c.asked ? 1u : 0u) << c.members << " " << c.customer;
    EXPECT_EQ(view->offline, !c.asked) << c.members;
  }
}

// The customer is asked for by server name, yet the request also carries the local id, which must
// therefore come from the customer's row.
TEST_F(OpenInvoicesFetch, ATerminalNamesTheCustomersLocalId) {
  {
    Connection db = open_core_database(dir);
    // Changed before the start, so the app is built on a database that already has the role.
    db.execute("UPDATE device_profile SET role = 'terminal'");
  }
  start_allowed();
  const LogCapture quiet;
  // Hands the app a connected server link directly instead of leaving it to find one.
  app->set_erp_link(config().connector->connect(server.base_url(), "k3y", "s3cret").value());
  answer("credit.get_open_invoices", "{}");
  ASSERT_TRUE(app->fetch_open_invoices("CUST-1", 10));
  const auto request = asked("credit.get_open_invoices");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].find("customer_local_id")->as_string(), "c-1");
}

// In each case the fetch succeeds from the cache. A 502 or a malformed body is logged at info
// level; a method the server does not have, a 503 and a null message leave nothing above debug
// level.
TEST_F(OpenInvoicesFetch, AFailedFetchKeepsTheCacheAndLogsUnlessQuiet) {
  struct Case {
    ScriptedReply reply;
    std::optional<std::string> logged;
  };
  const std::vector<Case> cases = {
      {ScriptedReply::json(502, R"({"message":"bad gateway"})"),
       "open bills not fetched: server error (502): bad gateway"},
      {ScriptedReply::json(200, R"({"message":{"invoices":{}}})"),
       "open bills not fetched: unexpected server response"},
      {ScriptedReply::json(417, R"({"message":"Failed to get method for command credit.get_open_invoices"})"),
       std::nullopt},
      {ScriptedReply::json(503, R"({"message":"busy"})"), std::nullopt},
      {ScriptedReply::json(200, R"({"message":null})"), std::nullopt},
  };
  start_allowed();
  answer("credit.get_open_invoices", kAnswer);
  // Fills the cache first; without it the failing cases would have no bills to fall back on.
  ASSERT_TRUE(app->fetch_open_invoices("CUST-1", 200));
  const auto cached = bills();

  for (const auto& c : cases) {
    server.on(method_path("credit.get_open_invoices"), c.reply);
    // A new capture for each case keeps the lines of earlier cases out of the count.
    const LogCapture log;
    const auto view = app->fetch_open_invoices("CUST-1", 200);
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_TRUE(view->offline);
    EXPECT_EQ(view->bills.size(), 3u);
    EXPECT_EQ(view->outstanding, "12.346");
    EXPECT_EQ(bills(), cached);
    const auto lines = above_debug(log);
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
      EXPECT_THAT(lines[0], HasSubstr("info " + *c.logged));
    } else {
      EXPECT_THAT(lines, IsEmpty());
    }
  }
}

// Unlike a failed request, an amount beyond 64 bits is returned as an error instead of falling
// back to the cache. The cached bills must be unchanged afterwards, so a bad bill may not leave a
// half-written list.
TEST_F(OpenInvoicesFetch, AnAmountTooLargeFailsAndKeepsTheLastGoodCopy) {
  start_allowed();
  answer("credit.get_open_invoices", kAnswer);
  ASSERT_TRUE(app->fetch_open_invoices("CUST-1", 200));
  const auto cached = bills();

  answer("credit.get_open_invoices",
         R"({"outstanding":1,"invoices":[{"name":"SINV-9","grand_total":"99999999999999999999","outstanding":1}]})");
  const auto view = app->fetch_open_invoices("CUST-1", 200);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), CoreError::validation("amount out of range"));
  EXPECT_EQ(bills(), cached);
}

// A reply marked offline replaces the cached bills in the view only if its as_of is later than the
// cached one. A time without a zone is read as UTC, so 09:10+01:00 is 08:10 and loses to 08:55. An
// equal time, null and unreadable text lose as well, while 08:56 wins.
TEST_F(OpenInvoicesFetch, ABranchMastersOwnCopyIsShownWhenNewerAndNeverCached) {
  start_allowed();
  answer("credit.get_open_invoices", kAnswer);  // as of 08:55
  ASSERT_TRUE(app->fetch_open_invoices("CUST-1", 200));
  const auto cached = heads();

  struct Case {
    std::string as_of;
    bool shown;
  };
  const std::vector<Case> cases = {
      {R"("2026-03-07T09:10:00+01:00")", false},  // 08:10 UTC
      {R"("2026-03-07 08:55:00")", false},       {"null", false}, {R"("soon")", false},
      {R"("2026-03-07T08:56:00Z")", true},
  };
  for (const auto& c : cases) {
    answer("credit.get_open_invoices",
           fmt::format(R"({{"offline":true,"outstanding":2,"as_of":{},"invoices":[{{"name":"SINV-5","grand_total":2,)"
                       R"("outstanding":2}}]}})",
                       c.as_of));
    // Drops the entries of earlier fetches, so the first one below belongs to this case.
    seam->given_rows.clear();
    const auto view = app->fetch_open_invoices("CUST-1", 200);
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_TRUE(view->offline);
    ASSERT_EQ(seam->given_rows.size(), 1u);
    // Rows are handed to the merge when the copy is shown; otherwise the merge gets none and reads
    // the cache.
    EXPECT_EQ(seam->given_rows[0].has_value(), c.shown) << c.as_of;
    if (c.shown) {
      // The head carries the copy's own time, not the till's clock at 09:00, so the view does not
      // pass for newer than its data.
      EXPECT_EQ(seam->given_rows[0]->head.fetched_at, "2026-03-07T08:56:00.000Z");
      EXPECT_EQ(view->outstanding, "2.000");
    }
    EXPECT_EQ(heads(), cached);
  }
}

// With nothing cached there is no time to beat, so even a copy without as_of is shown. Its
// fetched_at is then empty, and the copy is still not stored.
TEST_F(OpenInvoicesFetch, WithoutACacheABranchMastersCopyIsShown) {
  start_allowed();
  answer("credit.get_open_invoices", R"({"offline":true,"outstanding":2,"invoices":[]})");
  const auto view = app->fetch_open_invoices("CUST-1", 200);
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_TRUE(seam->given_rows.at(0));
  EXPECT_EQ(seam->given_rows[0]->head.fetched_at, "");
  EXPECT_EQ(view->outstanding, "2.000");
  EXPECT_TRUE(heads().empty());
}

// Outstanding is 1500 - 2000 = -500 minor units, which is shown as 0.000. The advance is 250 + 500
// = 750, shown as 0.750.
TEST_F(OpenInvoicesFetch, TheOutstandingTotalNeverGoesBelowZero) {
  start_allowed();
  answer("credit.get_open_invoices", R"({"outstanding":"1.5","advance":"0.25"})");
  seam->outstanding_change = -2000;
  seam->advance_change = 500;
  const auto view = app->fetch_open_invoices("CUST-1", 200);
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->outstanding, "0.000");
  EXPECT_EQ(view->advance, "0.750");
}

using HouseAccountChecks = HouseAccountTill;

// Both operations check in the same order: the lock, then the form of the key, then whether the
// customer exists. The 141 characters are one over the limit.
TEST_F(HouseAccountChecks, RefusalsBeforeAnythingIsRead) {
  start_allowed();
  const std::vector<std::pair<std::string, CoreError>> cases = {
      {"  ", CoreError::validation("Customer is required")},
      {std::string(141, 'x'), CoreError::validation("Customer is limited to 140 characters")},
      {"c\x01", CoreError::validation("Customer contains invalid characters")},
      {"c-9", CoreError::not_found("Customer not found")},
  };
  for (const auto& [key, error] : cases) {
    EXPECT_EQ(app->fetch_open_invoices(key, 1).error(), error) << key;
    EXPECT_EQ(app->fetch_credit_status(key).error(), error) << key;
  }
  const CoreError locked = CoreError::locked("The till is locked. Enter your PIN to continue.");
  // With the lock on, a blank key gives the lock error and not "Customer is required".
  session->unlocked = std::unexpected(locked);
  // The lock comes before the key is even looked at.
  EXPECT_EQ(app->fetch_open_invoices(" ", 1).error(), locked);
  EXPECT_EQ(app->fetch_credit_status(" ").error(), locked);
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(HouseAccountChecks, WithoutASessionTheOperationsRefuse) {
  // Cleared before the start, because start takes the app's configuration from config() at that
  // point.
  session = nullptr;
  start_allowed();
  const CoreError refusal = CoreError::not_configured("the House Account records are not available");
  EXPECT_EQ(app->fetch_open_invoices("c-1", 1).error(), refusal);
  EXPECT_EQ(app->fetch_credit_status("c-1").error(), refusal);
  EXPECT_THAT(server.requests(), IsEmpty());
}

// A prefix of one space counts as missing, just like a null server address. Both operations give
// the same refusal.
TEST_F(HouseAccountChecks, AnUnregisteredTillOrAMissingProfileRefuses) {
  const std::vector<std::pair<std::string, CoreError>> cases = {
      {"UPDATE device_profile SET offline_prefix = ' '", CoreError::not_configured("This till is not registered yet")},
      {"UPDATE device_profile SET server_url = NULL", CoreError::not_configured("This till is not registered yet")},
      {"DELETE FROM profile_cache", CoreError::not_configured("POS Profile has not been downloaded yet")},
  };
  for (const auto& [sql, error] : cases) {
    // Starting again in each round saves the profile anew, so a round does not inherit the
    // deletion made by the one before.
    start_allowed();
    ASSERT_TRUE(app->db_task([&](Connection& c) -> Result<void> {
      c.execute(sql);
      return {};
    }));
    EXPECT_EQ(app->fetch_open_invoices("c-1", 1).error(), error) << sql;
    EXPECT_EQ(app->fetch_credit_status("c-1").error(), error) << sql;
    ASSERT_TRUE(app->db_task([&](Connection& c) -> Result<void> {
      // Puts the registration back. The first two cases damage different columns, and without this
      // the next round would fail for the wrong reason.
      c.execute("UPDATE device_profile SET offline_prefix = 'T1', server_url = ?1", server.base_url());
      return {};
    }));
  }
  EXPECT_THAT(server.requests(), IsEmpty());
}

// Switches sent as the text "1" or the number 1 count as on. An existing account can be shown with
// less, but a new one needs both the credit section enabled and the new customer facility.
TEST_F(HouseAccountChecks, ANewAccountNeedsBothSwitches) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(kCredit), true},
      {R"("credit":{"enabled":"1","new_customer_facility":1})", true},
      {R"("credit":{"enabled":true})", false},
      {R"("credit":{"enabled":false,"new_customer_facility":true})", false},
      {"", false},
  };
  for (const auto& [members, allowed] : cases) {
    start(members);
    const auto checked = app->require_house_account();
    if (allowed) {
      EXPECT_TRUE(checked) << members;
    } else {
      EXPECT_EQ(checked.error(), CoreError::validation("House Account is not switched on at this outlet")) << members;
    }
  }
}

using CreditStatusFetch = HouseAccountTill;

// Each answer replaces the customer's single row. The server's as_of becomes fetched_at when it
// can be read, otherwise the clock is used; local_fetched_at is the clock in all cases. A limit of
// zero or below is stored as null. An overdue amount out of range, or credit_days of 4294967296,
// one more than 32 bits hold, is dropped to null without failing the fetch.
TEST_F(CreditStatusFetch, CachesEachAnswerAsTheServerMeantIt) {
  start(kCredit);
  struct Case {
    std::string answer;
    CreditRow stored;
    std::optional<bool> credit_enabled;  // the switch handed back as the server sent it
  };
  const std::string now = "2026-03-07T09:00:00.000Z";
  const std::vector<Case> cases = {
      {R"({"credit_limit":"500.5","outstanding":"12.3456","as_of":"2026-03-07 08:30:00","overdue":3,)"
       R"("oldest_unpaid":"2026-02-01","credit_days":30,"credit_enabled":false})",
       {"CUST-1", 12346, 500500, "2026-03-07T08:30:00.000Z", now, 3000, "2026-02-01", 30},
       false},
      {R"({"credit_limit":0,"outstanding":1,"credit_enabled":true})",
       {"CUST-1", 1000, std::nullopt, now, now, std::nullopt, std::nullopt, std::nullopt},
       true},
      {R"({"credit_limit":-5,"outstanding":1,"as_of":"later"})",
       {"CUST-1", 1000, std::nullopt, now, now, std::nullopt, std::nullopt, std::nullopt},
       std::nullopt},
      {R"({"outstanding":1,"overdue":"99999999999999999999","credit_days":4294967296})",
       {"CUST-1", 1000, std::nullopt, now, now, std::nullopt, std::nullopt, std::nullopt},
       std::nullopt},
  };
  for (const auto& c : cases) {
    answer("credit.get_status", c.answer);
    const auto status = app->fetch_credit_status("c-1");
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->view.find("fresh")->as_bool(), true);
    EXPECT_THAT(credits(), ElementsAre(c.stored)) << c.answer;
    // Compared as an optional: a switch the server left out stays empty and is not turned into
    // false.
    EXPECT_EQ(status->credit_enabled, c.credit_enabled) << c.answer;
  }
  const auto request = asked("credit.get_status").back();
  EXPECT_EQ(request.find("customer")->as_string(), "CUST-1");
  EXPECT_NE(request.find("device_id"), nullptr);
}

// The outstanding total and the limit are strict where the overdue amount is lenient: if either is
// out of range the whole fetch fails and no row is written.
TEST_F(CreditStatusFetch, AnOutstandingOrLimitTooLargeFailsTheFetch) {
  start(kCredit);
  for (const std::string_view body :
       {R"({"outstanding":"99999999999999999999"})", R"({"outstanding":1,"credit_limit":"99999999999999999999"})"}) {
    answer("credit.get_status", body);
    EXPECT_EQ(app->fetch_credit_status("CUST-1").error(), CoreError::validation("amount out of range")) << body;
  }
  EXPECT_TRUE(credits().empty());
}

// Here "enabled":false does stop the question, unlike for the open bills. When the server is not
// asked, the call still returns a view built without a fresh record, for the same customer and at
// the profile's three decimals.
TEST_F(CreditStatusFetch, AsksOnlyWhenTheHouseAccountIsOnAndTheCustomerIsKnownThere) {
  answer("credit.get_status", R"({"outstanding":1})");
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {std::string(kCredit), "c-1", true},
      {R"("credit":{"enabled":false})", "c-1", false},
      {"", "c-1", false},
      {std::string(kCredit), "c-2", false},
  };
  for (const auto& [members, customer, asks] : cases) {
    start(members);
    const std::size_t before = asked("credit.get_status").size();
    const auto status = app->fetch_credit_status(customer);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(asked("credit.get_status").size() - before, asks ? 1u : 0u) << members << " " << customer;
    EXPECT_EQ(status->view.find("fresh")->as_bool(), asks);
    EXPECT_EQ(status->view.find("local_id")->as_string(), customer);
    EXPECT_EQ(status->view.find("precision")->as_int64(), 3);
  }
}

// The two sources fail independently and neither stops the call. The order of the log lines shows
// that the server is asked first and the branch refresh follows, and the refresh receives the
// local id although the server name was given.
TEST_F(CreditStatusFetch, AFailingBranchRefreshOrServerStillGivesTheEstimate) {
  start(kCredit);
  server.on(method_path("credit.get_status"), ScriptedReply::json(500, R"({"message":"boom"})"));
  seam->refresh_refusal = CoreError::offline("branch master unreachable");
  const LogCapture log;
  const auto status = app->fetch_credit_status("CUST-1");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_FALSE(status->view.find("fresh")->as_bool());
  EXPECT_FALSE(status->facility_change_pending);
  // With no answer from the server the switch is unknown, so it stays empty.
  EXPECT_EQ(status->credit_enabled, std::nullopt);
  EXPECT_EQ(seam->refreshed, std::vector<std::string>{"c-1"});
  const auto lines = above_debug(log);
  // Checked before indexing, and it also makes sure that nothing else was logged above debug
  // level.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], HasSubstr("info credit status not fetched: server error (500): boom"));
  EXPECT_THAT(lines[1], HasSubstr("info branch credit not refreshed: branch master unreachable"));
}

}  // namespace
}  // namespace pos::testing
