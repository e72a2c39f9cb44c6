#include "restaurant-core/src/records/setup/access_views.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

TEST(AccessViews, KeysGoOutInByteOrderWithAndWithoutAManager) {
  const ManagerEntry manager{"mgr@x", "Mona Manager"};
  EXPECT_EQ(pos::write_json(settings_access_json(SettingsAccessView{false, std::nullopt, {"Manager"}})),
            R"({"approverRoles":["Manager"],"granted":false,"manager":null})");
  EXPECT_EQ(pos::write_json(settings_access_json(SettingsAccessView{true, manager, {}})),
            R"({"approverRoles":[],"granted":true,"manager":{"fullName":"Mona Manager","user":"mgr@x"}})");
  EXPECT_EQ(pos::write_json(admin_access_json(
                AdminAccessView{true, manager, true, false, true, "https://find.example/restaurants/staff"})),
            R"({"available":true,"granted":true,"manager":{"fullName":"Mona Manager","user":"mgr@x"},)"
            R"("online":false,"pinKept":true,"staffPage":"https://find.example/restaurants/staff"})");
}

}  // namespace
}  // namespace restaurant
