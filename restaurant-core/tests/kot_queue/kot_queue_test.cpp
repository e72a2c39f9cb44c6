/*
 * Exercises the stored queue of kitchen tickets and slips that still have to print, against a real
 * database in a temporary directory. Rows in rest_kot_print are told apart by KOT, kind (ticket,
 * void or cancel) and printer key; a failed print adds or updates a row, and a successful one
 * removes it. The tests write through the keep functions or raw SQL, then compare what the loader
 * returns with the columns themselves. Separate cases cover the record of which printer got which
 * lines, in rest_kot_dispatch, and the JSON form of a queue job.
 */
#include "restaurant-core/src/kot_queue/kot_queue.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Strings = std::vector<std::string>;
using Text = std::optional<std::string>;

// Times are offsets from one fixed base, so at(1) is later than at(0) by exactly one second and no
// result depends on the clock.
pos::Instant at(int seconds, int millis = 0) {
  return pos::Instant{} + std::chrono::seconds(1'800'000'000 + seconds) + std::chrono::milliseconds(millis);
}

// The printed flag ends up only in print_count, 1 or 0. That count is what separates K1 from K2
// when cancel slips are kept.
KotRecord kot(std::string local_id, bool printed) {
  KotRecord record;
  record.local_id = std::move(local_id);
  record.station = "Grill";
  record.kot_no = 3;
  record.printed_no = "T1-7";
  record.status = "fired";
  record.print_count = printed ? 1 : 0;
  return record;
}

// One line and one ticket for each of K1 (printed) and K2 (not printed), so a test can see whether
// the other ticket's data leaks into a result.
OrderRecord order() {
  OrderRecord record;
  record.name = "O1";
  record.local_id = "O1";
  record.status = "open";
  record.source = "pos";
  record.order_type = "dine_in";
  record.order_number = "12";
  record.table = "T4";
  OrderLineRecord line;
  line.line_id = "a";
  line.item_code = "SOUP";
  line.qty = "1";
  line.rate = "5";
  line.status = "sent";
  line.kot = "K1";
  OrderLineRecord other = line;
  other.line_id = "z";
  other.kot = "K2";
  record.lines = {line, other};
  record.kots = {kot("K1", true), kot("K2", false)};
  return record;
}

// A slip that is ok carries neither a problem text nor a reason; a failed one carries both. The
// initializer is positional, so its order must follow the members of PrintedSlip.
PrintedSlip slip(std::string key, Strings lines, bool ok) {
  return {"Bar",
          std::move(key),
          std::move(lines),
          ok,
          ok ? Text() : Text("Printer Bar: no answer"),
          ok ? Text() : Text("no_answer"),
          false};
}

class KotQueueTest : public ::testing::Test {
 protected:
  // Declared before db because members are destroyed in reverse order: the connection closes
  // before its directory goes.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", at(0));
  const OrderRecord order_ = order();

  // A failed load is reported with its message and yields an empty list, so the value is not read
  // from an error.
  std::vector<KotQueueEntry> queue() {
    auto entries = load_kot_print_queue(db);
    EXPECT_TRUE(entries) << entries.error().message;
    return entries.value_or(std::vector<KotQueueEntry>{});
  }

  // kot, kind, key, station, printer, attempts, last_error of every row.
  std::vector<std::tuple<std::string, std::string, std::string, Text, Text, std::int64_t, Text>> rows() {
    // Reads the columns directly, without the loader under test. The ORDER BY makes the order of
    // the expected rows fixed.
    return db.query<std::string, std::string, std::string, Text, Text, std::int64_t, Text>(
        "SELECT kot_local_id, kind, printer_key, station, printer, attempts, last_error FROM rest_kot_print "
        "ORDER BY kot_local_id, kind, printer_key");
  }

  // Puts in a row as if left by earlier work, with no check of ticket_json, which lets a test
  // store broken text. Station, printer and last_error stay null and attempts stays 0; both
  // timestamps are at(0).
  void add_row(const std::string& kot_id, const std::string& kind, const std::string& key, const Text& ticket_json) {
    db.execute(
        "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, ticket_json, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, 'O1', ?4, ?5, ?5)",
        kot_id, kind, key, ticket_json, pos::format_utc_millis(at(0)));
  }
};

// Both keeps have the same KOT, kind and empty printer key, so they meet in one row. The line ids
// are joined without duplicates in the order first seen: {a, b} then {b, a, c} gives a, b, c.
// Attempts, last_error and updated_at follow the second call, while created_at stays with the
// first.
TEST_F(KotQueueTest, VoidSlipGathersLinesUntilAllPrinted) {
  ASSERT_TRUE(keep_void_slip(db, order_, kot("K1", true), Strings{"a", "b"}, "Grill P", "no answer", at(1)));
  ASSERT_TRUE(keep_void_slip(db, order_, kot("K1", true), Strings{"b", "a", "c"}, std::nullopt, "paper", at(2)));

  auto entries = queue();
  ASSERT_EQ(entries.size(), 1u);
  const KotQueueEntry& entry = entries[0];
  EXPECT_THAT(entry.void_lines, ElementsAre("a", "b", "c"));
  EXPECT_EQ(entry.job.attempts, 2);
  EXPECT_EQ(entry.job.printer, "Grill P");  // the first keep's station and printer stay
  EXPECT_EQ(entry.job.station, "Grill");
  EXPECT_EQ(entry.job.last_error, "paper");
  EXPECT_EQ(entry.job.created_at, pos::format_utc_millis(at(1)));
  EXPECT_EQ(entry.updated_at, pos::format_utc_millis(at(2)));
  EXPECT_EQ(entry.job.printer_name, std::nullopt);
  EXPECT_EQ(entry.job.order_number, "12");
  EXPECT_EQ(entry.job.table, "T4");
  EXPECT_EQ(entry.job.printed_no, "T1-7");
  ASSERT_TRUE(entry.ticket);
  EXPECT_EQ(entry.ticket->kot, kot("K1", true));
  // The order's header with the ticket's own lines, for the slip to name its items.
  ASSERT_EQ(entry.ticket->order.lines.size(), 1u);
  // Line z of the same order is left out because it belongs to K2.
  EXPECT_EQ(entry.ticket->order.lines[0].line_id, "a");
  EXPECT_TRUE(entry.ticket->order.kots.empty());

  // The stored text is compared as well as the parsed entry, as void_lines must sit beside kot as
  // the last member of the object.
  const auto stored = std::get<0>(*db.query_row<std::string>("SELECT ticket_json FROM rest_kot_print"));
  EXPECT_THAT(stored, StartsWith(R"({"kot":{)"));
  EXPECT_THAT(stored, HasSubstr(R"(},"void_lines":["a","b","c"]})"));

  ASSERT_TRUE(drop_printed_void_lines(db, "K1", "", Strings{"b"}));
  EXPECT_THAT(queue()[0].void_lines, ElementsAre("a", "c"));
  // A number among the lines is not a line: it goes with the next drop.
  db.execute("UPDATE rest_kot_print SET ticket_json = json_set(ticket_json, '$.void_lines', json('[1, \"c\"]'))");
  // Even a drop that names no lines rewrites the list, which is how the number 1 disappears while
  // "c" stays.
  ASSERT_TRUE(drop_printed_void_lines(db, "K1", "", Strings{}));
  EXPECT_EQ(db.query_row<std::string>("SELECT json_extract(ticket_json, '$.void_lines') FROM rest_kot_print"),
            std::tuple(std::string(R"(["c"])")));
  // With its last line gone the row has nothing left to print, so it is deleted rather than kept
  // with an empty list.
  ASSERT_TRUE(drop_printed_void_lines(db, "K1", "", Strings{"c"}));
  EXPECT_TRUE(rows().empty());
}

// A bad ticket must not make the whole queue fail to load. Each of the three rows still comes
// back, only without a ticket and without the order number, table and printed number that would be
// read from it.
TEST_F(KotQueueTest, UnreadableStoredTicketsLoadWithoutTicket) {
  add_row("K1", "void", "", "not json");
  add_row("K2", "void", "", R"({"kot":{"local_id":"K2"},"void_lines":["x",2]})");  // the kot lacks required fields
  add_row("K3", "void", "", std::nullopt);
  const auto entries = queue();
  ASSERT_EQ(entries.size(), 3u);
  for (const KotQueueEntry& entry : entries) {
    EXPECT_FALSE(entry.ticket) << entry.job.kot_local_id;
    EXPECT_EQ(entry.job.order_number, std::nullopt);
    EXPECT_EQ(entry.job.table, std::nullopt);
    EXPECT_EQ(entry.job.printed_no, std::nullopt);
  }
  EXPECT_TRUE(entries[0].void_lines.empty());
  // The void lines are read apart from the kot: K2's kot is rejected, yet "x" is still found and
  // the number 2 is passed over.
  EXPECT_THAT(entries[1].void_lines, ElementsAre("x"));

  // A void row whose ticket does not read cannot be printed: dropping lines ends it.
  ASSERT_TRUE(drop_printed_void_lines(db, "K1", "", Strings{"x"}));
  ASSERT_TRUE(drop_printed_void_lines(db, "K3", "", Strings{"x"}));
  // Only K2's row is left, since no drop named it. K1 and K3 went although neither had a readable
  // line "x" to remove.
  EXPECT_EQ(rows().size(), 1u);
}

// Of the three failures only K1 gets a row here. K2 has no printer, and K3 was split into slips
// per printer, which keep_unprinted_slips handles under their own keys.
TEST_F(KotQueueTest, WholeTicketsAreKeptUntilTheyPrint) {
  const PrintedKot failed{"K1", "", "Grill P", false, std::nullopt, false, {}};
  const PrintedKot no_printer{"K2", "Grill", std::nullopt, false, "No printer", false, {}};
  const PrintedKot split{"K3", "Grill", "Grill P", false, std::nullopt, false, {slip("pk", {"a"}, false)}};
  ASSERT_TRUE(keep_unprinted_tickets(db, "O1", std::vector{failed, no_printer, split}, at(1)));
  // The empty station is stored as null, and a failure that gives no problem text gets "not
  // printed" as its error.
  EXPECT_THAT(rows(), ElementsAre(std::tuple("K1", "ticket", "", Text(), Text("Grill P"), 1, Text("not printed"))));
  PrintedKot again = failed;
  again.printer = "Grill Q";
  again.problem = "Printer Grill Q: no answer";
  // A second failure updates the same row: attempts goes from 1 to 2 and the printer becomes the
  // latest one, unlike a void slip, which stays with its first printer. The creation time does not
  // move.
  ASSERT_TRUE(keep_unprinted_tickets(db, "O1", std::vector{again}, at(2)));
  EXPECT_THAT(rows(), ElementsAre(std::tuple("K1", "ticket", "", Text(), Text("Grill Q"), 2,
                                             Text("Printer Grill Q: no answer"))));
  EXPECT_EQ(queue()[0].job.created_at, pos::format_utc_millis(at(1)));

  // A whole print ends every waiting ticket row of the KOT, per printer too.
  add_row("K1", "ticket", "pk", std::nullopt);
  // The void row shares K1 and the empty key with the first ticket row, so it shows that the
  // clearing looks at the kind too.
  add_row("K1", "void", "", std::nullopt);
  PrintedKot printed = failed;
  printed.ok = true;
  ASSERT_TRUE(keep_unprinted_tickets(db, "O1", std::vector{printed}, at(3)));
  EXPECT_THAT(rows(), ElementsAre(std::tuple("K1", "void", "", Text(), Text(), 0, Text())));
}

// The second failure brings line c, but the row goes on listing a and b. Its reason and attempts
// do change, and its updated_at becomes at(11), from which the wait below is counted.
TEST_F(KotQueueTest, PrinterSlipsKeepTheirFirstLinesAndShowTheNextTry) {
  const KotRecord ticket = kot("K1", true);
  ASSERT_TRUE(keep_unprinted_slips(db, order_, ticket, "ticket", std::vector{slip("pk", {"a", "b"}, false)}, at(10)));
  PrintedSlip later = slip("pk", {"c"}, false);
  later.reason = "paper_out";
  ASSERT_TRUE(keep_unprinted_slips(db, order_, ticket, "ticket", std::vector{later}, at(11)));
  ASSERT_TRUE(keep_unprinted_tickets(db, "O1", std::vector{PrintedKot{"K2", "", "P", false, {}, false, {}}}, at(11)));

  const auto entries = queue();
  ASSERT_EQ(entries.size(), 2u);
  const KotPrintJob& job = entries[0].job;
  EXPECT_EQ(job.printer_key, "pk");
  EXPECT_EQ(job.printer_name, "Bar");
  EXPECT_THAT(job.lines, ElementsAre("a", "b"));
  EXPECT_EQ(job.reason, "paper_out");
  EXPECT_EQ(job.attempts, 2);
  // A ticket slip's row holds no stored ticket, whereas the void slip's row further down does.
  EXPECT_FALSE(entries[0].ticket);

  // The next try falls 20 seconds after updated_at, here at(31): at(26) leaves 5, and from at(31)
  // on it stays 0 instead of going negative. At at(10, 500), half a second before the update, the
  // answer is still 20.
  const std::pair<pos::Instant, std::int64_t> waits[] = {
      {at(11), 20}, {at(26), 5}, {at(31), 0}, {at(40), 0}, {at(10, 500), 20}};
  for (const auto& [now, seconds] : waits) EXPECT_EQ(kot_next_try_seconds(entries[0], now), seconds);
  // A row for a whole ticket, with no printer key, has no next try. The same holds when updated_at
  // cannot be read as a time.
  EXPECT_EQ(kot_next_try_seconds(entries[1], at(11)), std::nullopt);
  KotQueueEntry unreadable = entries[0];
  unreadable.updated_at = "yesterday";
  EXPECT_EQ(kot_next_try_seconds(unreadable, at(11)), std::nullopt);

  // Printed slips end their rows; a void slip only for the lines it printed.
  ASSERT_TRUE(keep_unprinted_slips(db, order_, ticket, "void", std::vector{slip("pv", {"x", "y"}, false)}, at(12)));
  ASSERT_TRUE(keep_unprinted_slips(db, order_, ticket, "void", std::vector{slip("pv", {"x"}, true)}, at(13)));
  // A printed ticket slip ends its row by key alone; its list of lines is empty here and the row
  // still goes.
  ASSERT_TRUE(keep_unprinted_slips(db, order_, ticket, "ticket", std::vector{slip("pk", {}, true)}, at(13)));
  const auto left = queue();
  ASSERT_EQ(left.size(), 2u);
  // K1's pv row comes after K2's, so the queue is not sorted by KOT id; pv was created at at(12)
  // and K2's row at at(11).
  EXPECT_EQ(left[1].job.printer_key, "pv");
  EXPECT_THAT(left[1].void_lines, ElementsAre("y"));
  EXPECT_TRUE(left[1].ticket);
}

// The result counts the slips added. K1 has been printed and gets one, K2 has print_count 0, and
// K9 is not on the order. The waiting ticket rows of both K1 and K2 are gone afterwards, because a
// cancelled ticket must no longer print.
TEST_F(KotQueueTest, CancelSlipsOnlyForPrintedTickets) {
  add_row("K1", "ticket", "", std::nullopt);
  add_row("K2", "ticket", "pk", std::nullopt);
  EXPECT_EQ(keep_cancel_slips(db, order_, Strings{"K1", "K2", "K9"}, at(1)), 1);
  // Asking again finds the cancel row already there: nothing is counted, and updated_at stays at
  // at(1).
  EXPECT_EQ(keep_cancel_slips(db, order_, Strings{"K1"}, at(2)), 0);
  EXPECT_THAT(rows(), ElementsAre(std::tuple("K1", "cancel", "", Text("Grill"), Text(), 0, Text())));
  const auto entries = queue();
  ASSERT_TRUE(entries[0].ticket);
  EXPECT_EQ(entries[0].ticket->kot.local_id, "K1");
  EXPECT_EQ(entries[0].updated_at, pos::format_utc_millis(at(1)));
}

// A keeping job that fails on one row leaves the queue as it found it.
TEST_F(KotQueueTest, AFailedKeepWritesNothing) {
  // The trigger makes SQLite refuse any new K-bad row except one with key p1. That exception lets
  // the setup below insert its own K-bad row, so the first refusal comes from the job being
  // tested.
  db.execute_batch(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON rest_kot_print WHEN NEW.kot_local_id = 'K-bad' "
      "AND NEW.printer_key <> 'p1' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  OrderRecord with_bad = order_;
  with_bad.kots.push_back(kot("K-bad", true));
  const PrintedKot printed{"K1", "", "P", true, {}, false, {}};
  const PrintedKot failed{"K-bad", "", "P", false, {}, false, {}};
  // In the first two jobs a successful print comes before the failing one, so a row has already
  // been deleted when the insert is refused. They pass only if that delete is rolled back along
  // with the rest.
  const std::function<Result<void>()> jobs[] = {
      [&] {
        return keep_unprinted_tickets(db, "O1", std::vector{printed, failed}, at(1));
      },
      [&] {
        return keep_unprinted_slips(db, with_bad, kot("K-bad", true), "ticket",
                                    std::vector{slip("p1", {}, true), slip("p2", {"a"}, false)}, at(1));
      },
      [&] {
        // K1's pair is kept, then K-bad's fails as a whole.
        auto kept = keep_cancel_slips(db, with_bad, Strings{"K1", "K-bad"}, at(1));
        // Drops the count so that the three jobs share one return type.
        if (!kept) return Result<void>(std::unexpected(kept.error()));
        return Result<void>();
      },
  };
  for (std::size_t i = 0; i < std::size(jobs); ++i) {
    // Each job starts from the same two rows, whatever the previous one left behind.
    db.execute("DELETE FROM rest_kot_print");
    add_row("K1", "ticket", "", std::nullopt);
    db.execute(
        "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, created_at, updated_at) "
        "VALUES ('K-bad', 'ticket', 'p1', 'O1', 'x', 'x')");
    const auto before = rows();
    const auto result = jobs[i]();
    ASSERT_FALSE(result) << i;
    EXPECT_EQ(result.error().code, ErrorCode::internal);
    EXPECT_EQ(result.error().message, "database error: refused") << i;
    if (i < 2) {
      EXPECT_EQ(rows(), before) << i;
    } else {
      // The cancel job is atomic per KOT, not per call: K1's ticket row has turned into a cancel
      // row, while K-bad's ticket row is back in place. K-bad sorts first because '-' comes before
      // '1'.
      EXPECT_THAT(rows(), ElementsAre(std::tuple("K-bad", "ticket", "p1", Text(), Text(), 0, Text()),
                                      std::tuple("K1", "cancel", "", Text("Grill"), Text(), 0, Text())));
    }
  }
}

// A dispatch row is found by KOT and printer key. The later record for pb adds d to a and b
// without repeating b, and takes the new name "Bar 2"; although it is unconfirmed, the
// confirmation time from at(1) stays.
TEST_F(KotQueueTest, DispatchGrowsAndKeepsItsConfirmation) {
  ASSERT_TRUE(record_kot_dispatch(db, "K1", "pb", "Bar", Strings{"a", "b"}, at(1), true));
  ASSERT_TRUE(record_kot_dispatch(db, "K1", "pa", "Grill", Strings{"c"}, at(2), false));
  ASSERT_TRUE(record_kot_dispatch(db, "K1", "pb", "Bar 2", Strings{"b", "d"}, at(3), false));
  EXPECT_EQ(db.query_row<Text>("SELECT confirmed_at FROM rest_kot_dispatch WHERE printer_key = 'pb'"),
            std::tuple(Text(pos::format_utc_millis(at(1)))));
  // Rows come back by printer key, so pa is first although pb was recorded earlier.
  EXPECT_EQ(load_kot_dispatch(db, "K1"),
            (std::vector<KotDispatchRow>{{"pa", "Grill", {"c"}}, {"pb", "Bar 2", {"a", "b", "d"}}}));

  // One number makes the entire list read as empty, and "c" is lost with it. The void lines of a
  // queue row behave differently: there only the number is skipped.
  db.execute("UPDATE rest_kot_dispatch SET lines_json = '[\"c\", 1]' WHERE printer_key = 'pa'");
  EXPECT_EQ(load_kot_dispatch(db, "K1").value()[0].lines, Strings{});
  EXPECT_EQ(load_kot_dispatch(db, "K2").value(), std::vector<KotDispatchRow>{});
}

// Recording a failure changes only the row with the same KOT, kind and key. The void row under the
// same key still shows 0 attempts at the end, and the call for K9, which has no row, succeeds
// without creating one.
TEST_F(KotQueueTest, FailuresAndSingleRows) {
  add_row("K1", "ticket", "pk", std::nullopt);
  add_row("K1", "void", "pk", std::nullopt);
  ASSERT_TRUE(record_kot_print_failure(db, "K1", "ticket", "pk", "Printer Bar: no answer", "no_answer", at(5)));
  ASSERT_TRUE(record_kot_print_failure(db, "K1", "ticket", "pk", "other", std::nullopt, at(6)));
  ASSERT_TRUE(record_kot_print_failure(db, "K9", "ticket", "pk", "none", std::nullopt, at(6)));
  auto job = find_kot_print_job(db, "K1", "ticket", "pk");
  // Two layers are checked: the outer result says whether the read worked, the inner optional
  // whether the row exists.
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((*job)->job.attempts, 2);
  // The second failure gave no reason, so the earlier "no_answer" stays, while last_error is
  // replaced. The key lookup just below is case-sensitive.
  EXPECT_EQ((*job)->job.reason, "no_answer");
  EXPECT_EQ((*job)->job.last_error, "other");
  EXPECT_EQ(find_kot_print_job(db, "K1", "ticket", "PK").value(), std::nullopt);

  ASSERT_TRUE(delete_kot_print(db, "K1", "ticket", "pk"));
  EXPECT_THAT(rows(), ElementsAre(std::tuple("K1", "void", "pk", Text(), Text(), 0, Text())));

  db.execute("DROP TABLE rest_kot_dispatch");
  const auto broken = load_kot_dispatch(db, "K1");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "database error: no such table: rest_kot_dispatch");
}

// The first eleven members are always written, as null when unset; printerKey and those after it
// appear only when they hold something. Reading the text back must give equal jobs.
TEST(KotPrintJobJson, WritesOptionalMembersOnlyWhenSetAndReadsBoth) {
  KotPrintJob whole;
  whole.kot_local_id = "K1";
  whole.kind = "ticket";
  whole.order_local_id = "O1";
  whole.attempts = 1;
  whole.created_at = "2026-03-14T12:00:00.000Z";
  KotPrintJob split = whole;
  split.printer_key = "p0123456789abcdef";
  split.printer = split.printer_name = "Bar";
  split.reason = "no_answer";
  split.lines = {"a"};
  split.next_try_seconds = 5;
  split.on_hub = true;
  const std::vector jobs{whole, split};
  const std::string text = KotPrintJob::serialize_list(jobs);
  EXPECT_EQ(text, R"([{"kotLocalId":"K1","kind":"ticket","orderLocalId":"O1","orderNumber":null,"table":null,)"
                  R"("station":null,"printer":null,"printedNo":null,"attempts":1,"lastError":null,)"
                  R"("createdAt":"2026-03-14T12:00:00.000Z"},)"
                  R"({"kotLocalId":"K1","kind":"ticket","orderLocalId":"O1","orderNumber":null,"table":null,)"
                  R"("station":null,"printer":"Bar","printedNo":null,"attempts":1,"lastError":null,)"
                  R"("createdAt":"2026-03-14T12:00:00.000Z","printerKey":"p0123456789abcdef","printerName":"Bar",)"
                  R"("reason":"no_answer","lines":["a"],"nextTrySeconds":5,"onHub":true}])");
  EXPECT_EQ(KotPrintJob::deserialize(pos::testing::json(text)), jobs);

  // A job may also be an array, whose values follow the order of the always-written members. All
  // eleven are given here, and the optional members stay unset.
  const auto positional = KotPrintJob::deserialize(
      pos::testing::json(R"([["K1","ticket","O1",null,null,null,null,null,1,null,"2026-03-14T12:00:00.000Z"]])"));
  EXPECT_EQ(positional, std::vector{whole});
  // Nullable members may be absent, and a name the reader does not know is ignored.
  const auto extra = KotPrintJob::deserialize(pos::testing::json(
      R"([{"kotLocalId":"K1","kind":"ticket","orderLocalId":"O1","attempts":1,"createdAt":"2026-03-14T12:00:00.000Z",)"
      R"("fromNewerHub":true}])"));
  EXPECT_EQ(extra, std::vector{whole});

  // The duplicate is reported even though that object also lacks required members, so it is
  // noticed while reading, before the check for missing fields.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"([{"kotLocalId":"K1","kind":"ticket","orderLocalId":"O1","attempts":1}])", "missing field `createdAt`"},
      {R"([{"kotLocalId":"K1","kind":"ticket","kind":"void"}])", "duplicate field `kind`"},
      {R"({"kotLocalId":"K1"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [input, message] : refused) {
    EXPECT_EQ(pos::testing::failure_message(KotPrintJob::deserialize(pos::testing::json(input))), message);
  }
}

}  // namespace
}  // namespace restaurant
