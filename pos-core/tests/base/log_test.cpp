#include "pos-core/src/base/log.hpp"

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace pos {
namespace {

TEST(LogTarget, TheModuleOfTheSourceFile) {
  const struct {
    std::string_view file;
    std::string_view target;
  } cases[] = {
      {"/work/main/pos-core/src/sync/sync_task.cpp", "pos_core::sync"},
      {"/work/main/pos-core/src/app.cpp", "pos_core"},
      {"/work/main/pos-core/src/records/bootstrap/company.cpp", "pos_core::records::bootstrap"},
      {"/work/main/restaurant-core/src/service/restaurant_service.cpp", "restaurant_core::service"},
      {"/work/main/restaurant-pos/src/commands/dispatcher.cpp", "tovira_restaurant_lib::commands"},
      {"/work/main/restaurant-pos/src/lib/run.cpp", "tovira_restaurant_lib"},
      {"/work/main/restaurant-pos/src/library/x.cpp", "tovira_restaurant_lib::library"},
      {"restaurant-pos/src/logging/logging.cpp", "tovira_restaurant_lib::logging"},
      {"/work/main/pos-core/src/base/log.hpp", "pos_core::base"},
      {"/work/main/my-pos-core/src/sync/x.cpp", "x"},
      {"/work/main/pos-core/tests/base/log_test.cpp", "log_test"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_target(c.file), c.target) << c.file;
}

TEST(LogEvent, CarriesTheCallersSourceFile) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10);
  auto logger = std::make_shared<spdlog::logger>("source", sink);
  logger->set_pattern("%s %l %v");
  const auto previous = spdlog::default_logger();
  spdlog::set_default_logger(logger);
  log_info("opened", {{"name", "a b"}});
  log_warn("late");
  log_event(LogLevel::error, "failed");
  spdlog::set_default_logger(previous);
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "log_test.cpp info opened name=\"a b\"\n");
  EXPECT_EQ(lines[1], "log_test.cpp warning late\n");
  EXPECT_EQ(lines[2], "log_test.cpp error failed\n");
}

}  // namespace
}  // namespace pos
