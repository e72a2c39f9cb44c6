#pragma once

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <stop_token>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {

// A session bus and an unlocked keyring daemon of the test's own, homed in a
// temporary folder, so the Secret Service backend meets a real service and
// never the user's keyring. It points this process at its bus; libsecret keeps
// its first connection, so there is one per process, stopped at exit. The
// daemons die with the process even when it crashes.
class PrivateSecretService {
 public:
  // The process's service, started on first use; null when it cannot run,
  // with the reason in `why`.
  static PrivateSecretService* shared(std::string& why) {
    static std::string failure;
    static const std::unique_ptr<PrivateSecretService> service = start(failure);
    why = failure;
    return service.get();
  }

  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;
  ~PrivateSecretService() { stop(); }

  // Stops the daemons when `limit` passes before the returned thread is
  // destroyed, so a call stuck on the service fails instead of hanging.
  std::jthread watchdog(std::chrono::seconds limit) {
    return std::jthread([this, limit](std::stop_token cancelled) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      wake.wait_for(lock, cancelled, limit, [] { return false; });
      if (!cancelled.stop_requested()) stop();
    });
  }

 private:
  static constexpr auto kStartLimit = std::chrono::seconds(10);

  PrivateSecretService() = default;

  static std::unique_ptr<PrivateSecretService> start(std::string& why) {
    const auto bus_program = find_program("dbus-daemon");
    const auto keyring_program = find_program("gnome-keyring-daemon");
    if (!bus_program || !keyring_program) {
      why = "no dbus-daemon or gnome-keyring-daemon on PATH (scripts/install-deps installs them)";
      return nullptr;
    }
    std::unique_ptr<PrivateSecretService> service(new PrivateSecretService());
    const std::string home = service->home_.path().string();
    const std::string config = home + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << home
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";

    int address_pipe[2];
    if (::pipe2(address_pipe, O_CLOEXEC) != 0) {
      why = "cannot make a pipe";
      return nullptr;
    }
    service->bus_ = spawn({*bus_program, "--config-file=" + config, "--nofork", "--print-address"}, environ_copy(), -1,
                          address_pipe[1]);
    ::close(address_pipe[1]);
    const std::string address = read_line(address_pipe[0]);
    ::close(address_pipe[0]);
    if (address.empty()) {
      why = "dbus-daemon gave no bus address";
      return nullptr;
    }

    for (const char* folder : {"/run", "/data", "/config", "/cache"}) ::mkdir((home + folder).c_str(), 0700);
    // Written before the daemon starts, so that a daemon that dies at once
    // cannot break the pipe under this process. An empty password would leave
    // the login keyring, and with it the default collection, uncreated.
    const std::string password = "private keyring of the test";
    int password_pipe[2];
    if (::pipe2(password_pipe, O_CLOEXEC) != 0 ||
        ::write(password_pipe[1], password.data(), password.size()) != static_cast<ssize_t>(password.size())) {
      why = "cannot hand the keyring its password";
      return nullptr;
    }
    ::close(password_pipe[1]);
    const char* path = ::getenv("PATH");
    service->keyring_ = spawn(
        {*keyring_program, "--foreground", "--unlock", "--components=secrets"},
        {"PATH=" + std::string(path == nullptr ? "/usr/bin:/bin" : path), "HOME=" + home,
         "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config",
         "XDG_CACHE_HOME=" + home + "/cache", "DBUS_SESSION_BUS_ADDRESS=" + address},
        password_pipe[0], -1);
    ::close(password_pipe[0]);
    if (service->keyring_ < 0) {
      why = "gnome-keyring-daemon did not start";
      return nullptr;
    }

    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    OsSecretStore probe("com.tovira.restaurant.test");
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    Result<std::optional<std::string>> answer = probe.get_secret("probe");
    while (!answer && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      answer = probe.get_secret("probe");
    }
    if (!answer) {
      why = "the keyring daemon did not answer: " + answer.error().message;
      return nullptr;
    }
    return service;
  }

  static std::optional<std::string> find_program(const std::string& name) {
    const char* path = ::getenv("PATH");
    std::string folders = path == nullptr ? "/usr/bin:/bin" : path;
    std::size_t start = 0;
    while (start <= folders.size()) {
      const std::size_t end = std::min(folders.find(':', start), folders.size());
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return std::nullopt;
  }

  static std::vector<std::string> environ_copy() {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) out.emplace_back(*entry);
    return out;
  }

  // Starts `argv` with the given environment, standard input and output (-1:
  // /dev/null) and no error output. The child is killed when this thread ends.
  static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(in < 0 ? null : in, STDIN_FILENO);
      ::dup2(out < 0 ? null : out, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::close(null);
    return child;
  }

  static std::string read_line(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (line.empty() || line.back() != '\n') {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
      char c = 0;
      if (::read(fd, &c, 1) != 1) return {};
      line += c;
    }
    line.pop_back();
    return line;
  }

  void stop() {
    std::lock_guard lock(mutex_);
    for (pid_t* pid : {&keyring_, &bus_}) {
      if (*pid <= 0) continue;
      ::kill(*pid, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (::waitpid(*pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(*pid, SIGKILL);
          ::waitpid(*pid, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      *pid = -1;
    }
  }

  TempDir home_;
  std::mutex mutex_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

}  // namespace pos::testing
