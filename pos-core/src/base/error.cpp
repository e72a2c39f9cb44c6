/*
 * Names failure kinds and wraps SQLite and system messages as database-kind errors; the error_code
 * overload of io_error goes through the text one, so its prefix is written once.
 */
#include "pos-core/src/base/error.hpp"

#include <array>

#include <fmt/core.h>

namespace pos {

std::string_view kind_name(CoreErrorKind kind) {
  // Indexed by the enumerator's value, so the entries must stand in the order of CoreErrorKind.
  static constexpr std::array<std::string_view, 12> kNames = {
      "not_configured", "validation",
      "not_found",      "offline",
      "auth",           "server",
      "database",       "locked",
      "pairing_code",   "certificate_mismatch",
      "permission",     "advance_unconfirmed",
  };
  return kNames[static_cast<std::size_t>(kind)];
}

CoreError database_error(std::string_view sqlite_message) {
  return CoreError::database(fmt::format("database error: {}", sqlite_message));
}

CoreError io_error(const std::error_code& error) { return io_error(error.message()); }

CoreError io_error(std::string_view system_message) {
  return CoreError::database(fmt::format("io error: {}", system_message));
}

}  // namespace pos
