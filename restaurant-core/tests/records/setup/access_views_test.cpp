#include "restaurant-core/src/records/setup/access_views.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

TEST(AccessViews, KeysGoOutInTheirListedOrderWithAndWithoutAManager) {
  const ManagerEntry manager{"mgr@x", "Mona Manager"};
  EXPECT_EQ(pos::write_json(settings_access_json(SettingsAccessView{false, std::nullopt, {"Manager"}})),
            R"({"granted":false,"manager":null,"approverRoles":["Manager"]})");
  EXPECT_EQ(pos::write_json(settings_access_json(SettingsAccessView{true, manager, {}})),
            R"({"granted":true,"manager":{"user":"mgr@x","fullName":"Mona Manager"},"approverRoles":[]})");
  EXPECT_EQ(pos::write_json(admin_access_json(
                AdminAccessView{true, manager, true, false, true, "https://find.example/restaurants/staff"})),
            R"({"granted":true,"manager":{"user":"mgr@x","fullName":"Mona Manager"},"pinKept":true,"online":false,)"
            R"("available":true,"staffPage":"https://find.example/restaurants/staff"})");
}

}  // namespace
}  // namespace restaurant
