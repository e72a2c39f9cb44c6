/*
 * Prints kitchen slips through a service on a real database with scripted printers, then compares
 * three things: the status a slip answers, the bytes the printer was handed and the row recorded
 * in rest_kot_dispatch. The first fixture drives the printing itself; a printing records its
 * ticket slips when it ends, so rows are read only after that. The second fixture skips printing
 * and feeds finished slip statuses to the code that keeps unprinted ones in rest_kot_print, where
 * lines are added on failure and taken out once they print.
 */
#include "restaurant-core/src/service/kitchen/kitchen_slip_printing.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;
using testing::ServiceOnDisk;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 19h + 30min;

// Counts the places where `part` starts. The search resumes one byte after the last hit, not after
// its end, so overlapping matches count too: "aa" occurs twice in "aaa".
std::size_t count(std::string_view bytes, std::string_view part) {
  std::size_t n = 0;
  for (auto at = bytes.find(part); at != std::string_view::npos; at = bytes.find(part, at + 1)) ++n;
  return n;
}

bool logged(const pos::testing::LogCapture& log, std::string_view text) {
  const auto lines = log.lines();
  return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Holds one takeaway order O1 with a single sent line, two burgers, on ticket K1, and a 58 mm
// network printer named Hot. Tests change the printer's answer or the voided lines and leave the
// rest as it is.
class KitchenSlipPrinting : public ::testing::Test {
 protected:
  KitchenSlipPrinting() {
    order.local_id = "O1";
    order.order_type = "takeaway";
    Line burger;
    burger.line_id = "a";
    burger.item_code = "BURGER";
    burger.item_name = "Burger";
    burger.qty = pos::Decimal::parse("2").value();
    burger.status = "sent";
    burger.kot = "K1";
    order.lines = {burger};
    ticket.local_id = "K1";
    ticket.kot_no = 5;
    hot.name = "Hot";
    hot.host = "192.168.1.50";
    hot.profile = printer_profile_58mm();
  }

  // The grill's ticket, its `voided` lines printed as voided.
  KitchenTicketContent content(std::span<const std::string> voided = {}) const {
    // `voided` is a view of the caller's line ids, so that list has to live until the slip is
    // printed. An empty view gives a normal ticket slip.
    return {.order = order,
            .ticket = ticket,
            .words = words,
            .table_label = std::nullopt,
            .station_title = "GRILL",
            .translations = nullptr,
            .arabic_font = false,
            .fonts = nullptr,
            .reprint = false,
            .voided_line_ids = voided};
  }

  PrintedSlip print(std::uint32_t copies, std::span<const std::string> voided = {}) {
    // The printing lives only as long as this call. Whatever it records at its end is therefore in
    // the database when the caller goes on to read dispatch_rows().
    ServiceTicketPrinting printing(till.service(), env);
    return printing.print_kitchen_slips(
        {.content = content(voided), .printer = hot, .printer_key = hot_key, .line_ids = lines, .copies = copies});
  }

  std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> dispatch_rows() {
    std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> rows;
    // confirmed_at comes back as nullopt when the printer took the job without confirming it,
    // which is how the tests tell the two outcomes apart.
    till.on_database([&](pos::Connection& db) {
      rows = db.query<std::string, std::string, std::optional<std::string>>(
          "SELECT printer_name, lines_json, confirmed_at FROM rest_kot_dispatch WHERE kot_local_id = 'K1'");
    });
    return rows;
  }

  ServiceOnDisk till{kNow};
  OutletEnv env;
  OrderState order;
  Kot ticket;
  KitchenTicketWords words;
  PrinterConfig hot;
  // The endpoint spells out the host set on `hot` and port 9100. A change of that host has to be
  // made here too, or the recorded key no longer matches the printer.
  const std::string hot_key = printer_key_for_name("net:192.168.1.50:9100");
  std::vector<std::string> lines = {"a"};
};

TEST_F(KitchenSlipPrinting, ATicketSlipGoesOutInItsCopiesAndIsRecordedForItsPrinter) {
  till.stand_ins.printers->print_answer = true;  // taken, not confirmed
  const struct {
    std::uint32_t copies;
    std::size_t sent;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copies);
    till.stand_ins.printers->printed.clear();
    const PrintedSlip slip = print(c.copies);
    EXPECT_TRUE(slip.ok);
    EXPECT_TRUE(slip.unconfirmed);
    EXPECT_EQ(slip.printer_key, printer_key_for_name("net:192.168.1.50:9100"));
    EXPECT_EQ(slip.lines, lines);
    ASSERT_EQ(till.stand_ins.printers->printed.size(), 1U);  // one job
    const auto& job = till.stand_ins.printers->printed.front().job;
    const std::string bytes(job.begin(), job.end());
    EXPECT_EQ(count(bytes, "\x1B\x61\x01\x1D\x21\x11Hot\n"), c.sent);
    EXPECT_EQ(count(bytes, "2 x Burger\n"), c.sent);
  }
  using Row = std::tuple<std::string, std::string, std::optional<std::string>>;
  // Three printings of the same ticket on the same printer leave one row, not three, and its
  // confirmation is empty because the printer only took the jobs.
  EXPECT_EQ(dispatch_rows(), (std::vector<Row>{{"Hot", R"(["a"])", std::nullopt}}));
}

TEST_F(KitchenSlipPrinting, AFailedPrintAnswersItsStatusAndRecordsNothing) {
  // The problem and the reason follow from the printer fault, while the log line ends in the
  // error's own code. Out of paper is raised here as a database error, so it logs "internal" but
  // answers "paper_out".
  const struct {
    pos::PrintError failure;
    std::string problem;
    std::string reason;
    std::string log;
  } cases[] = {
      {pos::print_error(pos::CoreError::database("The printer is out of paper"), pos::PrinterFault::paper),
       "Printer Hot: out of paper", "paper_out", "kitchen ticket K1 not printed on Hot: internal"},
      {pos::print_error(pos::CoreError::offline("192.168.1.50:9100 not reachable"), pos::PrinterFault::no_answer),
       "Printer Hot: no answer", "no_answer", "kitchen ticket K1 not printed on Hot: offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    till.stand_ins.printers->print_answer = std::unexpected(c.failure);
    const pos::testing::LogCapture log;
    const PrintedSlip slip = print(1);
    EXPECT_FALSE(slip.ok);
    EXPECT_FALSE(slip.unconfirmed);
    EXPECT_EQ(slip.problem, c.problem);
    EXPECT_EQ(slip.reason, c.reason);
    EXPECT_EQ(slip.printer, "Hot");
    EXPECT_TRUE(logged(log, c.log));
  }
  EXPECT_TRUE(dispatch_rows().empty());
}

TEST_F(KitchenSlipPrinting, AVoidSlipThatPrintedIsNotRecordedAsWhatThePrinterGot) {
  till.stand_ins.printers->print_answer = false;
  // Passing the slip's only line as voided turns the whole slip into a void slip. It prints and
  // answers ok, yet leaves no dispatch row, since that table tells what the printer was given to
  // prepare.
  const PrintedSlip slip = print(1, lines);
  EXPECT_TRUE(slip.ok);
  const auto& job = till.stand_ins.printers->printed.at(0).job;
  EXPECT_NE(std::string(job.begin(), job.end()).find("VOID - STOP, DO NOT PREPARE"), std::string::npos);
  EXPECT_TRUE(dispatch_rows().empty());
}

// Slips of one printing, the printer, its key, the lines and whether voided:
// each ticket slip is recorded for its own printer with its own lines once
// the printing ends, the void slip not at all.
TEST_F(KitchenSlipPrinting, EachTicketSlipOfAPrintingIsRecordedForItsOwnPrinter) {
  Line cola = order.lines.front();
  cola.line_id = "b";
  cola.item_code = "COLA";
  cola.item_name = "Cola";
  order.lines.push_back(cola);
  PrinterConfig cold = hot;
  cold.name = "Cold";
  cold.host = "192.168.1.51";
  const std::string cold_key = printer_key_for_name("net:192.168.1.51:9100");
  const std::vector<std::string> a = {"a"};
  const std::vector<std::string> b = {"b"};
  const struct {
    const PrinterConfig& printer;
    const std::string& key;
    const std::vector<std::string>& lines;
    // The void slip goes to Cold with line a, after Cold's ticket slip with line b. If it were
    // recorded, Cold's row would not read just ["b"] at the end.
    bool voided;
  } slips[] = {{hot, hot_key, a, false}, {cold, cold_key, b, false}, {cold, cold_key, a, true}};
  till.stand_ins.printers->print_answer = false;  // confirmed
  {
    // The inner block ends the printing before the query below runs. All three slips go through
    // this one object, so its end has two ticket slips to record, each under its own printer key.
    ServiceTicketPrinting printing(till.service(), env);
    for (const auto& slip : slips) {
      EXPECT_TRUE(printing
                      .print_kitchen_slips(
                          {.content = content(slip.voided ? std::span(slip.lines) : std::span<const std::string>()),
                           .printer = slip.printer,
                           .printer_key = slip.key,
                           .line_ids = slip.lines,
                           .copies = 1})
                      .ok);
    }
  }
  std::vector<std::tuple<std::string, std::string, std::string, bool>> rows;
  till.on_database([&](pos::Connection& db) {
    // The comparison happens in SQL: a confirmed slip has the same time in both columns, so the
    // tests need not know that time.
    rows = db.query<std::string, std::string, std::string, bool>(
        "SELECT printer_key, printer_name, lines_json, confirmed_at = printed_at FROM rest_kot_dispatch "
        "WHERE kot_local_id = 'K1' ORDER BY printer_name");
  });
  using Row = std::tuple<std::string, std::string, std::string, bool>;
  EXPECT_EQ(rows, (std::vector<Row>{{cold_key, "Cold", R"(["b"])", true}, {hot_key, "Hot", R"(["a"])", true}}));
}

// Works on slip statuses built by hand, so nothing is sent to a printer here. The slips share one
// printer and one key; only their lines and whether they printed differ.
class KeepingUnprintedSlips : public ::testing::Test {
 protected:
  KeepingUnprintedSlips() {
    order.local_id = "O1";
    kot.local_id = "K1";
    kot.station = "Grill";
  }

  static PrintedSlip slip(std::vector<std::string> lines, bool ok) {
    // With no problem given, a kept slip falls back to the text "not printed", which the rows
    // below show as last_error.
    return {.printer = "Hot",
            .printer_key = "pk",
            .lines = std::move(lines),
            .ok = ok,
            .problem = std::nullopt,
            .reason = std::nullopt,
            .unconfirmed = false};
  }

  void keep(std::string_view kind, std::vector<PrintedSlip> slips) {
    keep_unprinted_slips(till.service(), slips, order, kot, kind);
  }

  // kind, attempts, last_error, ticket_json's void_lines as text.
  std::vector<std::tuple<std::string, std::int64_t, std::string, std::optional<std::string>>> rows() {
    std::vector<std::tuple<std::string, std::int64_t, std::string, std::optional<std::string>>> out;
    till.on_database([&](pos::Connection& db) {
      out = db.query<std::string, std::int64_t, std::string, std::optional<std::string>>(
          "SELECT kind, attempts, last_error, json_extract(ticket_json, '$.void_lines') FROM rest_kot_print "
          "ORDER BY kind");
    });
    return out;
  }

  ServiceOnDisk till{kNow};
  OrderRecord order;
  KotRecord kot;
};

TEST_F(KeepingUnprintedSlips, AVoidSlipGathersItsLinesUntilEachPrinted) {
  using Row = std::tuple<std::string, std::int64_t, std::string, std::optional<std::string>>;
  keep("void", {slip({"a"}, false)});
  keep("void", {slip({"b", "a"}, false)});
  // The second failure names b and a, but a is already kept, so the row gathers a and b without a
  // duplicate and its attempts go from 1 to 2.
  EXPECT_EQ(rows(), (std::vector<Row>{{"void", 2, "not printed", R"(["a","b"])"}}));
  keep("void", {slip({"a"}, true)});
  // A slip that printed takes its lines out of the row and leaves the attempts at 2. When the last
  // line has printed, the row itself goes.
  EXPECT_EQ(rows(), (std::vector<Row>{{"void", 2, "not printed", R"(["b"])"}}));
  keep("void", {slip({"b"}, true)});
  EXPECT_TRUE(rows().empty());
}

TEST_F(KeepingUnprintedSlips, AFailureToKeepIsLoggedNotReturned) {
  // Without its table the write must fail. keep_unprinted_slips gives its caller no error to
  // handle, so the log is the one place where the failure shows.
  till.on_database([](pos::Connection& db) { db.execute("DROP TABLE rest_kot_print"); });
  const pos::testing::LogCapture log;
  keep("ticket", {slip({"a"}, false)});
  EXPECT_TRUE(logged(log, "unprinted slips not kept: database error"));
}

}  // namespace
}  // namespace restaurant
