#pragma once

// The stop request the calling thread's transfers obey. A background task
// installs its stop token for its thread; every request made on that thread
// then fails before it starts, or ends mid-transfer, once a stop is asked.

#include <mutex>
#include <stop_token>
#include <string_view>
#include <vector>

namespace pos {

// The message of a transfer ended by a stop request.
inline constexpr std::string_view kTransferStopped = "sync stopped";

// Installs `stop` for the current thread while it lives; the token installed
// before comes back after.
class ScopedTransferStop {
 public:
  explicit ScopedTransferStop(std::stop_token stop);
  ScopedTransferStop(const ScopedTransferStop&) = delete;
  ScopedTransferStop& operator=(const ScopedTransferStop&) = delete;
  ~ScopedTransferStop();

 private:
  std::stop_token previous_;
};

// The token installed for the current thread; one that can never stop when
// none is.
const std::stop_token& transfer_stop_token();

inline bool transfer_stop_requested() { return transfer_stop_token().stop_requested(); }

// The running transfers of one core's tasks, which another thread can end at
// once (leaving the branch master ends the sync's cycle instead of waiting it
// out). The core owns one; each task marks its transfers with a `Running`.
class TransferCuts {
 public:
  // One task's transfers: while it lives its stop is the current thread's
  // transfer stop, asked for by a cut and also when `follow` is.
  class Running {
   public:
    Running(TransferCuts& cuts, const std::stop_token& follow);
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running();

    // Asked for by a cut or by the followed stop.
    std::stop_token token() const { return source_.get_token(); }

   private:
    struct AskStop {
      std::stop_source source;
      void operator()() const { source.request_stop(); }
    };
    TransferCuts& cuts_;
    std::stop_source source_;
    std::stop_callback<AskStop> follow_;
    ScopedTransferStop installed_;
  };

  TransferCuts() = default;
  TransferCuts(const TransferCuts&) = delete;
  TransferCuts& operator=(const TransferCuts&) = delete;

  // Ends the transfers running now and fails those they would start later;
  // false when none was running.
  bool cut();

 private:
  std::mutex mutex_;
  std::vector<std::stop_source> running_;
};

}  // namespace pos
