#include "restaurant-core/src/printing/network_printer.hpp"

#include <utility>

#include "restaurant-core/src/records/printing/printer_checks.hpp"

namespace restaurant {

namespace {

pos::PrintResult<pos::NetworkTarget> target_of(const PrinterConfig& printer) {
  auto target = network_target(printer.host, printer.port);
  if (!target) return std::unexpected(pos::print_error(core_error_from_restaurant(target.error())));
  return std::move(*target);
}

}  // namespace

pos::PrintResult<void> print_to_network_printer(const PrinterConfig& printer, std::span<const std::uint8_t> job) {
  const auto target = target_of(printer);
  if (!target) return std::unexpected(target.error());
  return pos::send_raw_job(*target, job);
}

pos::PrintResult<pos::PaperState> network_paper_status(const PrinterConfig& printer) {
  const auto target = target_of(printer);
  if (!target) return std::unexpected(target.error());
  return pos::network_paper_status(*target);
}

}  // namespace restaurant
