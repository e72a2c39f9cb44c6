/*
 * Checks that the log helpers report the file of the code that called them, and how levels and
 * fields are written, by catching three lines in an in-memory sink.
 */
#include "pos-core/src/base/log.hpp"

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace pos {
namespace {

TEST(LogEvent, CarriesTheCallersSourceFile) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10);
  auto logger = std::make_shared<spdlog::logger>("source", sink);
  logger->set_pattern("%s %l %v");
  const auto previous = spdlog::default_logger();
  spdlog::set_default_logger(logger);
  log_info("opened", {{"name", "a b"}});
  log_warn("late");
  log_event(LogLevel::error, "failed");
  // The default logger is shared by the whole process, so it goes back before the ASSERT below,
  // which could leave the test early.
  spdlog::set_default_logger(previous);
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "log_test.cpp info opened name=\"a b\"\n");
  EXPECT_EQ(lines[1], "log_test.cpp warning late\n");
  EXPECT_EQ(lines[2], "log_test.cpp error failed\n");
}

}  // namespace
}  // namespace pos
