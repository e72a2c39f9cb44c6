#pragma once

// Network printers: a job's raw bytes over one TCP connection, and the state of
// the paper roll asked with the real-time status request. Nothing outlives a
// call. Calls block the calling thread (at most the connect limit, then the
// write limit, then 1.5 s for a status answer), so they run on the blocking pool.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/escpos/print_error.hpp"

namespace pos {

enum class PaperState : std::uint8_t { ok, near_end, out, unknown };

// "ok", "near_end", "out" or "unknown".
std::string_view paper_state_name(PaperState state);

// Where a network printer is reached, its host already checked and trimmed.
struct NetworkTarget {
  std::string host;
  std::uint16_t port = 0;
  std::chrono::milliseconds connect_limit{3000};  // resolution included
  std::chrono::milliseconds write_limit{10000};   // counted from the connect

  bool operator==(const NetworkTarget&) const = default;
};

// Success means the printer's network stack took every byte, not that paper
// came out. Every failure is an offline error "Printer {host}:{port} is not
// reachable: {reason}", the host written plainly (an IPv6 host too), with the
// fault no_answer.
PrintResult<void> send_raw_job(const NetworkTarget& target, std::span<const std::uint8_t> bytes);

// A printer that gives no valid status byte is unknown, not a failure; only
// the connect and the request's write fail, as `send_raw_job` does.
PrintResult<PaperState> network_paper_status(const NetworkTarget& target);

}  // namespace pos
