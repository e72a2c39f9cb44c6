#pragma once

// Printing on an outlet printer reached over the network: its address checked
// and turned into a target, then the job sent or the paper asked. Blocking:
// run on the blocking pool. Failures keep the printer's fault beside their
// message, for the printer's failure status.

#include <cstdint>
#include <span>

#include "pos-core/src/escpos/print_error.hpp"
#include "pos-core/src/escpos/transport.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {

// A host or port the till cannot use is the validation error of
// `network_target`, unchanged.
pos::PrintResult<void> print_to_network_printer(const PrinterConfig& printer, std::span<const std::uint8_t> job);

pos::PrintResult<pos::PaperState> network_paper_status(const PrinterConfig& printer);

}  // namespace restaurant
