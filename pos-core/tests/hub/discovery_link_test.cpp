// Discovery on a real link: a network namespace of this test's own, made
// without privileges, with a veth pair, where python3-zeroconf announces a
// branch master and the till browses through the system's multicast socket.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/hub/discovery.hpp"
#include "pos-core/src/hub/master_finder.hpp"
#include "pos-core/src/hub/tls.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

// POSIX leaves this declaration to the program. start_announcer hands it to posix_spawn so that
// python3 runs with the test's own environment.
extern char** environ;

namespace pos {
namespace {

// Whether this variable is set decides which half of the test runs, and its value is the folder
// both halves share. The setup script spells the name out again, so the two must change together.
constexpr const char* kInNamespace = "TOVIRA_MDNS_LINK_TEST";
// 64 hex digits, the length of a SHA-256 digest. The announcer puts all of it in the fp property
// and its first six, ABCDEF, in the instance name.
constexpr std::string_view kFingerprint = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

constexpr std::string_view kLinkSetup = R"SH(set -e
ip link set lo up
ip link add v0 type veth peer name v1
ip addr add 10.77.0.1/24 dev v0
ip addr add 10.77.0.2/24 dev v1
ip link set v0 up
ip link set v1 up
ip route add 224.0.0.0/4 dev v0
exec env TOVIRA_MDNS_LINK_TEST="$2" "$1" --gtest_filter=HubDiscoveryOnALink.*
)SH";

// The word ready is printed once register_service has returned, and flushed because output to a
// file is otherwise buffered. The sleep keeps the process alive to answer queries.
constexpr std::string_view kAnnouncer = R"PY(import socket, sys, time
import zeroconf._core
from zeroconf import IPVersion, ServiceInfo, Zeroconf
# The service type's 17-byte label is longer than this library's RFC 6335 check allows.
zeroconf._core.instance_name_from_service_info = lambda info: info.name[: -len(info.type) - 1]
address, port, fp, name = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
zc.register_service(ServiceInfo("_tovira-restaurant._tcp.local.",
                                name + " " + fp[:6] + "._tovira-restaurant._tcp.local.",
                                addresses=[socket.inet_aton(address)], port=port,
                                properties={"fp": fp, "name": name}, server="hub-test.local."))
print("ready", flush=True)
time.sleep(600)
)PY";

bool works(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The announcer running in the background; its output goes to `log`.
pid_t start_announcer(const std::filesystem::path& script, const std::filesystem::path& log) {
  // argv holds bare pointers into these strings, so they must live until posix_spawn has returned.
  const std::string script_path = script.string();
  const std::string fingerprint(kFingerprint);
  char* argv[] = {const_cast<char*>("/usr/bin/python3"),
                  const_cast<char*>(script_path.c_str()),
                  const_cast<char*>("10.77.0.1"),
                  const_cast<char*>("8456"),
                  const_cast<char*>(fingerprint.c_str()),
                  const_cast<char*>("Front Till"),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log_path = log.string();
  // Actions run in the order they are added: stdout must point at the log before stderr is
  // duplicated from it, or a Python traceback would miss the file that the failed assertion
  // prints.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, so zero means success.
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("python3 did not start");
  return pid;
}

// Polls up to 200 times with 100 ms pauses, about 20 seconds in all, before giving up.
bool announced(const std::filesystem::path& log, pid_t announcer) {
  // Registration probes the name for a few hundred milliseconds first.
  for (int i = 0; i < 200; ++i) {
    if (testing::read_file_bytes(log).find("ready") != std::string::npos) return true;
    int status = 0;
    // With WNOHANG, waitpid returns the pid only when the process has ended, so a script that
    // fails early ends the wait at once.
    if (::waitpid(announcer, &status, WNOHANG) == announcer) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Runs twice: the outer run builds the namespace and starts this same binary in it, and the inner
// run does the actual browsing.
TEST(HubDiscoveryOnALink, FindsTheMasterZeroconfAnnouncesAndNoneOnceItIsGone) {
  const char* inside = std::getenv(kInNamespace);
  if (inside == nullptr) {
    // Tries the very thing the setup needs, a veth pair in a new user and network namespace. The
    // pair disappears with that namespace when the command ends.
    if (!works("unshare -rn ip link add v0 type veth peer name v1")) {
      GTEST_SKIP() << "no unprivileged network namespace with veth links here";
    }
    if (!works("/usr/bin/python3 -c 'import zeroconf'")) GTEST_SKIP() << "python3-zeroconf is not installed";
    testing::TempDir folder;
    const auto setup = folder.path() / "link.sh";
    std::ofstream(setup) << kLinkSetup;
    const auto log = folder.path() / "inside.log";
    // The path of the running test binary, which the script starts again as $1.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int status = std::system(fmt::format("unshare -rn sh '{}' '{}' '{}' > '{}' 2>&1", setup.string(), self,
                                               folder.path().string(), log.string())
                                       .c_str());
    const std::string output = testing::read_file_bytes(log);
    EXPECT_EQ(status, 0) << output;
    // Exit status 0 alone is not enough: gtest also returns it when the inner test is skipped or
    // the filter matches nothing.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }

  // The outer run's temporary folder, which stays in place because std::system waits for the inner
  // run.
  const std::filesystem::path folder(inside);
  CoreConfig config = testing::plain_config();
  config.branch_master_finder =
      std::make_shared<MdnsMasterFinder>(std::make_shared<HubBrowser>(config.profile.mdns_service_type));
  auto built = PosApp::build(testing::open_core_database(folder / "till.db", testing::at(8, 0)),
                             StartupEnv{folder, "0.11.2", "linux", std::nullopt}, std::move(config));
  ASSERT_TRUE(built) << built.error().message;
  PosApp& till = **built;

  const auto script = folder / "announce.py";
  std::ofstream(script) << kAnnouncer;
  const auto announcer_log = folder / "announcer.log";
  const pid_t announcer = start_announcer(script, announcer_log);
  ASSERT_TRUE(announced(announcer_log, announcer)) << testing::read_file_bytes(announcer_log);
  // The result is only stored here and checked after the announcer is killed and reaped, so a
  // failed check leaves no process behind. SIGKILL cannot be caught, which keeps zeroconf from
  // withdrawing the service.
  const auto found = discover_hubs(till);
  ::kill(announcer, SIGKILL);  // gone without a goodbye
  ::waitpid(announcer, nullptr, 0);
  ASSERT_TRUE(found) << found.error().message;
  // The expected name is Front Till, without the ABCDEF that the instance name carries, and the
  // address is joined with its port.
  EXPECT_EQ(*found, (std::vector<DiscoveredHubView>{{.name = "Front Till",
                                                     .address = "10.77.0.1:8456",
                                                     .fingerprint = fingerprint_display(kFingerprint)}}));

  // An empty link is a successful answer with no entries, and the master found before must not be
  // reported again.
  const auto none = discover_hubs(till);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace pos
