#pragma once

// The one way every print of the restaurant layer reaches a printer: the job
// or the paper question goes to the printer's road (the network, or the
// computer's print queue), and only one of them talks to a given printer at
// any moment, so two tickets never interleave their bytes and a paper check
// never runs in the middle of a job.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/escpos/print_error.hpp"
#include "pos-core/src/escpos/transport.hpp"
#include "pos-core/src/platform/print_spooler.hpp"
#include "restaurant-core/src/printing/spooler.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {

// Failures keep the printer's fault beside their error, for the failure
// status of a kitchen ticket.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;

  // Unconfirmed: true only when a print queue took the job but did not
  // report it printed.
  virtual pos::PrintResult<bool> print(const PrinterConfig& printer, std::span<const std::uint8_t> job) = 0;
  virtual pos::PrintResult<pos::PaperState> paper_status(const PrinterConfig& printer) = 0;
  virtual pos::PrintResult<std::vector<std::string>> installed_printers() = 0;
};

// The printers as they are connected, the blocking work handed to the core's
// blocking pool (done in place on a thread that may block); work that could
// not run is an internal error with its text.
class SystemPrinterPort final : public PrinterPort {
 public:
  SystemPrinterPort(std::shared_ptr<pos::PosApp> app, std::shared_ptr<const pos::PrintSpooler> spooler,
                    std::shared_ptr<const JobWatchClock> clock);

  pos::PrintResult<bool> print(const PrinterConfig& printer, std::span<const std::uint8_t> job) override;
  pos::PrintResult<pos::PaperState> paper_status(const PrinterConfig& printer) override;
  pos::PrintResult<std::vector<std::string>> installed_printers() override;

 private:
  SpoolerAccess spooler_access() const { return {*spooler_, *clock_}; }

  std::shared_ptr<pos::PosApp> app_;
  std::shared_ptr<const pos::PrintSpooler> spooler_;
  std::shared_ptr<const JobWatchClock> clock_;
};

// One printer at a time: jobs and paper questions for one printer run one
// after another in the order they asked, those for different printers side
// by side. The list of installed printers is answered at once.
class GuardedPrinterPort final : public PrinterPort {
 public:
  explicit GuardedPrinterPort(std::shared_ptr<PrinterPort> inner);

  // "installed printer {queue}" (the queue trimmed, empty without one), or
  // "{host}:{port}" with the host as stored: entries reaching one printer
  // share its turn whatever their names.
  static std::string printer_lock(const PrinterConfig& printer);

  pos::PrintResult<bool> print(const PrinterConfig& printer, std::span<const std::uint8_t> job) override;
  pos::PrintResult<pos::PaperState> paper_status(const PrinterConfig& printer) override;
  pos::PrintResult<std::vector<std::string>> installed_printers() override;

 private:
  class Turns;

  // The printer's turns, made on first use and kept for the process's life.
  std::shared_ptr<Turns> turns_for(const PrinterConfig& printer);

  std::shared_ptr<PrinterPort> inner_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Turns>> turns_;
};

}  // namespace restaurant
