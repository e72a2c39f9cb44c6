#pragma once

// The stop request the calling thread's transfers obey. A background task
// installs its stop token for its thread; every request made on that thread
// then fails before it starts, or ends mid-transfer, once a stop is asked.

#include <stop_token>
#include <string_view>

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

// The transfers one task runs for `owner` (the core whose sync it is), which
// another thread can end with `cut_transfers(owner)`. While it lives its stop
// is the current thread's transfer stop, asked for also when `follow` is.
class CuttableTransfers {
 public:
  CuttableTransfers(const void* owner, const std::stop_token& follow);
  CuttableTransfers(const CuttableTransfers&) = delete;
  CuttableTransfers& operator=(const CuttableTransfers&) = delete;
  ~CuttableTransfers();

  // Asked for by a cut or by the followed stop.
  std::stop_token token() const { return source_.get_token(); }

 private:
  struct AskStop {
    std::stop_source source;
    void operator()() const { source.request_stop(); }
  };
  std::stop_source source_;
  std::stop_callback<AskStop> follow_;
  ScopedTransferStop installed_;
};

// Ends the transfers running under `owner`'s cuttable stops and fails those
// they would start later; false when none was running.
bool cut_transfers(const void* owner);

}  // namespace pos
