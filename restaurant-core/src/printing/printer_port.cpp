#include "restaurant-core/src/printing/printer_port.hpp"

#include <condition_variable>
#include <stdexcept>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/printing/network_printer.hpp"

namespace restaurant {

namespace {

// The printer's work on the blocking pool, its own failure unchanged.
template <class T, class Work>
pos::PrintResult<T> on_pool(pos::PosApp& app, Work&& work) {
  auto done = app.background_task(std::forward<Work>(work));
  if (!done) return std::unexpected(pos::print_error(pos::CoreError::database(done.error().message)));
  return std::move(*done);
}

}  // namespace

SystemPrinterPort::SystemPrinterPort(std::shared_ptr<pos::PosApp> app, std::shared_ptr<const pos::PrintSpooler> spooler,
                                     std::shared_ptr<const JobWatchClock> clock)
    : app_(std::move(app)), spooler_(std::move(spooler)), clock_(std::move(clock)) {
  if (!app_ || !spooler_ || !clock_)
    throw std::invalid_argument("the printer port needs the core, a spooler and a clock");
}

pos::PrintResult<bool> SystemPrinterPort::print(const PrinterConfig& printer, std::span<const std::uint8_t> job) {
  if (printer.connection == PrinterConnection::installed) {
    return on_pool<bool>(*app_, [&] { return print_installed(spooler_access(), printer, job); });
  }
  return on_pool<bool>(*app_, [&]() -> pos::PrintResult<bool> {
    if (auto sent = print_to_network_printer(printer, job); !sent) return std::unexpected(std::move(sent.error()));
    return false;
  });
}

pos::PrintResult<pos::PaperState> SystemPrinterPort::paper_status(const PrinterConfig& printer) {
  if (printer.connection == PrinterConnection::installed) {
    return on_pool<pos::PaperState>(*app_, [&] { return installed_paper_status(spooler_access(), printer); });
  }
  return on_pool<pos::PaperState>(*app_, [&] { return network_paper_status(printer); });
}

pos::PrintResult<std::vector<std::string>> SystemPrinterPort::installed_printers() {
  return on_pool<std::vector<std::string>>(*app_, [&] { return list_installed_printers(*spooler_); });
}

// A ticket lock: each caller draws the next number and waits until it is
// served, so the printer is handed over first come, first served.
class GuardedPrinterPort::Turns {
 public:
  class Held {
   public:
    explicit Held(Turns& turns) : turns_(turns) { turns_.take(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { turns_.give_back(); }

   private:
    Turns& turns_;
  };

 private:
  void take() {
    std::unique_lock lock(mutex_);
    const std::uint64_t mine = next_++;
    served_changed_.wait(lock, [&] { return serving_ == mine; });
  }
  void give_back() {
    {
      const std::lock_guard lock(mutex_);
      ++serving_;
    }
    served_changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable served_changed_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

GuardedPrinterPort::GuardedPrinterPort(std::shared_ptr<PrinterPort> inner) : inner_(std::move(inner)) {
  if (!inner_) throw std::invalid_argument("the guarded printer port needs a port to guard");
}

std::string GuardedPrinterPort::printer_lock(const PrinterConfig& printer) {
  if (printer.connection == PrinterConnection::installed) {
    // Trimmed as the queue is when the job is handed to it.
    return fmt::format("installed printer {}", pos::trim(printer.queue.value_or("")));
  }
  return fmt::format("{}:{}", printer.host, printer.port);
}

std::shared_ptr<GuardedPrinterPort::Turns> GuardedPrinterPort::turns_for(const PrinterConfig& printer) {
  const std::lock_guard lock(mutex_);
  auto& turns = turns_[printer_lock(printer)];
  if (!turns) turns = std::make_shared<Turns>();
  return turns;
}

pos::PrintResult<bool> GuardedPrinterPort::print(const PrinterConfig& printer, std::span<const std::uint8_t> job) {
  const std::shared_ptr<Turns> turns = turns_for(printer);
  const Turns::Held held(*turns);
  return inner_->print(printer, job);
}

pos::PrintResult<pos::PaperState> GuardedPrinterPort::paper_status(const PrinterConfig& printer) {
  const std::shared_ptr<Turns> turns = turns_for(printer);
  const Turns::Held held(*turns);
  return inner_->paper_status(printer);
}

pos::PrintResult<std::vector<std::string>> GuardedPrinterPort::installed_printers() {
  return inner_->installed_printers();
}

}  // namespace restaurant
