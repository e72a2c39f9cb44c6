/*
 * Checks how the log level is read from text, what start_logging writes at each level, what
 * happens without a usable folder, and that a panic reaches the file before the process dies.
 * start_logging replaces the process's default logger and returns a guard, and the guard is
 * released before the file is read. The fixture supplies a fresh folder and puts the earlier
 * logger back.
 */
#include "restaurant-pos/src/logging/logging.hpp"

#include <csignal>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace tovira {
namespace {

// Numbers 0 to 5 run from off to trace, with a plus sign and leading zeros accepted: "05" is 5, so
// trace. Words ignore case and surrounding blanks. Blank text means error, while an unset or
// unrecognised value means info. 18446744073709551617 is 2^64 + 1: wrapped to 64 bits it would
// read as 1 and give error, so the expected info shows that overflow is rejected.
TEST(LevelFromEnv, NumbersWordsAndTheRest) {
  const struct {
    std::optional<std::string_view> value;
    LevelFilter level;
  } cases[] = {
      {std::nullopt, LevelFilter::info}, {"\xff", LevelFilter::info},  // not valid text
      {"0", LevelFilter::off},           {"1", LevelFilter::error},      {"2", LevelFilter::warn},
      {"4", LevelFilter::debug},         {"5", LevelFilter::trace},      {"+3", LevelFilter::info},
      {"+0", LevelFilter::off},          {"05", LevelFilter::trace},     {"6", LevelFilter::info},
      {"-1", LevelFilter::info},         {"+", LevelFilter::info},       {"18446744073709551617", LevelFilter::info},
      {"", LevelFilter::error},          {" \t", LevelFilter::error},    {" debug ", LevelFilter::debug},
      {"WARN", LevelFilter::warn},       {"Off", LevelFilter::off},      {"\nTrace\n", LevelFilter::trace},
      {"verbose", LevelFilter::info},    {"warning", LevelFilter::info},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(level_from_env(c.value), c.level) << (c.value ? *c.value : "(unset)");
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Today's log file name from the C library's own UTC calendar.
std::string todays_file_name() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Ten characters of date and the terminating null.
  char date[11];
  std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
  return std::string("tovira-restaurant.") + date + ".log";
}

// The process's logger comes back after each test.
class StartLogging : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the earlier logger is back while the temporary
  // folder still exists.
  ~StartLogging() override { spdlog::set_default_logger(previous_); }

  // The folder's only file, named for today.
  std::string only_file_content() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) files.push_back(entry.path());
    // The size is tested first, so files[0] is read only when there is one. ADD_FAILURE does not
    // stop the test, hence the return.
    if (files.size() != 1 || files[0].filename() != todays_file_name()) {
      ADD_FAILURE() << "expected only " << todays_file_name();
      return "";
    }
    return read_file(files[0]);
  }

  std::shared_ptr<spdlog::logger> previous_ = spdlog::default_logger();
  pos::testing::TempDir dir_;
  // Neither "state" nor "logs" exists at first, so start_logging has to create both. It is built
  // from dir_, which must stay declared above it.
  std::filesystem::path folder_ = dir_.path() / "state" / "logs";
};

TEST_F(StartLogging, TheLevelDecidesTheStartRecordAndWarnings) {
  const std::string started =
      "  INFO tovira_restaurant_lib::logging: tovira restaurant started version=0.11.2 dir=" + folder_.string() + "\n";
  const std::string warned = "  WARN logging_test: print font NotoSans-Regular.ttf not loaded: missing\n";
  const struct {
    LevelFilter level;
    std::vector<std::string> lines;  // each line after its time
  } cases[] = {
      {LevelFilter::off, {}},
      {LevelFilter::error, {}},
      {LevelFilter::warn, {warned}},
      {LevelFilter::info, {started, warned}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    // Clears the previous case's file, so the content read below belongs to this level alone.
    std::filesystem::remove_all(folder_);
    auto guard = start_logging(folder_, c.level);
    // Even at off there is a guard and a file for today; the file just stays empty.
    ASSERT_NE(guard, nullptr);
    pos::log_warn("print font NotoSans-Regular.ttf not loaded: missing");
    pos::log_event(pos::LogLevel::debug, "not at these levels");
    // Released before reading, so that all records are in the file by then.
    guard.reset();
    const std::string content = only_file_content();
    std::string rest = content;
    for (const auto& line : c.lines) {
      // Takes one line at a time off the front. The time fills the first 27 characters, so the
      // comparison starts at 27 and runs through the line feed. Whatever is left at the end is an
      // unexpected record.
      const std::size_t end = rest.find('\n');
      ASSERT_NE(end, std::string::npos) << content;
      // "2026-12-27T06:12:31.123456Z" and the line.
      EXPECT_EQ(rest.substr(27, end + 1 - 27), line);
      rest.erase(0, end + 1);
    }
    EXPECT_EQ(rest, "") << content;
  }
}

TEST_F(StartLogging, WithoutAUsableFolderThereIsNoFile) {
  // A regular file named "state" blocks the folder. The result is null, and logging or reporting a
  // panic afterwards must still be harmless.
  std::ofstream(dir_ / "state") << "a file where the folder should be";
  EXPECT_EQ(start_logging(folder_, LevelFilter::info), nullptr);
  pos::log_warn("goes nowhere");
  log_panic("goes nowhere either");
}

TEST_F(StartLogging, APanicIsRecordedBeforeTheProcessEnds) {
  const struct {
    const char* name;
    std::function<void()> panic;
    std::string record;
  } cases[] = {
      {"throw in a thread", [] { std::thread([] { throw std::runtime_error("till drawer jammed"); }).join(); },
       "panic: till drawer jammed"},
      {"throw of a non-exception", [] { std::thread([] { throw 42; }).join(); }, "panic: unknown exception"},
      {"terminate", [] { std::terminate(); }, "panic: terminate called"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    // The statement runs in a child process, which must die by SIGABRT with "terminate called" on
    // its error output. An abort does not unwind the stack, so the guard is never released and the
    // panic record has to be written out before that. The parent then reads the file the child
    // left.
    EXPECT_EXIT(
        {
          const auto guard = start_logging(folder_, LevelFilter::warn);
          c.panic();
        },
        ::testing::KilledBySignal(SIGABRT), "terminate called");
    // At warn there is no start record, so the panic line must be the file's whole content after
    // its 27-character time.
    EXPECT_EQ(only_file_content().substr(27), " ERROR tovira_restaurant_lib::logging: " + c.record + "\n");
  }
}

}  // namespace
}  // namespace tovira
