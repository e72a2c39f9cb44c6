#pragma once

// SIGTERM and SIGINT as a request to stop: the first is handed to a thread of
// its own, which tells the shell; once a stop is under way, any such signal
// ends the process at once.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tovira {

class StopSignals {
 public:
  // Installs the handlers; `on_stop` runs on the watcher thread at the first
  // signal, when reason() already names it.
  explicit StopSignals(std::function<void()> on_stop);
  // Ends the watcher; the handlers stay, so a signal still ends at once.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // A stop for another reason has begun: from now on a signal ends at once.
  void stopping();
  // "SIGTERM" or "SIGINT" when a signal asked for the stop.
  std::optional<std::string> reason() const;

 private:
  void watch();

  std::function<void()> on_stop_;
  mutable std::mutex mutex_;
  std::optional<std::string> reason_;
  std::thread watcher_;
};

}  // namespace tovira
