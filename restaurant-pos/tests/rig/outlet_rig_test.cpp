// One outlet as separate processes on 127.0.0.1: the back office (a fake,
// in this process), the branch master H and its terminals, each a till
// started without its window on folders of its own.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-pos/tests/support/headless_till.hpp"

namespace tovira::testing {
namespace {

using namespace std::chrono_literals;

struct Outlet {
  pos::testing::TempDir dir;
  pos::testing::FakeBackOffice office{dir.path()};

  HeadlessTill::Settings till(std::string_view name) const {
    return {.root = dir.path() / name, .ca_file = office.ca_file()};
  }
};

void sign_in_manager(HeadlessTill& till) {
  const Outcome unlocked = till.call("unlock", R"({"user":"mona","pin":"4321"})");
  EXPECT_FALSE(unlocked.failed) << unlocked.json;
}

// The master H, registered with the back office, its manager signed in and
// its hub switched on at a port of its own choosing.
pos::JsonValue enable_hub(HeadlessTill& hub, const Outlet& outlet) {
  seed_registered_till(hub, outlet.office.base_url(), {.device_short = "H1", .offline_prefix = "H1-"});
  sign_in_manager(hub);
  return hub.value_of("hub_enable", R"({"port":0})");
}

TEST(OutletRig, TheHubStartsOnLoopbackAndComesBackAfterAKill) {
  Outlet outlet;
  HeadlessTill hub(outlet.till("hub"));
  const pos::JsonValue enabled = enable_hub(hub, outlet);
  const pos::JsonValue& service = enabled.member_or_null("service");
  const auto port = service.member_or_null("port").as_uint64().value_or(0);
  ASSERT_NE(port, 0u) << pos::write_json(enabled);
  EXPECT_EQ(pos::write_json(service.member_or_null("addresses")), fmt::format(R"(["127.0.0.1:{}"])", port));
  EXPECT_EQ(hub.query("SELECT role FROM device_profile"), "hub\n");

  hub.kill_hard();
  hub.restart();
  sign_in_manager(hub);
  // The start task brings the service up again on its stored port.
  for (int tries = 0; tries < 50; ++tries) {
    const pos::JsonValue again = hub.value_of("outlet_hub");
    if (flag_of(again.member_or_null("service"), "listening")) {
      EXPECT_EQ(again.member_or_null("service").member_or_null("port").as_uint64(), port);
      const pos::JsonValue code = hub.value_of("device_pairing_code");
      EXPECT_EQ(text_of(code, "code").size(), 6u) << pos::write_json(code);
      return;
    }
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << "the hub did not listen again after its restart";
}

}  // namespace
}  // namespace tovira::testing
