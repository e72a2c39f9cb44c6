/*
 * Checks what the hub answers from its copies of the branch's invoices: searching and listing
 * them, summing one up, and working out a customer's credit from them. Rows are put in directly
 * through add, while the credit test moves them on with the same functions that record synced
 * events. That test depends on synced_at keeping the first time, since it decides which sales
 * count.
 */
#include "pos-core/src/repo/branch/branch_invoice_query.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/repo/branch/branch_event.hpp"
#include "pos-core/src/repo/credit/credit_activity.hpp"
#include "pos-core/src/repo/credit/house_account.hpp"
#include "pos-core/src/repo/sales/sales_invoice.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {
namespace {

using Text = std::optional<std::string>;

// Defaults cover what a test does not care about, so each row names just the fields that matter to
// it. Empty optionals are stored as NULL.
struct Copy {
  std::string local_id;
  std::string offline_number;
  Text erp_name{};
  Text customer_name{};
  Text customer{};
  bool is_return = false;
  std::string created_at = "2026-03-07T08:00:00.000Z";
  std::string sync_state = "at_hub";
  std::string device_id = "term-1";
  std::string payload = "{}";
};

InvoiceFilter filter(Text query, InvoiceKind kind, std::uint32_t limit, std::optional<SyncState> state = std::nullopt) {
  InvoiceFilter out;
  out.query = std::move(query);
  out.kind = kind;
  out.sync_state = state;
  out.limit = limit;
  return out;
}

// The branch's invoice copies on a database file, as the hub keeps them.
class BranchInvoices : public ::testing::Test {
 protected:
  // The two totals differ, 4.03 and 4.05, so a summary shows which one it took. Each row belongs
  // to customer 'c-1', the one the credit test asks about, and created_at serves as updated_at
  // too.
  void add(const Copy& c) {
    db.execute(
        "INSERT INTO branch_invoice (local_id, device_id, device_short, offline_number, erp_name, is_return, "
        "customer, customer_local_id, customer_name, currency, grand_total, rounded_total, posting_date, "
        "posting_time, sync_state, payload_json, created_at, updated_at) VALUES (?1, ?2, 'T2', ?3, ?4, ?5, ?6, "
        "'c-1', ?7, 'JOD', '4.03', '4.05', '2026-03-07', '08:00:00', ?8, ?9, ?10, ?10)",
        c.local_id, c.device_id, c.offline_number, c.erp_name, c.is_return, c.customer, c.customer_name, c.sync_state,
        c.payload, c.created_at);
  }

  // Joins the ids in the order returned, so one comparison checks both the matches and their
  // order.
  std::string listed(const InvoiceFilter& filter) {
    std::string ids;
    const std::vector<InvoiceSummary> summaries = list_branch_invoices(db, filter).value();
    for (const InvoiceSummary& summary : summaries) {
      if (!ids.empty()) ids += ' ';
      ids += summary.local_id;
    }
    return ids;
  }

  // Declared ahead of db so that the database is closed before the directory object is destroyed.
  TempDir dir;
  Connection db = open_core_database(dir);
};

TEST_F(BranchInvoices, SearchMatchesTheTypedTextLiterallyInAnyCase) {
  // Each row is a second older than the one before, so newest first equals the order of adding.
  // Were % taken as a wildcard, "50%" would also find T2-500.
  add({.local_id = "fifty", .offline_number = "T2-50%", .created_at = "2026-03-07T08:00:05.000Z"});
  add({.local_id = "five-hundred", .offline_number = "T2-500", .created_at = "2026-03-07T08:00:04.000Z"});
  add({.local_id = "underscore",
       .offline_number = "T2-1",
       .customer_name = "a_b",
       .created_at = "2026-03-07T08:00:03.000Z"});
  // Differs from "a_b" just where the underscore stands, which as an SQL wildcard would match the
  // x.
  add({.local_id = "any-char",
       .offline_number = "T2-2",
       .customer_name = "axb",
       .created_at = "2026-03-07T08:00:02.000Z"});
  // SQLite's own LIKE ignores case for ASCII letters alone by default, so finding this name by its
  // lower-case form needs more than that.
  add({.local_id = "school",
       .offline_number = "T2-3",
       .customer_name = "\u00c9COLE DU NORD",
       .created_at = "2026-03-07T08:00:01.000Z"});
  add({.local_id = "by-erp",
       .offline_number = "T2-4",
       .erp_name = "ACC-SINV-77",
       .customer = "CUST-\\9",
       .is_return = true,
       .created_at = "2026-03-07T08:00:00.000Z"});
  struct Case {
    Text query;
    InvoiceKind kind;
    std::uint32_t limit;
    const char* ids;
  };
  // Blanks around a query are dropped, and a query of blanks alone lists everything. A limit of 0
  // still gives one row.
  const Case cases[] = {
      {"50%", InvoiceKind::all, 20, "fifty"},
      {"a_b", InvoiceKind::all, 20, "underscore"},
      {" \u00e9cole ", InvoiceKind::all, 20, "school"},
      {"acc-sinv", InvoiceKind::all, 20, "by-erp"},
      {"cust-\\", InvoiceKind::all, 20, "by-erp"},  // the customer's back-office name stands in for a name
      {"t2-", InvoiceKind::sales, 20, "fifty five-hundred underscore any-char school"},
      {"t2-", InvoiceKind::returns, 20, "by-erp"},
      {"   ", InvoiceKind::all, 2, "fifty five-hundred"},
      {std::nullopt, InvoiceKind::all, 0, "fifty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.value_or("(none)"));
    EXPECT_EQ(listed(filter(c.query, c.kind, c.limit)), c.ids);
  }
  EXPECT_EQ(listed(filter(std::nullopt, InvoiceKind::all, 20, SyncState::synced)), "");
  EXPECT_EQ(listed(filter(std::nullopt, InvoiceKind::all, 1, SyncState::at_hub)), "fifty");
}

TEST_F(BranchInvoices, ListedAtMostFiveHundredNewestThenHigherNumberFirst) {
  // All rows share one created_at, so the offline number decides the order. Padding to four digits
  // makes text order equal number order, and the newest 500 of 510 run from 0509 down to 0010.
  for (int i = 0; i < 510; ++i)
    add({.local_id = "inv-" + std::to_string(i), .offline_number = fmt::format("T2-{:04}", i)});
  const auto all = list_branch_invoices(db, filter(std::nullopt, InvoiceKind::all, 10000)).value();
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.front().offline_number, "T2-0509");
  EXPECT_EQ(all.back().offline_number, "T2-0010");
}

TEST_F(BranchInvoices, SummaryShowsTheAmountDueAndANameForTheCustomer) {
  // The three rows cover the steps of the name shown: customer_name, else customer, else an empty
  // text.
  add({.local_id = "named", .offline_number = "T2-1", .customer_name = "Rana", .customer = "CUST-1"});
  add({.local_id = "erp-only", .offline_number = "T2-2", .customer = "CUST-2", .is_return = true});
  add({.local_id = "nameless", .offline_number = "T2-3"});
  // The link is stored as a local id, but the summary shows the offline number of the sale it
  // points to.
  db.execute("UPDATE branch_invoice SET return_against_local_id = 'named' WHERE local_id = 'erp-only'");
  const auto summary = [&](const char* id) {
    return branch_invoice_summary(*branch_invoice_by_local_id(db, id).value());
  };
  // The grand_total shown is the rounded total, 4.05, not the stored grand total of 4.03.
  EXPECT_EQ(summary("named"), (InvoiceSummary{.local_id = "named",
                                              .offline_number = "T2-1",
                                              .customer_name = "Rana",
                                              .posting_date = "2026-03-07",
                                              .posting_time = "08:00:00",
                                              .grand_total = "4.05",
                                              .currency = "JOD",
                                              .sync_state = SyncState::at_hub}));
  EXPECT_EQ(summary("erp-only").customer_name, "CUST-2");
  EXPECT_EQ(summary("erp-only").return_against, "T2-1");
  EXPECT_EQ(summary("nameless").customer_name, "");
  // The number is found despite blanks around it and lower-case letters.
  EXPECT_EQ(find_branch_sale(db, "  t2-1 ").value()->local_id, "named");
}

// A sale the back office took before `since` is in the balance the asking
// till holds; writing its status again must not count it anew.
TEST_F(BranchInvoices, CreditCountsSyncedSalesByWhenTheyWereFirstSynced) {
  const std::string on_account = R"({"on_account":"2.50"})";
  add({.local_id = "early", .offline_number = "T2-1", .sync_state = "queued", .payload = on_account});
  add({.local_id = "late", .offline_number = "T2-2", .sync_state = "queued", .payload = on_account});
  add({.local_id = "open", .offline_number = "T2-3", .sync_state = "at_hub", .payload = on_account});
  // No event is called "none", yet the call succeeds and marks the copy, so the copies do not
  // depend on the event's row.
  ASSERT_TRUE(set_branch_event_status(db, "none", "early", SyncState::synced, std::nullopt, at(9, 0)));
  // The same sale answered again later, as a repeated push is.
  ASSERT_TRUE(mark_sales_invoice_synced(db, "early", {.erp_name = "ACC-1"}, at(11, 0)));
  // A third answer for "early"; its synced_at must still be 09:00 afterwards.
  ASSERT_TRUE(record_branch_event_synced(db, "none", "early", {.erp_name = "ACC-1"}, at(11, 30)));
  ASSERT_TRUE(record_branch_event_synced(db, "none", "late", {.erp_name = "ACC-2"}, at(11, 0)));
  const CustomerKey customer{.local_id = "c-1", .erp_name = std::nullopt};
  // "early" was first synced at 09:00, before this moment, and "late" at 11:00, after it. Each
  // sale has 2.50 on account, or 250 at two decimals, so 500 means two sales counted. Without a
  // moment to compare with, synced sales are left out altogether.
  const std::string since = format_utc_millis(at(10, 0));
  EXPECT_EQ(branch_credit_usage(db, "hub-device", customer, 2, since).value(), 500);         // late + open
  EXPECT_EQ(branch_credit_usage(db, "hub-device", customer, 2, std::nullopt).value(), 250);  // open only
  const auto open_bills = branch_open_bills(db, "hub-device", customer, 2, since).value();
  ASSERT_EQ(open_bills.size(), 2u);
  EXPECT_EQ(open_bills[0].local_id, "late");
  EXPECT_EQ(open_bills[1].local_id, "open");
  // The sqlite3 tool, reading the file as any other program would.
  const std::string command = fmt::format(
      "sqlite3 -readonly '{}' \"SELECT local_id || '=' || quote(synced_at) FROM branch_invoice ORDER BY local_id\"",
      (dir / "pos.db").string());
  // Needs the sqlite3 tool on the path. Without it the shell still starts, so the pipe is not
  // null, and the test fails at the comparison with an empty text.
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string shown;
  char buffer[256];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) shown.append(buffer, n);
  ::pclose(pipe);
  EXPECT_EQ(shown, "early='2026-03-07T09:00:00.000Z'\nlate='2026-03-07T11:00:00.000Z'\nopen=NULL\n");
}

}  // namespace
}  // namespace pos::testing
