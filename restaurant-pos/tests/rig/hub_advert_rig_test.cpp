// The branch master till on a network of its own: switched on in the rig,
// then started again in the hub's network namespace where it listens and
// advertises as the application does. python3-zeroconf in the other
// namespace resolves it under the application's service type and hears its
// goodbye when the till is stopped by SIGTERM.

#include <chrono>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/hub/mdns_namespaces.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"
#include "restaurant-pos/tests/support/rig_outlet.hpp"

namespace tovira::testing {
namespace {

using namespace std::chrono_literals;

class HubTillOnALan : public pos::testing::MdnsNamespaces {};

TEST_F(HubTillOnALan, ZeroconfResolvesItUnderTheApplicationsTypeAndHearsItsGoodbyeOnSigterm) {
  RigOutlet outlet;
  RigHubShown shown;
  {
    HeadlessTill hub(outlet.till("hub"));
    enable_rig_hub(hub, outlet);
    shown = rig_hub_shown(hub);
    hub.stop();
  }
  const std::string type = restaurant::restaurant_profile().mdns_service_type;
  const pid_t watcher = watch_with_zeroconf(type, 60, 1);
  HeadlessTill::Settings settings = outlet.till("hub");
  settings.network_namespace = namespaces.hub();
  settings.on_lan = true;
  HeadlessTill hub(settings);
  const bool resolved =
      pos::testing::wait_for([&] { return zeroconf_lines().find("\"resolved\"") != std::string::npos; }, 30s);
  const auto status = hub.terminate();
  ::waitpid(watcher, nullptr, 0);
  ASSERT_TRUE(resolved) << zeroconf_lines() << hub.log_text();
  EXPECT_EQ(status, 0) << hub.log_text();

  const std::string fp = shown.fingerprint;
  const std::string name = fmt::format("H1 {}.{}", fp.substr(0, 6), type);
  const auto seen = pos::testing::read_zeroconf_seen(zeroconf_lines());
  ASSERT_TRUE(seen) << zeroconf_lines();
  ASSERT_FALSE(seen->resolved.empty());
  for (const pos::JsonValue& found : seen->resolved) {
    EXPECT_EQ(text_of(found, "resolved"), name);
    EXPECT_EQ(pos::write_json(found.member_or_null("addresses")), R"(["10.77.0.1"])");
    EXPECT_EQ(fmt::format("127.0.0.1:{}", found.member_or_null("port").as_int64().value_or(0)), shown.address);
    EXPECT_EQ(text_of(found, "server"), fmt::format("tovira-{}.local.", pos::ascii_lower(fp.substr(0, 12))));
    EXPECT_EQ(pos::write_json(found.member_or_null("txt")), fmt::format(R"({{"fp":"{}","name":"H1","v":"1"}})", fp));
  }
  EXPECT_EQ(seen->goodbyes, std::vector<std::string>{name}) << zeroconf_lines();
}

}  // namespace
}  // namespace tovira::testing
