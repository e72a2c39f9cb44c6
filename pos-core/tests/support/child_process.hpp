#pragma once

// A child process that is this test binary started again, running one test
// the parent picks, told what to do by an environment variable; for tests
// that kill a till with SIGKILL and look at what it left behind.

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace pos::testing {

// Starts the test binary with `--gtest_filter={test}` and `{variable}={value}`
// added to this process's environment; its output, both streams, goes to
// `log`. Returns its pid.
inline pid_t spawn_test_child(std::string_view test, std::string_view variable, std::string_view value,
                              const std::filesystem::path& log) {
  const std::string setting = fmt::format("{}={}", variable, value);
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
  env.push_back(const_cast<char*>(setting.c_str()));
  env.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = fmt::format("--gtest_filter={}", test);
  char* argv[] = {program.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log_file = log.string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("could not start the child");
  return pid;
}

// Kills the child with SIGKILL and reaps it; true when SIGKILL is what ended
// it (false when it had ended by itself before).
inline bool kill_test_child(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// True while the child runs; an ended child is reaped.
inline bool test_child_running(pid_t child) {
  int status = 0;
  return ::waitpid(child, &status, WNOHANG) == 0;
}

}  // namespace pos::testing
