#pragma once

// Which of this device's printers a kitchen ticket goes to for a printer of
// the outlet, and the short status of a print that failed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/escpos/print_error.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/printing/printer_config.hpp"

namespace restaurant {

// A printer of the outlet, as far as the lookup needs it.
struct OutletPrinter {
  std::string name{};
  std::optional<std::string> connection{};  // "network": the outlet gives the address
  std::optional<std::string> host{};
  std::uint16_t port = 0;
  std::optional<std::string> paper{};  // "58mm", else an 80 mm printer
};

// The entry to print on: this device's entry of the same name (exactly) for a
// printer each till sets up; for a network printer the outlet's address, when
// it passes the kitchen printer rule, with this device's profile of that name
// or the built-in one for its paper. Internal "Printer {} is not set up on
// this device" or "Printer {}: not a local network address".
Result<PrinterConfig> resolve_printer_target(const OutletPrinter& printer, std::span<const PrinterConfig> printers);

// A copy of the entry with exactly this name, or internal "Printer {} is not
// set up on this device" with the name as given.
Result<PrinterConfig> find_printer(std::string_view name, std::span<const PrinterConfig> printers);

enum class PrintFailureCode : std::uint8_t { not_set_up, unsafe_address, paper_out, no_answer, other };

inline constexpr std::array<std::string_view, 5> kPrintFailureCodeNames = {"not_set_up", "unsafe_address", "paper_out",
                                                                           "no_answer", "other"};

struct PrintFailureStatus {
  PrintFailureCode code;
  std::string message;

  // The code as the queue stores it and a slip carries it.
  std::string reason() const { return std::string(kPrintFailureCodeNames[static_cast<std::size_t>(code)]); }

  bool operator==(const PrintFailureStatus&) const = default;
};

// The status of a failed print on the named printer: the lookup's refusals
// by their text, a printer that is not configured, then the fault the
// printer's road reported (paper, no answer, or an offline error).
PrintFailureStatus print_failure_status(std::string_view name, const pos::PrintError& failure);
// The same for a refusal of the restaurant's own roads (a lookup, a layout).
PrintFailureStatus print_failure_status(std::string_view name, const RestaurantError& failure);

}  // namespace restaurant
