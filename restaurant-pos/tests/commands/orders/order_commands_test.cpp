// The main road through the command dispatcher on a database file: an outlet
// numbering its kitchen tickets with its own prefix fires to two network
// printers, and a manager's PIN typed for a cashier's void approves that void
// once.

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/loopback_printer.hpp"
#include "restaurant-core/tests/support/pricing_fixture.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// The database file as the sqlite3 tool dumps it.
std::string sqlite3_dump(const std::string& file) {
  std::string out;
  // Needs the sqlite3 tool on the path. The quotes keep a file path with spaces as one argument.
  const std::string command = fmt::format("sqlite3 '{}' .dump", file);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("sqlite3 did not start");
  char buffer[4096];
  // Appends just the bytes each read returned, so a short last block adds nothing stale; a read of
  // 0 ends the loop.
  for (std::size_t read = 0; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, read);
  // A failed dump must throw: two failed runs could both give empty text and compare as equal,
  // which would make an "unchanged" check pass for nothing.
  if (pclose(pipe) != 0) throw std::runtime_error("sqlite3 failed");
  return out;
}

// Counts the jobs that contain the text, not its occurrences: a job holding it twice still counts
// once.
std::size_t jobs_holding(const std::vector<std::string>& jobs, std::string_view text) {
  std::size_t n = 0;
  for (const std::string& job : jobs) n += job.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// A standalone till with two kitchen stations, each sent to its own printer on loopback, plus a
// signed-in cashier and a manager known by PIN. Tests send commands through the shell and look at
// three results: the JSON answer, the jobs the printers received and the database file.
class OrderRoadCommands : public ::testing::Test {
 protected:
  OrderRoadCommands() {
    shell.disk.on_database([&](pos::Connection& db) {
      // The ticket prefix is stored with spaces around it, and tickets are expected as K-1, so it
      // is trimmed. It also differs from the device's own T1- below, which makes it visible which
      // of the two numbers the tickets.
      restaurant::testing::cache_outlet_profile(
          db, restaurant::testing::priced_profile_json(
                  R"({"enabled":true,"kot_number_prefix":" K- ","pricing":{"default_price_list":"Standard"}})"));
      restaurant::testing::register_device(db, "T1-", "T1", "standalone");
      db.execute(
          "UPDATE device_profile SET server_url = 'https://erp.example', pos_profile = 'Main', offline_prefix = 'T1-' "
          "WHERE id = 1");
      for (const char* item : {"BURGER", "COLA"}) restaurant::testing::put_item(db, item);
      restaurant::testing::put_item_price(db, "IP-BURGER", "BURGER", std::nullopt, 12500);
      restaurant::testing::put_item_price(db, "IP-COLA", "COLA", std::nullopt, 2000);
      restaurant::testing::put_master(db, "restaurant_table", "T1", R"({"name":"T1","seats":4})");
      // Stations pick lines by item and name their printer: BURGER goes to Grill, COLA to Bar. An
      // order with both therefore yields two tickets.
      restaurant::testing::put_master(db, "kitchen_station", "grill",
                                      R"({"name":"grill","items":["BURGER"],"printer_name":"Grill"})");
      restaurant::testing::put_master(db, "kitchen_station", "bar",
                                      R"({"name":"bar","items":["COLA"],"printer_name":"Bar"})");
      // The ports are read from the running loopback printers, so the configuration has to be
      // built here and cannot be a constant.
      const std::vector<restaurant::PrinterConfig> printers = {
          restaurant::testing::network_printer_at("Grill", "127.0.0.1", grill.port()),
          restaurant::testing::network_printer_at("Bar", "127.0.0.1", bar.port())};
      restaurant::testing::keep_printers(db, printers);
      restaurant::testing::add_cashier(db, "cashier-1");
      restaurant::testing::add_cashier(db, "maha", R"(["Restaurant Manager"])");
      // Asks SQLite for the path behind the open connection, so the dump later reads the very file
      // the commands write.
      database_file =
          std::get<0>(db.query<std::string>("SELECT file FROM pragma_database_list WHERE name = 'main'").at(0));
    });
    shell.disk.stand_ins.approvals->add("maha", "4321", "Maha Haddad");
    // The cashier is signed in; the manager only types the PIN.
    shell.disk.stand_ins.acting_user->answer = std::optional<std::string>("cashier-1");
    // Hands the shell a service that prints, built on the same disk as the seeded data, so that
    // firing reaches the loopback printers.
    shell.states().manage_service(
        std::shared_ptr<const restaurant::RestaurantService>(restaurant::testing::printing_service(shell.disk)));
  }

  // Runs a command that should succeed and returns its answer parsed. A failure is recorded with
  // the answer's text but does not stop the test here, because the fatal assertions cannot be used
  // in a function that returns a value.
  pos::JsonValue ok(std::string command, std::string_view body) {
    const testing::Outcome outcome = shell.call_json(std::move(command), body);
    EXPECT_FALSE(outcome.failed) << outcome.json;
    return pos::testing::json(outcome.json);
  }

  // The ticket numbers of a fired order, in the order the answer lists its tickets.
  static std::vector<std::string> printed_numbers(const pos::JsonValue& fired) {
    std::vector<std::string> numbers;
    for (const pos::JsonValue& kot : fired.find("kots")->items())
      numbers.push_back(kot.find("printed_no")->as_string());
    return numbers;
  }

  // Both printers are declared before the shell, so they are destroyed after it and are still
  // there while the shell shuts down.
  pos::testing::PrinterOnLoopback grill;
  pos::testing::PrinterOnLoopback bar;
  testing::ShellOnDisk shell{Mode::station, false};
  std::string database_file;
};

// One order is carried through the whole test, and each step relies on the lines, numbers and jobs
// left by the one before.
TEST_F(OrderRoadCommands, AnOutletsOwnTicketPrefixNumbersItsTicketsAndAManagersPinApprovesOneVoid) {
  ok("order_create",
     R"({"payload":{"local_id":"o1","table":"T1","items":[)"
     R"({"line_id":"b1","item_code":"BURGER","qty":"1"},{"line_id":"c1","item_code":"COLA","qty":"1"}]}})");
  // One sequence serves both stations: the burger takes K-1 and the cola K-2, rather than each
  // printer starting at 1.
  EXPECT_THAT(printed_numbers(ok("order_fire", R"({"payload":{"local_id":"o1"}})")), ElementsAre("K-1", "K-2"));
  // The line break after the number makes the match exact; without it K-1 would also be found in
  // K-10.
  EXPECT_EQ(jobs_holding(grill.jobs_once(1), "#K-1\n"), 1u);
  EXPECT_EQ(jobs_holding(bar.jobs_once(1), "#K-2\n"), 1u);

  ok("order_update", R"({"payload":{"local_id":"o1","ops":[)"
                     R"({"op":"add","line":{"line_id":"b2","item_code":"BURGER","qty":"1"}}]}})");
  // Firing again tickets only the line added since, so one number comes back and the bar gets no
  // job.
  EXPECT_THAT(printed_numbers(ok("order_fire", R"({"payload":{"local_id":"o1"}})")), ElementsAre("K-3"));
  // The count passed to jobs_once covers the jobs since the start, so it rises with each ticket:
  // here K-1 and K-3.
  EXPECT_EQ(jobs_holding(grill.jobs_once(2), "#K-3\n"), 1u);

  // A ticket another device numbered with its short code is refused here.
  ok("order_update", R"({"payload":{"local_id":"o1","ops":[)"
                     R"({"op":"add","line":{"line_id":"b3","item_code":"BURGER","qty":"1"}}]}})");
  // T1- is this device's own offline prefix, yet it is refused too, since the outlet's K- has
  // replaced it for tickets. Line b3 stays on the order without a ticket.
  EXPECT_EQ(shell.call_json("order_fire",
                            R"({"payload":{"local_id":"o1","kots":[{"line_ids":["b3"],"printed_no":"T1-3"}]}})"),
            (testing::Outcome{true, R"({"code":"validation","message":"kots[0].printed_no 'T1-3' must start with )"
                                    R"(this device's prefix K-"})"}));

  // This has to come before the void: naming maha in approved_by is not enough by itself, as the
  // last void shows.
  const pos::JsonValue manager = ok("verify_manager_pin", R"({"user":"maha","pin":"4321"})");
  EXPECT_EQ(manager.find("user")->as_string(), "maha");
  const pos::JsonValue voided =
      ok("order_void", R"({"payload":{"local_id":"o1","line_ids":["b1"],"reason":"cold","approved_by":"maha"}})");
  // A voided line keeps its place in the order and is marked cancelled, so b1 is still the first.
  const pos::JsonValue& b1 = voided.find("lines")->items().at(0);
  EXPECT_EQ(b1.find("status")->as_string(), "cancelled");
  EXPECT_EQ(b1.find("approved_by")->as_string(), "maha");
  // The void reaches the printer that got the burger's ticket, as the grill's third job.
  EXPECT_EQ(jobs_holding(grill.jobs_once(3), "VOID - STOP, DO NOT PREPARE"), 1u);
  std::vector<std::tuple<std::optional<std::string>, std::string>> audit;
  shell.disk.on_database([&](pos::Connection& db) {
    audit = db.query<std::optional<std::string>, std::string>(
        "SELECT actor, detail_json FROM audit_event WHERE event_type = 'order_voided'");
  });
  ASSERT_THAT(audit, SizeIs(1));
  // The audit keeps the two people apart: the actor is the signed-in cashier, and the manager
  // appears in the detail as the approver.
  EXPECT_EQ(std::get<0>(audit[0]), "cashier-1");
  EXPECT_THAT(std::get<1>(audit[0]), HasSubstr(R"("approved_by":"maha")"));

  // The approval is spent: the next void naming the manager changes nothing.
  const std::string before = sqlite3_dump(database_file);
  // Same manager, other line: the PIN typed earlier covered one void, so this one is refused for
  // lack of a fresh approval.
  EXPECT_EQ(shell.call_json("order_void",
                            R"({"payload":{"local_id":"o1","line_ids":["c1"],"reason":"cold","approved_by":"maha"}})"),
            (testing::Outcome{true, R"({"code":"permission","message":"maha was not approved on this till: )"
                                    R"(the manager enters the PIN"})"}));
  // Comparing full dumps covers every table at once, so a stray audit row or a changed order would
  // show as well.
  EXPECT_EQ(sqlite3_dump(database_file), before);
  // The grill holds K-1, K-3 and the void slip; the bar holds K-2 alone. Neither the refused
  // ticket nor the refused void printed anything.
  EXPECT_THAT(grill.jobs(), SizeIs(3));
  EXPECT_THAT(bar.jobs(), SizeIs(1));
}

}  // namespace
}  // namespace tovira
