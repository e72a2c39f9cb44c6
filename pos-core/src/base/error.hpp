#pragma once

// The core's failures: CoreError (a kind and the English message the user
// sees), the Result every core operation returns, and the texts of database and
// I/O failures.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace pos {

// The twelve kinds of core failure, in their fixed order. There is no
// conflict kind: a conflict is a validation error whose text begins
// "Conflict: ".
enum class CoreErrorKind : std::uint8_t {
  not_configured,
  validation,
  not_found,
  offline,
  auth,
  server,
  database,
  locked,
  pairing_code,
  certificate_mismatch,
  permission,
  advance_unconfirmed,
};

std::string_view kind_name(CoreErrorKind kind);

// A core failure: its kind and an English message. The error's text is the
// message alone, so it reaches the user unchanged.
struct CoreError {
  CoreErrorKind kind;
  std::string message;

  static CoreError not_configured(std::string message) { return {CoreErrorKind::not_configured, std::move(message)}; }
  static CoreError validation(std::string message) { return {CoreErrorKind::validation, std::move(message)}; }
  static CoreError not_found(std::string message) { return {CoreErrorKind::not_found, std::move(message)}; }
  static CoreError offline(std::string message) { return {CoreErrorKind::offline, std::move(message)}; }
  static CoreError auth(std::string message) { return {CoreErrorKind::auth, std::move(message)}; }
  static CoreError server(std::string message) { return {CoreErrorKind::server, std::move(message)}; }
  static CoreError database(std::string message) { return {CoreErrorKind::database, std::move(message)}; }
  static CoreError locked(std::string message) { return {CoreErrorKind::locked, std::move(message)}; }
  static CoreError pairing_code(std::string message) { return {CoreErrorKind::pairing_code, std::move(message)}; }
  static CoreError certificate_mismatch(std::string message) {
    return {CoreErrorKind::certificate_mismatch, std::move(message)};
  }
  static CoreError permission(std::string message) { return {CoreErrorKind::permission, std::move(message)}; }
  static CoreError advance_unconfirmed(std::string message) {
    return {CoreErrorKind::advance_unconfirmed, std::move(message)};
  }

  const std::string& text() const { return message; }
  bool operator==(const CoreError&) const = default;
};

template <class T>
using Result = std::expected<T, CoreError>;

// A SQLite failure, as the one database-kind text "database error: {}".
CoreError database_error(std::string_view sqlite_message);

// A file or operating-system failure: kind database, "io error: {}".
CoreError io_error(const std::error_code& error);
CoreError io_error(std::string_view system_message);

}  // namespace pos
