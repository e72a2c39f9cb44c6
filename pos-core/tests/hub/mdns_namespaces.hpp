#pragma once

// Two network namespaces joined by a veth pair (10.77.0.1 for the hub side,
// 10.77.0.2 for the other), where the hub's discovery meets another mDNS
// stack: python3-zeroconf through tests/hub/scripts/zeroconf_peer.py. Our
// side is this test binary run again in the hub's namespace as one test,
// which is skipped when the binary runs on its own. Needs root, `ip netns`
// and python3-zeroconf; the fixture skips without them.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/device/discovered_hub.hpp"
#include "pos-core/tests/support/folder_bytes.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {

// The folder a test run in the hub's namespace works in; unset outside.
inline constexpr const char* kMdnsDirVariable = "TOVIRA_TEST_MDNS_DIR";

inline bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Starts `command` through the shell; its process id.
inline pid_t spawn_shell(const std::string& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  return child;
}

// Two namespaces joined by a veth pair, removed again when the test ends.
class NamespacePair {
 public:
  NamespacePair() : hub_(fmt::format("tvh{}", ::getpid())), client_(fmt::format("tvc{}", ::getpid())) {
    const std::string script = fmt::format(
        "set -e; ip netns add {h}; ip netns add {c}; "
        "ip link add {h}a type veth peer name {c}b; "
        "ip link set {h}a netns {h}; ip link set {c}b netns {c}; "
        "ip -n {h} addr add 10.77.0.1/24 dev {h}a; ip -n {c} addr add 10.77.0.2/24 dev {c}b; "
        "ip -n {h} link set lo up; ip -n {c} link set lo up; "
        "ip -n {h} link set {h}a up; ip -n {c} link set {c}b up; "
        "ip -n {h} route add 224.0.0.0/4 dev {h}a; ip -n {c} route add 224.0.0.0/4 dev {c}b",
        fmt::arg("h", hub_), fmt::arg("c", client_));
    made_ = std::system(fmt::format("sh -c '{}' >/dev/null 2>&1", script).c_str()) == 0;
  }
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;
  ~NamespacePair() {
    (void)std::system(
        fmt::format("ip netns del {} >/dev/null 2>&1; ip netns del {} >/dev/null 2>&1", hub_, client_).c_str());
  }
  bool made() const { return made_; }
  const std::string& hub() const { return hub_; }
  const std::string& client() const { return client_; }

 private:
  std::string hub_;
  std::string client_;
  bool made_ = false;
};

// What a browse in the hub's namespace found, one hub a line as JSON, or
// "error: {}"; written whole at once, so the test never reads half of it.
inline void write_found_hubs(const std::filesystem::path& path, const Result<std::vector<DiscoveredHubView>>& found) {
  std::string text;
  if (!found) text = "error: " + found.error().message;
  for (const DiscoveredHubView& hub : found.value_or(std::vector<DiscoveredHubView>{})) {
    text += write_json(hub.to_json()) + "\n";
  }
  std::ofstream(std::filesystem::path(path).concat(".tmp")) << text;
  std::filesystem::rename(std::filesystem::path(path).concat(".tmp"), path);
}

// What `watch_with_zeroconf` saw: each resolved instance as the peer wrote
// it ({"resolved", "addresses", "port", "server", "txt"}), and the names it
// heard goodbyes for; none when a line is not JSON.
struct ZeroconfSeen {
  std::vector<JsonValue> resolved;
  std::vector<std::string> goodbyes;
};

inline std::optional<ZeroconfSeen> read_zeroconf_seen(const std::string& lines) {
  ZeroconfSeen seen;
  std::istringstream input(lines);
  std::string line;
  while (std::getline(input, line)) {
    auto parsed = parse_json(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    if (parsed->find("resolved") != nullptr) seen.resolved.push_back(std::move(*parsed));
    if (const JsonValue* gone = parsed->find("goodbye")) seen.goodbyes.push_back(gone->as_string());
  }
  return seen;
}

// One service python3-zeroconf announces.
struct ZeroconfService {
  std::string type;
  std::string name;  // the instance, without the type
  std::string server;
  std::vector<std::string> addresses;
  std::string fp;
  std::string txt_name;
};

class MdnsNamespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (std::system("/usr/bin/python3 -c 'import zeroconf' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "python3-zeroconf is not installed";
    }
    if (!namespaces.made()) GTEST_SKIP() << "no network namespaces here";
  }

  // This binary run again in the hub's namespace as the test `test`
  // ("Suite.Name"), its output in "hub.out".
  pid_t run_in_hub_namespace(const std::string& test) const {
    return spawn_shell(fmt::format("{}='{}' exec ip netns exec {} /proc/{}/exe --gtest_filter={} > '{}' 2>&1",
                                   kMdnsDirVariable, dir.path().string(), namespaces.hub(), ::getpid(), test,
                                   (dir.path() / "hub.out").string()));
  }
  // zeroconf watching `type` from the other namespace, one JSON line per
  // resolved instance and goodbye in "zeroconf.out" (`zeroconf_seen`), until
  // `goodbyes` were heard or the time is up.
  pid_t watch_with_zeroconf(const std::string& type, int seconds, int goodbyes) const {
    return spawn_shell(fmt::format("exec ip netns exec {} /usr/bin/python3 '{}' watch '{}' {} {} > '{}' 2>&1",
                                   namespaces.client(), peer_script(), type, seconds, goodbyes,
                                   (dir.path() / "zeroconf.out").string()));
  }
  // zeroconf announcing `services` on port 8456 from the other namespace; true
  // once they are registered. Killing `announcer` ends it without a goodbye;
  // `stop_zeroconf` with one.
  bool announce_with_zeroconf(const std::vector<ZeroconfService>& services) {
    std::vector<std::string> specs;
    for (const ZeroconfService& s : services) {
      specs.push_back(fmt::format(R"({{"type":"{}","name":"{}","port":8456,"server":"{}","addresses":["{}"],)"
                                  R"("txt":{{"fp":"{}","name":"{}","v":"1"}}}})",
                                  s.type, s.name, s.server, fmt::join(s.addresses, R"(",")"), s.fp, s.txt_name));
    }
    std::ofstream(dir.path() / "spec.json") << "[" << fmt::format("{}", fmt::join(specs, ",")) << "]";
    announcer = spawn_shell(fmt::format(
        "exec ip netns exec {} /usr/bin/python3 '{}' announce '{}' '{}' '{}' > '{}' 2>&1", namespaces.client(),
        peer_script(), (dir.path() / "spec.json").string(), (dir.path() / "announced").string(),
        (dir.path() / "stop").string(), (dir.path() / "peer.out").string()));
    return wait_for([&] { return std::filesystem::exists(dir.path() / "announced"); }, std::chrono::seconds(30));
  }
  void stop_zeroconf() {
    std::ofstream(dir.path() / "stop") << "stop";
    if (announcer > 0) ::waitpid(announcer, nullptr, 0);
    announcer = -1;
  }
  void TearDown() override { stop_zeroconf(); }

  std::string zeroconf_lines() const { return file_bytes(dir.path() / "zeroconf.out"); }

  NamespacePair namespaces;
  TempDir dir;
  pid_t announcer = -1;

 private:
  static std::string peer_script() { return fmt::format("{}/hub/scripts/zeroconf_peer.py", TOVIRA_CORE_TESTS_DIR); }
};

}  // namespace pos::testing
