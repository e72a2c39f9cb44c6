// The hub's own mDNS responder as another stack sees it: the responder runs
// in a network namespace of its own (this test binary run again), and
// python3-zeroconf watches from a second namespace across a veth pair.
// Needs root, `ip netns` and python3-zeroconf; skipped without them.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

#include "pos-core/src/hub/discovery.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/folder_bytes.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The variable is how a parent run marks a child as its helper. When it is unset, the two
// MdnsInNamespaces tests skip, so a plain run of the binary does not advertise or browse through
// them.
constexpr const char* kDirVariable = "TOVIRA_TEST_MDNS_DIR";
const std::string kType = "_tovira-restaurant._tcp.local.";
// Sixty-four hex digits. The watching test expects the first six in the instance name (ABCDEF) and
// the first twelve, in lower case, in the server name (abcdef012345), so changing this value means
// changing both expectations.
const std::string kPrint = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

// The condition is tested before the deadline, so even a zero limit tries it once. The steady
// clock keeps a change of wall time from stretching or cutting the wait.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Run only as the hub of the test below, inside its namespace: advertises
// until the test asks it to stop, then says goodbye.
TEST(MdnsInNamespaces, AdvertisesUntilAskedToStop) {
  const char* dir = std::getenv(kDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "the hub of ZeroconfResolvesTheHubAndHearsItsGoodbye";
  const fs::path folder(dir);
  auto registration = register_hub_service(kType, "Front Till 2", 8456, kPrint);
  ASSERT_TRUE(registration) << registration.error().message;
  std::ofstream(folder / "ready") << "ready";
  // These 60 seconds outlast the 30 the parent waits for a resolve, so the hub is still
  // advertising when the parent gives up. Running out fails this test, and the parent sees that as
  // a non-zero exit status.
  ASSERT_TRUE(wait_for([&] { return fs::exists(folder / "stop"); }, 60s));
  registration->reset();
}

// Run only as the browsing till of the test below, inside its namespace:
// writes what one browse found as a JSON array.
TEST(MdnsInNamespaces, BrowsesOnce) {
  const char* dir = std::getenv(kDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "the till of BrowsingListsOnlyTheUsableHubsZeroconfAnnounces";
  const auto found = HubBrowser(kType).browse_hubs(3s);
  ASSERT_TRUE(found) << found.error().message;
  JsonValue list = JsonValue::array();
  for (const DiscoveredHubView& hub : *found) list.push_back(hub.to_json());
  // The temporary stream closes at the end of the statement, so the rename moves a complete file.
  // A failed browse returns earlier and leaves no "found", which the parent checks for.
  std::ofstream(fs::path(dir) / "found.tmp") << write_json(list);
  fs::rename(fs::path(dir) / "found.tmp", fs::path(dir) / "found");
}

// Two namespaces joined by a veth pair, removed again when the test ends.
class NamespacePair {
 public:
  // The process id keeps runs side by side apart, but one process can hold only one pair at a
  // time. Interface names may have 15 characters: "tvh", a seven-digit id and "a" make 11.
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
    // With `set -e` the first failing command ends the script with a non-zero status, so one
    // comparison covers the whole setup.
    made_ = std::system(fmt::format("sh -c '{}' >/dev/null 2>&1", script).c_str()) == 0;
  }
  // Runs after a failed setup too, to remove a namespace that was already added; errors for
  // missing ones are discarded. Deleting a namespace destroys the veth end inside it, and the
  // other end goes with it.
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

// Starts `command` through the shell; its process id.
pid_t spawn(const std::string& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be started. `_Exit` skips exit handlers and static
    // destructors, which belong to the parent's copy of the test program.
    std::_Exit(127);
  }
  return child;
}

class MdnsNamespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (std::system("/usr/bin/python3 -c 'import zeroconf' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "python3-zeroconf is not installed";
    }
    // The pair is a member, so it was already built, or had failed to build, before this check
    // runs.
    if (!namespaces.made()) GTEST_SKIP() << "no network namespaces here";
  }

  // This binary run again in the hub's namespace as the test `name`.
  pid_t run_in_hub_namespace(const std::string& name) {
    // `getpid` is evaluated here in the parent, so the /proc path names this test binary and not
    // the shell. Through both `exec` steps the process id stays the same, so waiting on it gives
    // the test's own exit status.
    return spawn(fmt::format(
        "{}='{}' exec ip netns exec {} /proc/{}/exe --gtest_filter=MdnsInNamespaces.{} > '{}' 2>&1", kDirVariable,
        dir.path().string(), namespaces.hub(), ::getpid(), name, (dir.path() / "hub.out").string()));
  }
  std::string peer_script() const { return fmt::format("{}/hub/scripts/zeroconf_peer.py", TOVIRA_TESTS_DIR); }

  NamespacePair namespaces;
  TempDir dir;
};

TEST_F(MdnsNamespaces, BrowsingListsOnlyTheUsableHubsZeroconfAnnounces) {
  const std::string a(64, 'A');
  const std::string b(64, 'B');
  const auto service = [&](const std::string& name, const std::string& fp, const std::string& addresses,
                           const std::string& host) {
    return fmt::format(R"({{"type":"{}","name":"{}","port":8456,"server":"{}.local.","addresses":[{}],)"
                       R"("txt":{{"fp":"{}","name":"{}","v":"1"}}}})",
                       kType, name, host, addresses, fp, name);
  };
  // Two entries are usable. The others each break one rule: a fingerprint of 63 or 65 characters
  // instead of 64, only an IPv6 address, a public address, or loopback. Front A is announced last
  // but expected first, so the result cannot just follow this order.
  const std::vector<std::string> services = {
      service("Later B", b, R"("192.168.1.30","10.0.0.5")", "later-b"),
      service("Short C", std::string(63, 'C'), R"("192.168.1.31")", "short-c"),
      service("Long C", std::string(65, 'C'), R"("192.168.1.32")", "long-c"),
      service("Six D", std::string(64, 'D'), R"("fd00::d")", "six-d"),
      service("Public E", std::string(64, 'E'), R"("8.8.8.8")", "public-e"),
      service("Loop F", std::string(64, 'F'), R"("127.0.0.1")", "loop-f"),
      service("Front A", a, R"("192.168.1.20")", "front-a"),
  };
  std::ofstream(dir.path() / "spec.json") << "[" << fmt::format("{}", fmt::join(services, ",")) << "]";
  const pid_t announcer = spawn(fmt::format(
      "exec ip netns exec {} /usr/bin/python3 '{}' announce '{}' '{}' '{}' > '{}' 2>&1", namespaces.client(),
      peer_script(), (dir.path() / "spec.json").string(), (dir.path() / "announced").string(),
      (dir.path() / "stop").string(), (dir.path() / "peer.out").string()));
  const bool announced = wait_for([&] { return fs::exists(dir.path() / "announced"); }, 30s);
  pid_t till = -1;
  if (announced) till = run_in_hub_namespace("BrowsesOnce");
  int till_status = 0;
  // The browse has to finish before "stop" is written, or the announcer could withdraw its
  // services while the till is still listening.
  if (till > 0) ::waitpid(till, &till_status, 0);
  std::ofstream(dir.path() / "stop") << "stop";
  ::waitpid(announcer, nullptr, 0);
  // Assertions return from the test at once, so they wait until both children have been reaped.
  ASSERT_TRUE(announced) << file_bytes(dir.path() / "peer.out");
  ASSERT_TRUE(fs::exists(dir.path() / "found")) << file_bytes(dir.path() / "hub.out");

  // Puts a colon before each pair but the first: "AAAA" becomes "AA:AA", and 64 digits become 95
  // characters.
  const auto display = [](const std::string& fp) {
    std::string out;
    for (std::size_t i = 0; i < fp.size(); ++i) {
      if (i > 0 && i % 2 == 0) out.push_back(':');
      out.push_back(fp[i]);
    }
    return out;
  };
  const auto found = parse_json(file_bytes(dir.path() / "found"));
  ASSERT_TRUE(found);
  std::vector<std::string> listed;
  for (const JsonValue& hub : found->items()) {
    listed.push_back(fmt::format("{} {} {}", hub.member_or_null("name").as_string(),
                                 hub.member_or_null("address").as_string(),
                                 hub.member_or_null("fingerprint").as_string()));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"Front A 192.168.1.20:8456 " + display(a),
                                              "Later B 10.0.0.5:8456 " + display(b)}));
}

TEST_F(MdnsNamespaces, ZeroconfResolvesTheHubAndHearsItsGoodbye) {
  const fs::path seen = dir.path() / "zeroconf.out";
  const pid_t watcher = spawn(fmt::format("exec ip netns exec {} /usr/bin/python3 '{}' watch '{}' 30 1 > '{}' 2>&1",
                                          namespaces.client(), peer_script(), kType, seen.string()));
  const pid_t hub = run_in_hub_namespace("AdvertisesUntilAskedToStop");
  const auto lines = [&] { return file_bytes(seen); };
  // A text search is enough while the watcher is still writing, when the last line may be
  // incomplete and not yet parse.
  const bool resolved = wait_for([&] { return lines().find("\"resolved\"") != std::string::npos; }, 30s);
  // Written whether or not the hub was resolved, because the waits below need the hub to end.
  std::ofstream(dir.path() / "stop") << "stop";
  int hub_status = 0;
  ::waitpid(hub, &hub_status, 0);
  ::waitpid(watcher, nullptr, 0);
  ASSERT_TRUE(resolved) << lines() << file_bytes(dir.path() / "hub.out");
  EXPECT_TRUE(WIFEXITED(hub_status) && WEXITSTATUS(hub_status) == 0) << file_bytes(dir.path() / "hub.out");

  const std::string name = "Front Till 2 ABCDEF." + kType;
  std::istringstream output(lines());
  std::string line;
  bool found = false;
  bool goodbye = false;
  while (std::getline(output, line)) {
    // The watcher's error output goes to the same file, so a Python traceback fails here and is
    // shown.
    const auto parsed = parse_json(line);
    ASSERT_TRUE(parsed) << line;
    if (const JsonValue* resolved_name = parsed->find("resolved")) {
      EXPECT_EQ(resolved_name->as_string(), name);
      EXPECT_EQ(write_json(parsed->member_or_null("addresses")), R"(["10.77.0.1"])");
      EXPECT_EQ(parsed->member_or_null("port").as_int64(), 8456);
      EXPECT_EQ(parsed->member_or_null("server").as_string(), "tovira-abcdef012345.local.");
      // Compared as text, so the order of the keys and the string "1" count too. The name here
      // lacks the fingerprint digits that the instance name carries.
      EXPECT_EQ(write_json(parsed->member_or_null("txt")),
                fmt::format(R"({{"fp":"{}","name":"Front Till 2","v":"1"}})", kPrint));
      found = true;
    }
    if (const JsonValue* gone = parsed->find("goodbye")) {
      EXPECT_EQ(gone->as_string(), name);
      goodbye = true;
    }
  }
  // The checks in the loop run only for lines that exist, so without these flags an empty output
  // would pass.
  EXPECT_TRUE(found) << lines();
  EXPECT_TRUE(goodbye) << lines();
}

}  // namespace
}  // namespace pos::testing
