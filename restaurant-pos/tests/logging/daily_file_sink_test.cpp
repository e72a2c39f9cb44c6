/*
 * Checks the text of each log line, the change of file at UTC midnight, the removal of old files
 * and the refusal of an unusable folder. Records carry times chosen by the test, so ten days pass
 * without waiting and without the real clock. The sink is flushed before a file's content is read
 * back.
 */
#include "restaurant-pos/src/logging/daily_file_sink.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"

namespace tovira {
namespace {

using namespace std::chrono;

spdlog::details::log_msg record(spdlog::log_clock::time_point time, spdlog::level::level_enum level, const char* file,
                                std::string_view message) {
  return spdlog::details::log_msg(time, spdlog::source_loc{file, 42, "handler"}, "tovira", level, message);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A directory is iterated in no fixed order, so a set makes the comparison independent of it.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(UtcDailyFileSink, WritesTimeLevelTargetAndMessageOnly) {
  const pos::testing::TempDir dir;
  // The extra 789 ns must be cut off, not rounded: the lines show .123456 and not .123457.
  const auto at = sys_days{2026y / 12 / 27} + 6h + 12min + 31s + 123456us + 789ns;
  UtcDailyFileSink sink(dir.path(), at);
  sink.log(record(at, spdlog::level::info, "/src/restaurant-core/src/service/orders.cpp", "message name=value"));
  sink.log(record(at, spdlog::level::trace, "/src/pos-core/src/sync/sync.cpp", "t"));
  sink.log(record(at, spdlog::level::debug, "/src/pos-core/src/sync/sync.cpp", "d"));
  sink.log(record(at, spdlog::level::warn, "/src/restaurant-pos/src/shell/run.cpp", "w"));
  sink.log(record(at, spdlog::level::err, "/src/restaurant-pos/src/logging/logging.cpp", "panic: x"));
  // A text from elsewhere cannot start a line of its own.
  sink.log(record(at, spdlog::level::err, "/src/restaurant-pos/src/commands/errors.cpp",
                  "command failed: a\n2026-12-27T06:12:31.123456Z  INFO x: forged\r\x01"));
  sink.flush();
  // Level names are padded to five characters, so INFO and WARN get a second space before them.
  // The line feed, carriage return and byte 1 in the last message become visible escapes, so six
  // records make exactly six lines.
  EXPECT_EQ(read_file(dir / "tovira-restaurant.2026-12-27.log"),
            "2026-12-27T06:12:31.123456Z  INFO restaurant_core::service: message name=value\n"
            "2026-12-27T06:12:31.123456Z TRACE pos_core::sync: t\n"
            "2026-12-27T06:12:31.123456Z DEBUG pos_core::sync: d\n"
            "2026-12-27T06:12:31.123456Z  WARN tovira_restaurant_lib: w\n"
            "2026-12-27T06:12:31.123456Z ERROR tovira_restaurant_lib::logging: panic: x\n"
            "2026-12-27T06:12:31.123456Z ERROR tovira_restaurant_lib::commands: command failed: "
            "a\\n2026-12-27T06:12:31.123456Z  INFO x: forged\\r\\x01\n");
}

TEST(UtcDailyFileSink, OneFilePerUtcDayAndTheEighthDayRemovesTheFirst) {
  const pos::testing::TempDir dir;
  std::ofstream(dir / "notes.txt") << "kept";
  // Has the prefix and suffix of a log file but no date, so pruning must leave it alone.
  std::ofstream(dir / "tovira-restaurant.old.log") << "kept";
  const sys_days first = sys_days{2026y / 12 / 28};
  // Days count from 1, so day 1 is 28 December and day 8 is 28 December plus 7, which is 4 January
  // of the next year.
  const auto day_name = [&](int day) { return daily_log_file_name(first + days{day - 1}); };
  const char* file = "/src/restaurant-pos/src/shell/run.cpp";
  {
    UtcDailyFileSink sink(dir.path(), first + 23h);
    sink.log(record(first + 23h, spdlog::level::info, file, "day 1"));
    // Just before UTC midnight, then just after it.
    sink.log(record(first + 23h + 59min + 59s + 999999us, spdlog::level::info, file, "day 1 late"));
    for (int day = 2; day <= 7; ++day) {
      sink.log(record(first + days{day - 1}, spdlog::level::info, file, "day " + std::to_string(day)));
    }
    sink.flush();
    // Seven daily files and the two other files make nine: nothing is removed yet.
    EXPECT_EQ(names_in(dir.path()).size(), 9u);
    EXPECT_EQ(read_file(dir / day_name(1)),
              "2026-12-28T23:00:00.000000Z  INFO tovira_restaurant_lib: day 1\n"
              "2026-12-28T23:59:59.999999Z  INFO tovira_restaurant_lib: day 1 late\n");
    // The first record of a new day opens its file and removes the oldest, leaving days 2 to 8.
    sink.log(record(first + days{7} + 1s, spdlog::level::info, file, "day 8"));
    sink.flush();
    EXPECT_EQ(day_name(8), "tovira-restaurant.2027-01-04.log");
    EXPECT_EQ(read_file(dir / day_name(8)), "2027-01-04T00:00:01.000000Z  INFO tovira_restaurant_lib: day 8\n");
  }
  std::set<std::string> expected = {"notes.txt", "tovira-restaurant.old.log"};
  for (int day = 2; day <= 8; ++day) expected.insert(day_name(day));
  EXPECT_EQ(names_in(dir.path()), expected);

  // A later start on a new day prunes as well.
  UtcDailyFileSink restarted(dir.path(), first + days{9});
  expected.erase(day_name(2));
  expected.insert(day_name(10));
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(UtcDailyFileSink, RefusesAFolderItCannotWriteTo) {
  const pos::testing::TempDir dir;
  // The sink does not create a missing folder; the constructor throws.
  EXPECT_THROW(UtcDailyFileSink(dir / "missing", spdlog::log_clock::now()), std::system_error);
}

}  // namespace
}  // namespace tovira
