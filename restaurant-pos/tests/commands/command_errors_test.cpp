#include "restaurant-pos/src/commands/command_errors.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restaurant-pos/tests/support/command_calls.hpp"

namespace tovira {
namespace {

using restaurant::ErrorCode;
using restaurant::RestaurantError;
using testing::LogRecord;
using testing::LogRecords;

TEST(CommandErrors, LogsOnlyInternalFailuresWithTheirFullText) {
  restaurant::KnownSites sites;
  restaurant::remember_site_name(sites, "https://erp.example.com", "Main Kitchen");
  struct Case {
    RestaurantError error;
    std::string answer;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {{ErrorCode::internal, "upload to https://erp.example.com/api/method/x failed"},
       R"({"code":"internal","message":"upload to Main Kitchen failed"})",
       {"command failed: upload to https://erp.example.com/api/method/x failed"}},
      {pos::CoreError::database("database error: disk I/O error"),
       R"({"code":"internal","message":"database error: disk I/O error"})",
       {"command failed: database error: disk I/O error"}},
      {pos::CoreError::validation("Conflict: x"), R"({"code":"conflict","message":"Conflict: x"})", {}},
      {pos::CoreError::validation("Conflict x"), R"({"code":"validation","message":"Conflict x"})", {}},
      {{ErrorCode::offline, "https://other.example.org/api/resource/Item is down"},
       R"({"code":"offline","message":"the ERPNext site is down"})",
       {}},
      {{ErrorCode::not_found, "Order o1 not found"}, R"({"code":"not_found","message":"Order o1 not found"})", {}},
  };
  for (const Case& c : cases) {
    const LogRecords log;
    EXPECT_EQ(command_failure_json(c.error, sites), c.answer);
    std::vector<std::string> logged;
    for (const LogRecord& record : log.records()) {
      EXPECT_EQ(record.level, spdlog::level::err);
      EXPECT_EQ(record.target, "tovira_restaurant_lib::commands");
      logged.push_back(record.text);
    }
    EXPECT_EQ(logged, c.logged) << c.error.message;
  }
}

// The update commands show addresses as built.
TEST(CommandErrors, OtherPathsKeepTheAddresses) {
  restaurant::KnownSites sites;
  restaurant::remember_site_name(sites, "https://erp.example.com", "Main Kitchen");
  const RestaurantError error(ErrorCode::internal, "no answer from https://erp.example.com/api/method/x");
  const std::string kept = R"({"code":"internal","message":"no answer from https://erp.example.com/api/method/x"})";
  {
    const LogRecords log;
    EXPECT_EQ(command_failure_json(error, sites, FailurePath::addresses_kept), kept);
    EXPECT_EQ(log.records().size(), 1U);
  }
  for (const std::string_view name : {"update_status", "check_for_update", "download_update", "install_update"}) {
    EXPECT_EQ(find_command(name)->failure, FailurePath::addresses_kept) << name;
  }
  for (const std::string_view name : {"pair_with_hub", "setup_register"}) {
    EXPECT_EQ(find_command(name)->failure, FailurePath::common) << name;
  }
}

TEST(CommandErrors, LogsNothingWhileErrorRecordsAreOff) {
  const LogRecords log;
  spdlog::default_logger()->set_level(spdlog::level::off);
  const RestaurantError error(ErrorCode::internal, "boom");
  EXPECT_EQ(&log_command_error(error), &error);
  EXPECT_THAT(log.records(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tovira
