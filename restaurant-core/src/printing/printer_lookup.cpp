#include "restaurant-core/src/printing/printer_lookup.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "restaurant-core/src/kitchen/printer_rules.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"

namespace restaurant {
namespace {

const PrinterConfig* entry_named(std::span<const PrinterConfig> printers, std::string_view name) {
  for (const PrinterConfig& printer : printers) {
    if (printer.name == name) return &printer;
  }
  return nullptr;
}

RestaurantError not_set_up(std::string_view shown) {
  return RestaurantError(ErrorCode::internal, printer_not_set_up_text(shown));
}

RestaurantError unsafe_address(std::string_view name) {
  return RestaurantError(ErrorCode::internal,
                         fmt::format("Printer {}: not a local network address", printer_display_name(name)));
}

}  // namespace

Result<PrinterConfig> resolve_printer_target(const OutletPrinter& printer, std::span<const PrinterConfig> printers) {
  const PrinterConfig* own = entry_named(printers, printer.name);
  if (printer.connection != "network") {
    if (own == nullptr) return std::unexpected(not_set_up(printer_display_name(printer.name)));
    return *own;
  }
  if (printer.host && !pos::trim(*printer.host).empty()) {
    if (check_printer_address(*printer.host, printer.port)) return std::unexpected(unsafe_address(printer.name));
    PrinterConfig target{.name = printer.name,
                         .connection = PrinterConnection::network,
                         .host = normalize_host(*printer.host),
                         .port = printer.port,
                         .profile = own != nullptr            ? own->profile
                                    : printer.paper == "58mm" ? printer_profile_58mm()
                                                              : printer_profile_80mm()};
    return target;
  }
  if (own == nullptr || own->connection != PrinterConnection::network) {
    return std::unexpected(not_set_up(printer_display_name(printer.name)));
  }
  if (check_printer_address(own->host, own->port)) return std::unexpected(unsafe_address(printer.name));
  return *own;
}

Result<PrinterConfig> find_printer(std::string_view name, std::span<const PrinterConfig> printers) {
  const PrinterConfig* own = entry_named(printers, name);
  if (own == nullptr) return std::unexpected(not_set_up(name));
  return *own;
}

PrintFailureStatus print_failure_status(std::string_view name, const pos::PrintError& failure) {
  const std::string text = pos::lower_case(failure.error.message);
  const PrintFailureCode code = [&] {
    if (text.find("not a local network address") != std::string::npos) return PrintFailureCode::unsafe_address;
    if (text.find("is not set up on this device") != std::string::npos) return PrintFailureCode::not_set_up;
    if (failure.error.kind == pos::CoreErrorKind::not_configured) return PrintFailureCode::not_set_up;
    if (failure.fault == pos::PrinterFault::paper) return PrintFailureCode::paper_out;
    if (failure.error.kind == pos::CoreErrorKind::offline || failure.fault == pos::PrinterFault::no_answer) {
      return PrintFailureCode::no_answer;
    }
    return PrintFailureCode::other;
  }();
  const std::string shown = printer_display_name(name);
  switch (code) {
    case PrintFailureCode::not_set_up: return {code, printer_not_set_up_text(shown)};
    case PrintFailureCode::unsafe_address: return {code, fmt::format("Printer {}: not a local network address", shown)};
    case PrintFailureCode::paper_out: return {code, fmt::format("Printer {}: out of paper", shown)};
    case PrintFailureCode::no_answer: return {code, fmt::format("Printer {}: no answer", shown)};
    case PrintFailureCode::other: break;
  }
  return {code, fmt::format("Printer {}: could not print", shown)};
}

PrintFailureStatus print_failure_status(std::string_view name, const RestaurantError& failure) {
  return print_failure_status(name, pos::print_error(core_error_from_restaurant(failure)));
}

}  // namespace restaurant
