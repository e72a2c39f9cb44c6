#pragma once

// Printing on a printer installed on this computer: the job handed to its
// print queue as a raw document and watched until the queue reports it
// printed, a problem, or 20 seconds pass; what the printer reports about
// itself; the installed printers. Everything here blocks: run it on the
// blocking pool. A job that fails is taken off the queue again, so that the
// caller's retry sends it once when the printer is back.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/escpos/print_error.hpp"
#include "pos-core/src/escpos/transport.hpp"
#include "pos-core/src/platform/print_spooler.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {

enum class PrinterProblemKind : std::uint8_t { offline, paper_out, paper_jam, cover_open, paused, other };

struct PrinterProblem {
  PrinterProblemKind kind = PrinterProblemKind::other;
  std::string other;  // what an `other` problem says

  bool operator==(const PrinterProblem&) const = default;
};

// "the printer is out of paper", ..., "the printer reports an error ({})".
std::string printer_problem_text(const PrinterProblem& problem);

// The problems a queue's state tells, in the order offline, paper out, paper
// jam, cover open, paused, and "the printer needs attention" for another
// error when nothing else is listed and the queue is not paused.
std::vector<PrinterProblem> printer_problems(const pos::SpoolerPrinterState& state);

// The time a watched job has taken and the pauses between its readings.
class JobWatchClock {
 public:
  virtual ~JobWatchClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual void sleep_for(std::chrono::milliseconds pause) const = 0;
};

class SystemJobWatchClock final : public JobWatchClock {
 public:
  std::chrono::steady_clock::time_point now() const override;
  void sleep_for(std::chrono::milliseconds pause) const override;
};

// What the installed printers are reached through.
struct SpoolerAccess {
  const pos::PrintSpooler& spooler;
  const JobWatchClock& clock;
};

// A spooled job's failure: its text, and the printer's fault when paper
// caused it (out of paper or jammed).
struct SpoolFailure {
  std::string text;
  pos::PrinterFault fault = pos::PrinterFault::none;

  bool operator==(const SpoolFailure&) const = default;
};

// The queue's problems now; the spooler's text when it cannot be read.
std::expected<std::vector<PrinterProblem>, std::string> read_printer_problems(const pos::PrintSpooler& spooler,
                                                                              const std::string& queue);

// Takes the job off the queue; a failure is only logged.
void delete_print_job(const pos::PrintSpooler& spooler, const std::string& queue, int job);

// Follows a spooled job: unconfirmed (true) when it was sent but its printing
// cannot be confirmed, false when the queue reported it printed. A failure
// has taken the job off the queue.
std::expected<bool, SpoolFailure> watch_print_job(const SpoolerAccess& access, const std::string& queue, int job);

// The queue name checked, the printer's problems refusing the job before it
// exists, then the job sent and watched.
std::expected<bool, SpoolFailure> spool_raw_job(const SpoolerAccess& access, const std::string& queue,
                                                std::string_view document, std::span<const std::uint8_t> bytes);

// An installed printer's job: unconfirmed or offline "Printer installed
// printer {queue} did not take the job: {why}" (validation for a queue name
// that cannot be used), with the paper fault kept.
pos::PrintResult<bool> print_installed(const SpoolerAccess& access, const PrinterConfig& printer,
                                       std::span<const std::uint8_t> bytes);

// Out when the queue reports no paper, else unknown (the queue does not tell
// that paper is there); offline "Printer {name} cannot be checked: {why}" or
// "Printer {name}: {problem}" for another problem than paper.
pos::PrintResult<pos::PaperState> installed_paper_status(const SpoolerAccess& access, const PrinterConfig& printer);

// The installed printers' names, sorted by their lower-case form (one form
// keeps the spooler's order), a name repeated next to itself once; internal
// "The installed printers could not be listed: {}".
pos::PrintResult<std::vector<std::string>> list_installed_printers(const pos::PrintSpooler& spooler);

}  // namespace restaurant
