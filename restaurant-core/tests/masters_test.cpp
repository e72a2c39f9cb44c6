#include "restaurant-core/src/masters.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const pos::Instant kNow = sys_days{2026y / 12 / 26} + 10h;

class MasterData : public ::testing::Test {
 protected:
  void master(const char* entity, const char* name, std::int64_t sort_order, const char* record_json) {
    db_.execute(
        "INSERT INTO rest_master (entity, name, record_json, sort_order, updated_at) VALUES (?1, ?2, ?3, ?4, 'x')",
        entity, name, record_json, sort_order);
  }

  std::vector<std::string> records_of(const char* entity) {
    auto records = load_master_records(db_, entity);
    EXPECT_TRUE(records) << records.error().message;
    std::vector<std::string> texts;
    for (const auto& record : records.value_or(std::vector<pos::JsonValue>{})) texts.push_back(pos::write_json(record));
    return texts;
  }

  pos::testing::TempDir dir_;
  pos::Connection db_ = testing::open_restaurant_database(dir_ / "tovira-restaurant.db", kNow);
};

TEST_F(MasterData, RecordsOfOneEntityComeBySortOrderThenName) {
  master("restaurant_table", "T2", 1, R"({"name":"T2"})");
  master("restaurant_table", "T1", 1, R"({"name":"T1"})");
  master("restaurant_table", "T9", 0, R"({"name":"T9"})");
  master("delivery_driver", "Sami", 0, R"({"name":"Sami"})");
  EXPECT_EQ(records_of("restaurant_table"),
            (std::vector<std::string>{R"({"name":"T9"})", R"({"name":"T1"})", R"({"name":"T2"})"}));
  EXPECT_EQ(records_of("kitchen_station"), std::vector<std::string>{});
}

TEST_F(MasterData, AnUnreadableRecordOrTableIsAnInternalError) {
  master("restaurant_table", "T1", 0, R"({"name":)");
  EXPECT_EQ(load_master_records(db_, "restaurant_table").error(),
            RestaurantError(ErrorCode::internal, "serialization error: EOF while parsing a value at line 1 column 8"));
  db_.execute("DROP TABLE rest_master");
  EXPECT_EQ(load_master_records(db_, "restaurant_table").error(),
            RestaurantError(ErrorCode::internal, "database error: no such table: rest_master"));
}

TEST_F(MasterData, ItemGroupTreeComesByLftThenNameWithoutBlankArabicNames) {
  const auto group = [&](const char* name, const char* parent, std::int64_t lft, std::int64_t rgt,
                         std::optional<std::string> name_ar) {
    db_.execute(
        "INSERT INTO item_group (name, parent_item_group, lft, rgt, name_ar, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
        "'x')",
        name, parent == nullptr ? std::optional<std::string>() : std::optional<std::string>(parent), lft, rgt, name_ar);
  };
  group("Drinks", "All Item Groups", 2, 3, " ");
  group("All Item Groups", nullptr, 1, 6, std::nullopt);
  group("Desserts", "All Item Groups", 2, 5, "حلويات");
  const auto tree = load_item_group_tree(db_);
  ASSERT_TRUE(tree) << tree.error().message;
  EXPECT_EQ(*tree, (std::vector<ItemGroup>{{"All Item Groups", std::nullopt, 1, 6, std::nullopt},
                                           {"Desserts", "All Item Groups", 2, 5, "حلويات"},
                                           {"Drinks", "All Item Groups", 2, 3, std::nullopt}}));
}

TEST_F(MasterData, CashierNamesAreTheEnabledCashiersByUserWithTheirRoles) {
  const auto cashier = [&](const char* user, const char* full_name, int enabled, const char* roles_json) {
    db_.execute("INSERT INTO cashier (user, full_name, enabled, roles_json, updated_at) VALUES (?1, ?2, ?3, ?4, 'x')",
                user, full_name, enabled, roles_json);
  };
  cashier("zaid@outlet", "Anas", 1, R"(["Cashier","Restaurant Manager"])");
  cashier("amal@outlet", "Zeina", 1, "not json");
  cashier("omar@outlet", "Omar", 0, R"(["Cashier"])");
  const auto names = cashier_names(db_);
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, (std::map<std::string, std::vector<std::string>>{
                        {"amal@outlet", {}}, {"zaid@outlet", {"Cashier", "Restaurant Manager"}}}));
  db_.execute("DROP TABLE cashier");
  EXPECT_EQ(cashier_names(db_).error(), RestaurantError(ErrorCode::internal, "database error: no such table: cashier"));
}

}  // namespace
}  // namespace restaurant
