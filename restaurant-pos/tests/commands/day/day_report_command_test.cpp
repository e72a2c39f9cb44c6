/*
 * Runs day_report against a real till database and checks which shift it picks and what it
 * answers. Shifts are inserted straight into the database by open_shift, since the command only
 * reads them; their local ids then go into the request bodies. Replies are parsed and compared key
 * by key, while failures are compared as whole texts. A shift can be found only if the till is set
 * up first, because inserting one needs the device and outlet profiles.
 */
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/service/shifts.hpp"
#include "restaurant-pos/tests/support/shell_on_disk.hpp"

namespace tovira {
namespace {

using testing::Outcome;
using testing::ShellOnDisk;

// A failed outcome is recorded but does not stop the caller, and unreadable JSON becomes a default
// value. Callers therefore assert is_object() before they dereference what find() returns.
pos::JsonValue answer(const Outcome& outcome) {
  EXPECT_FALSE(outcome.failed) << outcome.json;
  return pos::parse_json(outcome.json).value_or(pos::JsonValue());
}

// Keeps a missing key apart from a null one: the first gives "<absent>", the second "null".
// Strings come back with their JSON quotes, so expected values need them too.
std::string key_text(const pos::JsonValue& object, const char* key) {
  const pos::JsonValue* value = object.find(key);
  return value == nullptr ? "<absent>" : pos::write_json(*value);
}

// A shift opened on the till's database as the day open records it.
std::string open_shift(ShellOnDisk& shell, std::string_view opening_float, std::chrono::minutes later = {}) {
  std::string local_id;
  shell.disk.on_database([&](pos::Connection& db) {
    const auto device = pos::load_device_profile(db);
    const auto profile = pos::Bootstrap::load_required(db);
    // A failed ASSERT leaves only this lambda, so open_shift then returns an empty id.
    ASSERT_TRUE(device && *device);
    ASSERT_TRUE(profile) << profile.error().message;
    // Shifts start at midnight on 14 March 2026; `later` moves them apart so that they have an
    // order in time.
    const auto shift = pos::insert_shift(db, **device, *profile, "cash@x", pos::Decimal::parse(opening_float).value(),
                                         false, std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + later);
    ASSERT_TRUE(shift) << shift.error().message;
    local_id = shift->local_id;
  });
  return local_id;
}

TEST(DayReportCommand, WithoutAnOpenShiftNamesNoneAndUnknownShiftsAreNotFound) {
  ShellOnDisk shell;
  // A missing, a blank and a null id all mean the open shift, and here there is none.
  for (const char* body :
       {R"({"print":false})", R"({"shiftLocalId":"  ","print":false})", R"({"shiftLocalId":null,"print":true})"}) {
    EXPECT_EQ(shell.call_json("day_report", body),
              (Outcome{true, R"({"code":"validation","message":"No bill since the last day close"})"}))
        << body;
  }
  EXPECT_EQ(shell.call_json("day_report", R"({"shiftLocalId":" nope ","print":false})"),
            (Outcome{true, R"({"code":"not_found","message":"Shift nope not found"})"}));
}

TEST(DayReportCommand, ReportsTheOpenShiftOrARecentOneByItsTrimmedId) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  const std::string opened = open_shift(shell, "25.000");
  // The blank id selects the open shift and the padded one names it, so both rounds must report
  // the same shift.
  for (const std::string& id : {std::string("  "), " " + opened + " "}) {
    const pos::JsonValue reply =
        answer(shell.call_json("day_report", R"({"shiftLocalId":")" + id + R"(","print":false})"));
    ASSERT_TRUE(reply.is_object());
    const pos::JsonValue& report = *reply.find("report");
    EXPECT_EQ(key_text(report, "kind"), R"("X")") << id;
    EXPECT_EQ(key_text(report, "shiftLocalId"), '"' + opened + '"');
    EXPECT_EQ(key_text(report, "openingFloat"), R"("25.000")");
    EXPECT_EQ(key_text(report, "deviceShort"), R"("T1")");
    EXPECT_EQ(key_text(report, "deviceName"), R"("Front Till")");
    EXPECT_EQ(key_text(reply, "print"), "null");
  }
}

TEST(DayReportCommand, AShiftIsLookedUpAmongThe200NewestOnly) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  std::vector<std::string> oldest_first;
  for (int i = 0; i < 201; ++i) {
    // Shift i opens i minutes after the first, which makes index 0 the oldest of 201. Each is
    // closed before the next is inserted, so two are never open together.
    oldest_first.push_back(open_shift(shell, "0", std::chrono::minutes(i)));
    shell.disk.on_database([](pos::Connection& db) { db.execute("UPDATE shift SET status = 'closed'"); });
  }
  // Index 0 is the 201st newest and falls outside the lookup, though its row exists; index 1 is
  // the 200th and is still found.
  EXPECT_EQ(shell.call_json("day_report", R"({"shiftLocalId":")" + oldest_first[0] + R"(","print":false})"),
            (Outcome{true, R"({"code":"not_found","message":"Shift )" + oldest_first[0] + R"( not found"})"}));
  const pos::JsonValue reply =
      answer(shell.call_json("day_report", R"({"shiftLocalId":")" + oldest_first[1] + R"(","print":false})"));
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(key_text(*reply.find("report"), "shiftLocalId"), '"' + oldest_first[1] + '"');
}

TEST(DayReportCommand, PrintingWithoutABillPrinterStillAnswersTheReport) {
  ShellOnDisk shell;
  shell.disk.set_up_outlet();
  open_shift(shell, "0");
  const pos::JsonValue reply = answer(shell.call_json("day_report", R"({"print":true})"));
  ASSERT_TRUE(reply.is_object());
  // A print problem is part of a successful answer, so the page still gets its report.
  EXPECT_EQ(key_text(reply, "print"),
            R"({"ok":false,"printer":null,"problem":"No bill printer is set up on this device"})");
  EXPECT_NE(reply.find("report"), nullptr);
}

}  // namespace
}  // namespace tovira
