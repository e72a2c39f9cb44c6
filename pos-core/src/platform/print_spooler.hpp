#pragma once

// The computer's print queues: the printers installed on it, what a printer
// reports about itself, raw jobs handed to a queue and what became of them.
// The system's spooler is the local print server over IPP; every call opens
// its own connection and keeps nothing for the next, and every call blocks,
// so it runs on the blocking pool.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pos {

struct SpoolerError {
  enum class Kind : std::uint8_t {
    no_answer,  // the print server could not be reached or did not answer
    not_found,  // the server does not know the queue or the job
    refused,    // the server answered with another error
  };
  Kind kind = Kind::refused;
  std::string message;  // the server's or the system's own text

  bool operator==(const SpoolerError&) const = default;
};

template <class T>
using SpoolerResult = std::expected<T, SpoolerError>;

// A queue as it reports itself: whether it takes new jobs, its state and
// the reasons for it as the server words them ("media-empty-error",
// "offline-report", "paused", ...).
struct SpoolerPrinterState {
  enum class State : std::uint8_t { idle, processing, stopped };
  bool accepting_jobs = true;
  State state = State::idle;
  std::vector<std::string> reasons;

  bool operator==(const SpoolerPrinterState&) const = default;
};

// A job's state as the server keeps it.
enum class SpoolerJobState : std::uint8_t { pending, held, processing, stopped, canceled, aborted, completed };

class PrintSpooler {
 public:
  virtual ~PrintSpooler() = default;

  // The names of the queues, each printer once (a printer's saved option
  // sets are not printers), in the server's order; names that are not UTF-8
  // are left out.
  virtual SpoolerResult<std::vector<std::string>> destinations() const = 0;
  virtual SpoolerResult<SpoolerPrinterState> printer_state(const std::string& queue) const = 0;
  // Hands the bytes to the queue unchanged, as one raw document titled
  // `title`; the job's id. A job that was created but not completed is
  // cancelled before the error is returned.
  virtual SpoolerResult<int> send_raw_job(const std::string& queue, std::string_view title,
                                          std::span<const std::uint8_t> bytes) const = 0;
  virtual SpoolerResult<SpoolerJobState> job_state(const std::string& queue, int job) const = 0;
  virtual SpoolerResult<void> cancel_job(const std::string& queue, int job) const = 0;
};

// The local print server CUPS names (CUPS_SERVER, client.conf, the local
// scheduler). Queue names reach it through the library only, never a command
// line, escaped in the printer's address. A connection that fails or an
// exchange that ends without an IPP answer is no_answer; the server's
// "not found" is not_found; any other error it reports is refused, with its
// text and status ("... (IPP status 0x0507)").
class CupsPrintSpooler final : public PrintSpooler {
 public:
  SpoolerResult<std::vector<std::string>> destinations() const override;
  SpoolerResult<SpoolerPrinterState> printer_state(const std::string& queue) const override;
  SpoolerResult<int> send_raw_job(const std::string& queue, std::string_view title,
                                  std::span<const std::uint8_t> bytes) const override;
  SpoolerResult<SpoolerJobState> job_state(const std::string& queue, int job) const override;
  SpoolerResult<void> cancel_job(const std::string& queue, int job) const override;
};

}  // namespace pos
