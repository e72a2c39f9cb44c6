#include "pos-core/src/records/device/registration.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"

namespace pos {
namespace {

JsonValue json(std::string_view text) { return parse_json(text).value(); }

TEST(RegisterResult, ReadsAndIsChecked) {
  const auto numeric =
      read_json_text(R"({"device_id":42,"device_short":"T1","pos_profile":"Main","offline_prefix":"T1-","extra":1})",
                     read_register_result);
  ASSERT_TRUE(numeric);
  EXPECT_EQ(numeric->device_id, "42");
  EXPECT_EQ(check_registration(*numeric, "42"), RegistrationCheck::accepted);
  EXPECT_EQ(check_registration(*numeric, "42 "), RegistrationCheck::other_device);

  EXPECT_EQ(read_register_result(json(R"({"device_id":"d","device_short":"T","pos_profile":"P"})")).error().message,
            "missing field `offline_prefix`");

  const struct {
    std::string short_code, prefix;
    RegistrationCheck check;
  } cases[] = {
      {"T1", std::string(24, 'A'), RegistrationCheck::accepted},
      {"T1", std::string(25, 'A'), RegistrationCheck::invalid},
      {"T1", "Ab9-x_1", RegistrationCheck::accepted},
      {"T1", "T 1", RegistrationCheck::invalid},
      {"T1", "T.1", RegistrationCheck::invalid},
      {"T1", "Tü", RegistrationCheck::invalid},
      {"T1", "", RegistrationCheck::invalid},
      {" ", "T1", RegistrationCheck::invalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_registration({"d", c.short_code, "P", c.prefix}, "d"), c.check) << c.short_code << c.prefix;
  }
  const auto null_short =
      read_register_result(json(R"({"device_id":"d","device_short":null,"pos_profile":"P","offline_prefix":"T"})"));
  ASSERT_TRUE(null_short);
  EXPECT_EQ(check_registration(*null_short, "d"), RegistrationCheck::invalid);
}

TEST(PosProfileRows, KeepOtherKeysAndRestaurantMode) {
  const auto rows = read_json_text(R"([
      {"name":"Main","company":"Co","currency":"JOD","restaurant_mode":"1","selling_price_list":"Std","precision":3},
      {"name":"Cafe","restaurant_mode":0},
      {"name":"Bar","restaurant_mode":" yes "},
      {"name":"Deli"}])",
                                   read_pos_profile_rows);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].other, (std::map<std::string, JsonValue>{{"precision", JsonValue(3)},
                                                                {"restaurant_mode", JsonValue("1")},
                                                                {"selling_price_list", JsonValue("Std")}}));
  EXPECT_EQ((*rows)[0].warehouse, "");

  const struct {
    std::string_view mode;
    RestaurantMode expected;
  } modes[] = {
      {R"("1")", RestaurantMode::on},
      {R"(" true ")", RestaurantMode::on},
      {R"("True")", RestaurantMode::undecided},
      {R"("0")", RestaurantMode::off},
      {R"("false")", RestaurantMode::off},
      {"0", RestaurantMode::off},
      {"2.5", RestaurantMode::on},
      {"true", RestaurantMode::on},
      {"false", RestaurantMode::off},
      {R"("yes")", RestaurantMode::undecided},
      {"null", RestaurantMode::undecided},
      {"[]", RestaurantMode::undecided},
      {"{}", RestaurantMode::undecided},
  };
  for (const auto& c : modes) {
    PosProfileRow row;
    row.other.emplace("restaurant_mode", json(c.mode));
    EXPECT_EQ(restaurant_mode(row), c.expected) << c.mode;
  }
  EXPECT_EQ(restaurant_mode((*rows)[3]), RestaurantMode::undecided);

  EXPECT_EQ(read_pos_profile_rows(json(R"([{"name":"A"},"B"])")).error().message,
            R"(invalid type: string "B", expected struct PosProfileRow)");
  EXPECT_EQ(read_pos_profile_rows(json(R"([["A","Co","W","JOD"]])")).error().message,
            "invalid type: sequence, expected struct PosProfileRow");
  EXPECT_EQ(read_pos_profile_rows(json(R"([{"company":"Co"}])")).error().message, "missing field `name`");
  EXPECT_EQ(read_pos_profile_rows(json(R"({"name":"A"})")).error().message, "invalid type: map, expected a sequence");
}

TEST(BranchDevices, ReadStrictly) {
  const auto devices = read_branch_devices(json(R"([{"device_id":"a","name":"Till 1"},
      {"device_id":"b","name":"Hub","is_master":true}])"));
  ASSERT_TRUE(devices);
  EXPECT_EQ(*devices, (std::vector<BranchDevice>{{"a", "Till 1", false}, {"b", "Hub", true}}));
  const struct {
    std::string_view text, error;
  } cases[] = {
      {R"([{"device_id":"a","name":"T","is_master":"true"}])", R"(invalid type: string "true", expected a boolean)"},
      {R"([{"name":"T"}])", "missing field `device_id`"},
      {R"([{"device_id":"a","name":5}])", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_branch_devices(json(c.text)).error().message, c.error) << c.text;
}

}  // namespace
}  // namespace pos
