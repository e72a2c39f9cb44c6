#pragma once

// The cash drawer's output: bytes delivered unchanged to the receipt printer
// the drawer hangs on, as a raw print job or over TCP, and the printer list to
// choose it from.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "pos-core/src/platform/print_spooler.hpp"

namespace pos {

// A printer that listens on a TCP port.
struct NetworkDrawer {
  std::string host;
  std::uint16_t port = 0;  // 1..65535
  bool operator==(const NetworkDrawer&) const = default;
};

// A printer of the print server, by its name.
struct PrinterDrawer {
  std::string name;
  bool operator==(const PrinterDrawer&) const = default;
};

// A class rather than an alias, so headers may name it before its definition.
struct DrawerTarget : std::variant<NetworkDrawer, PrinterDrawer> {
  using variant::variant;
};

// Where the system refused, its code, and a text that carries the code too;
// our own refusals have no code.
struct DrawerIoError {
  std::error_code code;
  std::string message;
};

template <class T>
using DrawerIoResult = std::expected<T, DrawerIoError>;

// Calls block (the print spooler, the resolver, up to 3 s of connect wait per
// address and 3 s of send timeout), so they run on the blocking pool. No call
// keeps anything for the next.
class DrawerIo {
 public:
  virtual ~DrawerIo() = default;

  virtual DrawerIoResult<std::vector<std::string>> list_printers() const = 0;
  virtual DrawerIoResult<void> send_raw(const DrawerTarget& target, std::span<const std::uint8_t> bytes) const = 0;
};

// The given print spooler and the system's sockets. A printer target gets
// one raw job; a network target the first address of the host that takes a
// connection.
class SystemDrawerIo final : public DrawerIo {
 public:
  explicit SystemDrawerIo(std::shared_ptr<const PrintSpooler> spooler) : spooler_(std::move(spooler)) {}

  DrawerIoResult<std::vector<std::string>> list_printers() const override;
  DrawerIoResult<void> send_raw(const DrawerTarget& target, std::span<const std::uint8_t> bytes) const override;

 private:
  std::shared_ptr<const PrintSpooler> spooler_;
};

// Sorted by their ASCII lower-case form, byte by byte, names of one form by
// their own bytes; each name kept once.
std::vector<std::string> sort_printer_names(std::vector<std::string> names);

}  // namespace pos
