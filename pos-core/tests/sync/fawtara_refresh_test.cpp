/*
 * Drives refresh_fawtara_statuses on a till with a scripted server and a clock the tests move, and
 * checks which invoices are asked about, what is stored and what is logged. The fixture sets the
 * clock to noon UTC, turns fawtara on and caches a profile with the outlet's zone. A test then
 * adds invoices, scripts an answer before the refresh that will use it, and reads back the
 * requests, rows and log lines. The last test calls the candidate query directly on a till without
 * a cached profile.
 */
#include "pos-core/src/sync/fawtara_refresh.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/time_zone.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/profile.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;
using Text = std::optional<std::string>;

// At 12:00 UTC on 7 March it is already 8 March in the outlet's zone (UTC+14),
// so the oldest posting date still asked is 22 February.
constexpr std::string_view kZone = "Pacific/Kiritimati";

// The defaults describe an invoice that is due: synced, pending, recently posted and never
// checked. A test therefore names just the fields that make its invoice differ.
struct Invoice {
  std::string_view local_id;
  std::string_view posting_date = "2026-03-07";
  Text checked_at{};
  Text status = "Pending";
  std::string_view sync_state = "synced";
  std::string_view created_at = "2026-03-07T08:00:00.000Z";
  std::string_view offline_number{};  // the local id when empty
};

class FawtaraRefresh : public ::testing::Test {
 protected:
  FawtaraRefresh() {
    till.clock->advance(3h);  // 12:00 UTC
    till.db.execute("UPDATE device_profile SET fawtara = 1");
    const std::string profile = profile_text(fmt::format(R"("site_timezone":"{}")", kZone));
    // Thrown because gtest's ASSERT macros cannot be used in a constructor. Without the cached
    // profile the tests would run on the computer's date instead of the outlet's.
    if (!save_profile_cache(till.db, read_bootstrap_text(profile).value(), parse_json(profile).value(), at(8, 1))) {
      throw std::runtime_error("profile not cached");
    }
  }

  // Each invoice starts with the document id DOC-OLD, so that a test can tell an id left alone
  // from one that was written or cleared. created_at fills updated_at too.
  void add(const Invoice& invoice) {
    till.db.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer_name, posting_date, "
        "posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, "
        "grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
        "tax_breakdown_json, cashier, sync_state, created_at, updated_at, fawtara_status, fawtara_document_id, "
        "fawtara_checked_at) "
        "VALUES (?1, ?2, 'P', 'C', 'Walk-in', ?3, '10:00:00', 'JOD', 3, '1', 0, 0, 0, 0, 0, 0, 0, 0, "
        "'[]', 'u', ?4, ?5, ?5, ?6, 'DOC-OLD', ?7)",
        invoice.local_id, invoice.offline_number.empty() ? invoice.local_id : invoice.offline_number,
        invoice.posting_date, invoice.sync_state, invoice.created_at, invoice.status, invoice.checked_at);
  }

  // Runs the step; its log lines.
  std::vector<std::string> refresh() {
    // The capture lives for this one call, so lines from the setup or an earlier refresh are not
    // in the result.
    const LogCapture capture;
    refresh_fawtara_statuses(till.app(), ErpClient(till.erp), till.device_id);
    return capture.lines();
  }

  // The ids of each status request.
  std::vector<std::vector<std::string>> asked() const {
    std::vector<std::vector<std::string>> requests;
    for (const auto& request : till.erp->requests()) {
      EXPECT_EQ(request.method, kFawtaraStatusMethod);
      std::vector<std::string> ids;
      for (const JsonValue& id : request.params.find("local_ids")->items()) ids.push_back(id.as_string());
      requests.push_back(std::move(ids));
    }
    return requests;
  }

  using Row = std::tuple<std::string, Text, Text, Text>;
  std::vector<Row> rows() {
    // Sorted by id, so the expected rows do not depend on the order in which invoices were added.
    return till.db.query<std::string, Text, Text, Text>(
        "SELECT local_id, fawtara_status, fawtara_document_id, fawtara_checked_at FROM sales_invoice "
        "ORDER BY local_id");
  }

  // Counts back from a fixed noon, not from the till's clock: ago(10s) stays 11:59:50 even after a
  // test has moved the clock on.
  static std::string ago(std::chrono::seconds by) { return format_utc_millis(at(12, 0) - by); }

  bool not_offered() { return till.app().sync_status().fawtara_not_offered(); }

  PushTill till;
};

TEST_F(FawtaraRefresh, AsksForTheDueInvoicesNeverCheckedFirstThenTheLongestUnchecked) {
  // Added in an order other than the expected one, so that insertion order cannot pass for
  // sorting. The pair at 299 and 301 seconds encloses the shortest time between checks. By the UTC
  // date, 7 March, an invoice of 21 February would be 14 days old and still asked; it is left out
  // because the outlet is already at 8 March.
  for (const Invoice& invoice : {
           Invoice{.local_id = "checked-301s", .checked_at = ago(301s)},
           Invoice{.local_id = "checked-299s", .checked_at = ago(299s)},
           Invoice{.local_id = "checked-1h", .checked_at = ago(1h)},
           Invoice{.local_id = "new-later", .created_at = "2026-03-07T09:00:00.000Z"},
           Invoice{.local_id = "new-second", .offline_number = "N2"},
           Invoice{.local_id = "new-first", .status = std::nullopt, .offline_number = "N1"},
           Invoice{.local_id = "posted-14-days", .posting_date = "2026-02-22", .offline_number = "N3"},
           Invoice{.local_id = "posted-15-days", .posting_date = "2026-02-21"},
           Invoice{.local_id = "accepted", .status = "Accepted"},
           Invoice{.local_id = "with-warnings", .status = "Accepted with warnings"},
           Invoice{.local_id = "rejected", .status = "Rejected"},
           Invoice{.local_id = "unsent", .sync_state = "queued"},
       }) {
    add(invoice);
  }
  till.erp->then_answer("[]");
  EXPECT_EQ(refresh(), std::vector<std::string>{});
  ASSERT_EQ(till.erp->requests().size(), 1u);
  EXPECT_EQ(till.erp->requests()[0].params.find("device_id")->as_string(), till.device_id);
  // Never checked come first, by creation time: three from 08:00 in the order of their offline
  // numbers N1, N2, N3, then the one from 09:00. The checked ones follow, an hour ago before 301
  // seconds ago. A missing status is asked about like "Pending"; a final status or an unsynced
  // invoice is not.
  EXPECT_EQ(asked()[0], (std::vector<std::string>{"new-first", "new-second", "posted-14-days", "new-later",
                                                  "checked-1h", "checked-301s"}));
}

// The answer covers the uneven cases: A is listed without a status and keeps what it had, B is
// listed twice and the first entry counts, C is missing yet still marked as checked, and not-due
// is ignored because it was not asked about.
TEST_F(FawtaraRefresh, StoresTheAnswersAndMarksEveryAskedInvoiceChecked) {
  add({.local_id = "A"});
  add({.local_id = "B"});
  add({.local_id = "C"});
  add({.local_id = "not-due", .checked_at = ago(10s)});
  till.erp->then([this](const JsonValue&) -> ErpResult<JsonValue> {
    till.clock->advance(2s);  // the answer takes its time: the check time is when it came
    return *parse_json(R"({"results":[
        {"local_id":"A"},
        {"local_id":"B","fawtara_status":"Accepted","document_id":"FW-1"},
        {"local_id":"B","fawtara_status":"Rejected"},
        {"local_id":"not-due","fawtara_status":"Rejected","document_id":"FW-9"}]})");
  });
  EXPECT_EQ(refresh(), std::vector<std::string>{});
  const Text answered = "2026-03-07T12:00:02.000Z";
  EXPECT_EQ(rows(), (std::vector<Row>{{"A", "Pending", "DOC-OLD", answered},
                                      {"B", "Accepted", "FW-1", answered},
                                      {"C", "Pending", "DOC-OLD", answered},
                                      {"not-due", "Pending", "DOC-OLD", ago(10s)}}));
}

// Marking invoices as checked is what moves the backlog on: the first pass takes 50 of the 55 and
// stamps them, so the second finds the remaining five.
TEST_F(FawtaraRefresh, WorksThroughABacklogFiftyAPass) {
  for (int n = 0; n < 55; ++n) {
    // Padded to two digits because all 55 share a creation time and their order then comes from
    // text: unpadded, "L10" would sort before "L2".
    add({.local_id = fmt::format("L{:02}", n)});
  }
  till.erp->then_answer(R"({"results":[]})");
  // A null answer reads as one without results, so these five are marked as checked as well.
  till.erp->then_answer("null");
  refresh();
  refresh();
  const auto requests = asked();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].size(), 50u);
  EXPECT_EQ(requests[0].front(), "L00");
  EXPECT_EQ(requests[1], (std::vector<std::string>{"L50", "L51", "L52", "L53", "L54"}));
  for (const auto& [id, status, document, checked] : rows()) {
    EXPECT_EQ(status, "Pending") << id;
    EXPECT_EQ(checked, "2026-03-07T12:00:00.000Z") << id;
  }
  // Every one was checked just now.
  refresh();
  // No third answer was scripted and the clock has not moved, so the refresh must end before it
  // sends a request.
  EXPECT_EQ(asked().size(), 2u);
}

TEST_F(FawtaraRefresh, ATillThatIssuesNoEInvoicesNeverAsks) {
  add({.local_id = "A"});
  till.db.execute("UPDATE device_profile SET fawtara = 0");
  EXPECT_EQ(refresh(), std::vector<std::string>{});
  EXPECT_TRUE(till.erp->requests().empty());
}

TEST_F(FawtaraRefresh, AFailedAskIsLoggedAndStoresNothing) {
  // Two errors mean that the server lacks the method: not_found, and status 417 with "Failed to
  // get method". The same 417 with another message, like the remaining cases, skips this pass and
  // leaves the method to be tried again.
  const struct {
    std::optional<ErpError> error;  // none: the answer below
    std::string_view answer;
    std::string_view log;
    bool not_offered;
  } cases[] = {
      {ErpError::not_found("method not found"), "", "info server has no fawtara status: method not found", true},
      {ErpError::frappe("Failed to get method for command fawtara.get_status", "AttributeError", 417), "",
       "info server has no fawtara status: Failed to get method for command fawtara.get_status", true},
      {ErpError::frappe("Invoice locked", "ValidationError", 417), "", "info fawtara status skipped: Invoice locked",
       false},
      {ErpError::server(502, "bad gateway"), "", "info fawtara status skipped: server error (502): bad gateway", false},
      {ErpError::timeout(), "", "info fawtara status skipped: request to server timed out", false},
      {std::nullopt, R"({"statuses":[]})",
       "info fawtara status skipped: unexpected server response: invalid type: null, expected a sequence", false},
      {std::nullopt, R"([{"fawtara_status":"Accepted"}])",
       "info fawtara status skipped: unexpected server response: missing field `local_id`", false},
  };
  add({.local_id = "A"});
  const auto before = rows();
  for (const auto& c : cases) {
    // The first two cases record that the method is not offered, and with that in place the cases
    // after them would send no request at all.
    till.app().sync_status().forget_server_state();
    if (c.error) {
      till.erp->then_fail(*c.error);
    } else {
      till.erp->then_answer(c.answer);
    }
    const LogCapture capture;
    refresh_fawtara_statuses(till.app(), ErpClient(till.erp), till.device_id);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{std::string(c.log)});
    EXPECT_EQ(not_offered(), c.not_offered) << c.log;
    // The rows include the check time, so an unchanged row also means the invoice is still due.
    // That is why one invoice serves all the cases and the request count at the end equals their
    // number.
    EXPECT_EQ(rows(), before) << c.log;
  }
  EXPECT_EQ(till.erp->requests().size(), std::size(cases));
}

TEST_F(FawtaraRefresh, AServerWithoutTheMethodIsNotAskedAgainInThisProcess) {
  add({.local_id = "A"});
  till.erp->then_fail(ErpError::not_found("no such method"));
  refresh();
  // An hour rules out a pause that simply runs out. The invoice is still due, as the failed ask
  // stored nothing, so the silence comes from the remembered answer.
  till.clock->advance(1h);
  EXPECT_EQ(refresh(), std::vector<std::string>{});
  EXPECT_EQ(till.erp->requests().size(), 1u);
  EXPECT_TRUE(not_offered());
  // A reset forgets it with the rest of what the sync learned of its server.
  till.app().sync_status().forget_server_state();
  EXPECT_FALSE(not_offered());
}

TEST_F(FawtaraRefresh, DatabaseFailuresAreLoggedAndTheStepEnds) {
  add({.local_id = "A"});
  // The trigger aborts any update of an invoice, so the request goes out and is answered, but the
  // status cannot be stored and stays "Pending".
  till.db.execute(
      "CREATE TRIGGER refuse_check BEFORE UPDATE ON sales_invoice BEGIN SELECT RAISE(ABORT, 'refused'); END");
  till.erp->then_answer(R"([{"local_id":"A","fawtara_status":"Accepted"}])");
  EXPECT_EQ(refresh(), std::vector<std::string>{"warning could not store fawtara status: database error: refused"});
  EXPECT_EQ(std::get<1>(rows()[0]), "Pending");

  // The profile is read before the server is asked, so with broken JSON the step ends early and
  // the request count stays at 1.
  till.db.execute("UPDATE profile_cache SET bootstrap_json = 'not json'");
  const auto lines = refresh();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("warning fawtara status: cached POS Profile is unreadable: ")) << lines[0];
  EXPECT_EQ(till.erp->requests().size(), 1u);
}

// With no outlet profile cached the outlet's date is the computer's.
TEST(FawtaraCandidates, WithoutACachedProfileTheComputersDateCounts) {
  PushTill till;
  till.db.execute("UPDATE device_profile SET fawtara = 1");
  const Instant now = at(12, 0);
  // The local date is taken as midnight UTC purely for counting: whole days can then be subtracted
  // without a clock change in the local zone shifting the result.
  const auto today = parse_utc_millis(local_date_text(std::nullopt, now) + "T00:00:00.000Z").value();
  // The first ten characters of the timestamp are its date, as in "2026-02-21".
  const auto day = [&](int back) { return format_utc_millis(today - std::chrono::days(back)).substr(0, 10); };
  // The two invoices differ in id and posting date alone, so the date decides: 14 days back is
  // still due, 15 is not. Status and check time are left out of the insert, which makes both count
  // as never checked.
  for (const auto& [id, date] : {std::pair{"D14", day(14)}, std::pair{"D15", day(15)}}) {
    till.db.execute(
        "INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer_name, posting_date, "
        "posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, total_taxes_minor, "
        "grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, change_amount_minor, "
        "tax_breakdown_json, cashier, sync_state, created_at, updated_at) "
        "VALUES (?1, ?1, 'P', 'C', 'Walk-in', ?2, '10:00:00', 'JOD', 3, '1', 0, 0, 0, 0, 0, 0, 0, 0, "
        "'[]', 'u', 'synced', 'x', 'x')",
        std::string_view(id), date);
  }
  const auto due = invoices_due_for_einvoice_check(till.db, format_utc_millis(now), now);
  ASSERT_TRUE(due) << due.error().message;
  EXPECT_EQ(*due, std::vector<std::string>{"D14"});
}

}  // namespace
}  // namespace pos::testing
