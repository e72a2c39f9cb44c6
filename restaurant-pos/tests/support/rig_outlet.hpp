#pragma once

// One outlet on 127.0.0.1 for tests that run its tills as processes: the
// fake back office in the test's process, the branch master H switched on,
// terminals paired with it and confirmed, and a device's own calls to the
// hub's commands as a waiter phone makes them.
//
//   RigOutlet outlet;
//   HeadlessTill hub(outlet.till("hub"));
//   enable_rig_hub(hub, outlet);
//   HeadlessTill t1(outlet.till("t1"));
//   pair_and_confirm_on(hub, t1, "Till 1", "restaurant_pos");

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/tests/support/fake_back_office.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-pos/tests/support/headless_till.hpp"

namespace tovira::testing {

struct RigOutlet {
  RigOutlet() = default;
  // A back office that keeps its connections open, as a benchmark's busy
  // outlet has it.
  explicit RigOutlet(pos::testing::FakeBackOffice::Connections connections) : office(dir.path(), connections) {}

  pos::testing::TempDir dir;
  pos::testing::FakeBackOffice office{dir.path()};

  HeadlessTill::Settings till(std::string_view name) const {
    return {.root = dir.path() / name, .ca_file = office.ca_file()};
  }
};

inline void sign_in_rig_manager(HeadlessTill& till) {
  const Outcome unlocked = till.call("unlock", R"({"user":"mona","pin":"4321"})");
  EXPECT_FALSE(unlocked.failed) << unlocked.json;
}

// H registered with the back office, its manager signed in and its hub
// switched on at a port of its own choosing.
inline pos::JsonValue enable_rig_hub(HeadlessTill& hub, const RigOutlet& outlet) {
  seed_registered_till(hub, outlet.office.base_url(), {.device_short = "H1", .offline_prefix = "H1-"});
  sign_in_rig_manager(hub);
  return hub.value_of("hub_enable", R"({"port":0})");
}

// The hub's address (127.0.0.1:{port}) and certificate fingerprint (64
// hexadecimal digits), as its pairing screen shows them.
struct RigHubShown {
  std::string address;
  std::string fingerprint;
};

inline RigHubShown rig_hub_shown(HeadlessTill& hub) {
  const pos::JsonValue view = hub.value_of("outlet_hub");
  const pos::JsonValue& service = view.member_or_null("service");
  std::string fingerprint = text_of(service, "fingerprint");
  std::erase(fingerprint, ':');
  return {fmt::format("127.0.0.1:{}", service.member_or_null("port").as_uint64().value_or(0)), fingerprint};
}

// Pairs `till` with the hub under `name` and confirms it as `type` there;
// its terminal id. The till pairs at `at` (a relay's address) when given,
// else at the hub's own.
inline std::string pair_and_confirm_on(HeadlessTill& hub, HeadlessTill& till, std::string_view name,
                                       std::string_view type, std::string_view at = {}) {
  const RigHubShown shown = rig_hub_shown(hub);
  pos::JsonValue pairing = pos::JsonValue::object();
  pairing.set("address", at.empty() ? std::string_view(shown.address) : at);
  pairing.set("code", text_of(hub.value_of("device_pairing_code"), "code"));
  pairing.set("fingerprint", shown.fingerprint);
  pairing.set("deviceName", name);
  const Outcome paired = till.call("pair_with_hub", pos::write_json(pairing));
  if (paired.failed) throw std::runtime_error("not paired: " + paired.json);
  std::string terminal_id;
  const pos::JsonValue devices = hub.value_of("paired_devices");
  for (const pos::JsonValue& device : devices.items()) {
    if (!flag_of(device, "revoked") && text_of(device, "name") == name) terminal_id = text_of(device, "terminalId");
  }
  pos::JsonValue confirm = pos::JsonValue::object();
  confirm.set("terminalId", terminal_id);
  confirm.set("deviceType", type);
  const Outcome confirmed = hub.call("confirm_device", pos::write_json(confirm));
  if (confirmed.failed) throw std::runtime_error("not confirmed: " + confirmed.json);
  return terminal_id;
}

// True once `met` holds, asked every 200 ms for at most `limit`.
template <class Met>
bool rig_eventually(Met&& met, std::chrono::seconds limit = std::chrono::seconds(20)) {
  for (auto tries = limit / std::chrono::milliseconds(200); tries > 0; --tries) {
    if (met()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// A paired device's own call of a hub command, as a waiter phone makes it:
// HTTPS with its stored token. The certificate is not checked here: that
// pinning belongs to the till's own link. The HTTP status and the body.
struct RigHubReply {
  int status = 0;
  std::string body;
};

inline RigHubReply call_hub_as(const HeadlessTill& device, const RigHubShown& hub, std::string_view command,
                               std::string_view arguments) {
  pos::FileSecretStore store(device.credentials());
  const auto token = store.get_secret(fmt::format("https://{}", hub.address));
  if (!token || !token->has_value()) throw std::runtime_error("the device keeps no token for the hub");
  const std::filesystem::path body = device.data() / "hub-call.json";
  std::ofstream(body, std::ios::binary | std::ios::trunc) << arguments;
  const std::filesystem::path reply = device.data() / "hub-reply.json";
  const std::string status =
      run_program({"curl", "-sk", "--http1.1", "--max-time", "20", "-o", reply.string(), "-w", "%{http_code}", "-H",
                   "Content-Type: application/json", "-H", fmt::format("Authorization: token {}", **token),
                   "--data-binary", fmt::format("@{}", body.string()),
                   fmt::format("https://{}/hub/x/tovira_restaurant/rpc/{}", hub.address, command)});
  std::ifstream in(reply, std::ios::binary);
  return {std::stoi(status), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

}  // namespace tovira::testing
