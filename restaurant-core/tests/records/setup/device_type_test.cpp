#include "restaurant-core/src/records/setup/device_type.hpp"

#include <optional>

#include <gtest/gtest.h>

namespace restaurant {
namespace {

TEST(DeviceType, NamesReadExactlyAndOnlyTillsAndWaiterPhonesTakeOrders) {
  struct Case {
    const char* name;
    std::optional<DeviceType> type;
    bool takes_orders;
  };
  const Case cases[] = {
      {"restaurant_pos", DeviceType::restaurant_pos, true},
      {"waiter", DeviceType::waiter, true},
      {"kds", DeviceType::kds, false},
      {"Waiter", std::nullopt, false},
      {" kds", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto type = parse_device_type(c.name);
    EXPECT_EQ(type, c.type);
    if (type) {
      EXPECT_EQ(takes_orders(*type), c.takes_orders);
    }
  }
}

}  // namespace
}  // namespace restaurant
