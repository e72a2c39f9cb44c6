#pragma once

// A print job's failure as the printer's road reports it: the error the user
// reads, and beside it what went wrong at the printer. The failure status of a
// printer is judged from the fault, never by searching the message, which
// holds host, queue and printer names.

#include <cstdint>
#include <expected>
#include <utility>

#include "pos-core/src/base/error.hpp"

namespace pos {

enum class PrinterFault : std::uint8_t {
  none,       // not a fault the printer reported
  paper,      // out of paper, or the paper ran out while printing
  no_answer,  // not reachable, refused, timed out
};

struct PrintError {
  CoreError error;
  PrinterFault fault = PrinterFault::none;

  bool operator==(const PrintError&) const = default;
};

template <class T>
using PrintResult = std::expected<T, PrintError>;

inline PrintError print_error(CoreError error, PrinterFault fault = PrinterFault::none) {
  return PrintError{std::move(error), fault};
}

}  // namespace pos
