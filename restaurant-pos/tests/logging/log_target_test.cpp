#include "restaurant-pos/src/logging/log_target.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace tovira {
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
      {"/work/main/restaurant-pos/src/shell/run.cpp", "tovira_restaurant_lib"},
      {"/work/main/restaurant-pos/src/library/x.cpp", "tovira_restaurant_lib::library"},
      {"restaurant-pos/src/logging/logging.cpp", "tovira_restaurant_lib::logging"},
      {"/work/main/pos-core/src/base/log.hpp", "pos_core::base"},
      {"/work/main/my-pos-core/src/sync/x.cpp", "x"},
      {"/work/main/pos-core/tests/base/log_test.cpp", "log_test"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_target(c.file), c.target) << c.file;
}

}  // namespace
}  // namespace tovira
