#include "restaurant-pos/src/shell/stop_signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tovira {

namespace {

// Set by the first stop; the handler ends the process on any signal after it.
std::atomic<bool> stop_begun{false};
// The handler's way to the watcher; never closed, so a late signal cannot
// write into a reused descriptor.
int signal_pipe[2] = {-1, -1};

void on_signal(int signal) {
  if (stop_begun.exchange(true)) ::_exit(128 + signal);
  const auto byte = static_cast<unsigned char>(signal);
  const int saved = errno;
  [[maybe_unused]] const auto written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
  if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "signal pipe");
  }
  watcher_ = std::thread([this] { watch(); });
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

StopSignals::~StopSignals() {
  stopping();
  // A zero byte is no signal: it ends the watcher.
  const unsigned char end = 0;
  while (::write(signal_pipe[1], &end, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
}

void StopSignals::stopping() { stop_begun.store(true); }

std::optional<std::string> StopSignals::reason() const {
  const std::lock_guard lock(mutex_);
  return reason_;
}

void StopSignals::watch() {
  for (;;) {
    unsigned char byte = 0;
    const auto got = ::read(signal_pipe[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == 0) return;
    {
      const std::lock_guard lock(mutex_);
      reason_ = byte == SIGTERM ? "SIGTERM" : "SIGINT";
    }
    on_stop_();
  }
}

}  // namespace tovira
