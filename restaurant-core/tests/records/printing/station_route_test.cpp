#include "restaurant-core/src/records/printing/station_route.hpp"

#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"
#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

const StationRoute kGrill{"Grill", 1, 2, 0, {"Burgers", "Sides"}, {"FRIES"}, 1, 0, "KP-1", "Grill printer"};

TEST(StationRoute, ReadsTheObjectAndThePositionalForm) {
  const auto object = read_station_route(json(
      R"({"printer_name":"Grill printer","name":"Grill","is_default":1,"sort_order":2,"item_groups":["Burgers","Sides"],)"
      R"("items":["FRIES"],"print_kot":1,"kitchen_printer":"KP-1","colour":"red"})"));
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(*object, kGrill);
  const auto array =
      read_station_route(json(R"(["Grill",1,2,0,["Burgers","Sides"],["FRIES"],1,0,"KP-1","Grill printer"])"));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, kGrill);
}

TEST(StationRoute, EveryFieldMayBeAbsent) {
  EXPECT_EQ(read_station_route(json("{}")), StationRoute{});
  StationRoute bar;
  bar.name = "Bar";
  EXPECT_EQ(read_station_route(json(R"(["Bar"])")), bar);
  EXPECT_EQ(read_station_route(json(R"({"kitchen_printer":null})")), StationRoute{});
}

TEST(StationRoute, RefusesWrongTypesAndRepeatedKeys) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"("Grill")", R"(invalid type: string "Grill", expected struct StationRoute)"},
      {R"(["Bar",0,0,0,[],[],0,0,null,null,1])", "invalid length 11, expected fewer elements in array"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"is_default":true})", "invalid type: boolean `true`, expected i64"},
      {R"({"sort_order":"1"})", R"(invalid type: string "1", expected i64)"},
      {R"({"kds":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"disabled":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"items":null})", "invalid type: null, expected a sequence"},
      {R"({"item_groups":["Burgers",7]})", "invalid type: integer `7`, expected a string"},
      {R"({"name":"A","name":"B"})", "duplicate field `name`"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_message(read_station_route(json(c.text))), c.message) << c.text;
}

}  // namespace
}  // namespace restaurant
