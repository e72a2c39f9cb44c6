/*
 * Builds lists of raw JSON records and checks the maps made from them by name. Each map decides
 * for itself whether a record has a usable value, so a table can be among the names yet lack seats
 * or a label.
 */
#include "restaurant-core/src/records/master_indexes.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::json;

std::vector<pos::JsonValue> rows(std::initializer_list<const char*> texts) {
  std::vector<pos::JsonValue> out;
  for (const char* text : texts) out.push_back(json(text));
  return out;
}

// Names are kept with their spaces, while labels are trimmed and dropped when blank. Seats must be
// a whole number, or text holding one, that fits 64 bits: " -2 " gives -2, but 4.5, "1e3" and
// 9223372036854775808, one past the maximum, give no entry.
TEST(TableIndexes, OnlyObjectsWithATextNameCountAndEachMapLeavesOutWhatItCannotRead) {
  const auto tables = rows({
      R"({"name":"T1","seats":"4","table_label":" Window "})",
      R"({"name":"T2","seats":4.5,"table_label":"   "})",
      R"({"name":"T3","seats":" -2 ","table_label":7})",
      R"({"name":" T4 ","seats":6})",
      R"({"name":"T5","seats":"+"})",
      R"({"name":"T6","seats":"1e3"})",
      R"({"name":"T7","seats":9223372036854775808})",
      R"({"name":"T8","seats":"99999999999999999999"})",
      R"({"name":"T9","seats":true})",
      R"({"name":7,"seats":2,"table_label":"Seven"})",
      R"({"seats":2})",
      R"(["T10",2])",
      R"("T11")",
  });
  EXPECT_EQ(table_names(tables), (std::set<std::string>{"T1", "T2", "T3", " T4 ", "T5", "T6", "T7", "T8", "T9"}));
  EXPECT_EQ(table_seats(tables), (std::map<std::string, std::int64_t>{{"T1", 4}, {"T3", -2}, {" T4 ", 6}}));
  EXPECT_EQ(table_labels(tables), (std::map<std::string, std::string>{{"T1", "Window"}}));
}

// For T1 the seats go 2, 6, "x"; the unreadable last one leaves 6. The label ends as B, while
// first_table_labels keeps A.
TEST(TableIndexes, ALaterRecordOfANameReplacesItsValueButAMissingOneLeavesIt) {
  const auto tables = rows({R"({"name":"T1","seats":2,"table_label":"A"})", R"({"name":"T1","seats":6})",
                            R"({"name":"T1","seats":"x","table_label":"B"})"});
  EXPECT_EQ(table_seats(tables), (std::map<std::string, std::int64_t>{{"T1", 6}}));
  EXPECT_EQ(table_labels(tables), (std::map<std::string, std::string>{{"T1", "B"}}));
  EXPECT_EQ(first_table_labels(tables), (std::map<std::string, std::optional<std::string>>{{"T1", "A"}}));
}

// "Sami" and "Sami " are separate keys. The third record replaces the first, with its whole JSON
// value kept.
TEST(DriversByName, KeepsEachNamedRecordWholeTheLaterOneWinning) {
  const auto drivers = rows({R"({"name":"Sami","phone":"1"})", R"({"name":"Sami ","phone":"2"})",
                             R"({"name":"Sami","phone":"3"})", R"({"name":null})", "[]"});
  const auto by_name = drivers_by_name(drivers);
  EXPECT_EQ(by_name, (std::map<std::string, pos::JsonValue>{{"Sami", drivers[2]}, {"Sami ", drivers[1]}}));
}

}  // namespace
}  // namespace restaurant
