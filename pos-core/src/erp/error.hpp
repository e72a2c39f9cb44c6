#pragma once

// The failures of the back-office client: nine kinds, the texts users and the
// outbox see, and the Result of every client operation.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// In this order; the names are the codes the push stores with a failed event.
enum class ErpErrorKind : std::uint8_t {
  offline,
  timeout,
  auth,
  rate_limited,
  server,
  frappe,
  not_found,
  decode,
  rekey_required,
};

// "offline", "timeout", "auth", ... as the kinds are spelled.
std::string_view erp_error_kind_name(ErpErrorKind kind);

// One failure. `message` is the offline, frappe, not_found or decode message
// and the auth or server detail; `status` belongs to auth, server and frappe;
// `exception_type` to frappe; `retry_after` (whole seconds) to rate_limited.
struct ErpError {
  ErpErrorKind kind = ErpErrorKind::offline;
  std::string message{};
  std::uint16_t status = 0;
  std::optional<std::string> exception_type{};
  std::optional<std::uint64_t> retry_after{};

  static ErpError offline(std::string message) {
    return {.kind = ErpErrorKind::offline, .message = std::move(message)};
  }
  static ErpError timeout() { return {.kind = ErpErrorKind::timeout}; }
  static ErpError auth(std::uint16_t status, std::string detail) {
    return {.kind = ErpErrorKind::auth, .message = std::move(detail), .status = status};
  }
  static ErpError rate_limited(std::optional<std::uint64_t> retry_after) {
    return {.kind = ErpErrorKind::rate_limited, .retry_after = retry_after};
  }
  static ErpError server(std::uint16_t status, std::string detail) {
    return {.kind = ErpErrorKind::server, .message = std::move(detail), .status = status};
  }
  static ErpError frappe(std::string message, std::optional<std::string> exception_type, std::uint16_t status) {
    return {.kind = ErpErrorKind::frappe,
            .message = std::move(message),
            .status = status,
            .exception_type = std::move(exception_type)};
  }
  static ErpError not_found(std::string message) {
    return {.kind = ErpErrorKind::not_found, .message = std::move(message)};
  }
  static ErpError decode(std::string message) { return {.kind = ErpErrorKind::decode, .message = std::move(message)}; }
  static ErpError rekey_required() { return {.kind = ErpErrorKind::rekey_required}; }

  bool operator==(const ErpError&) const = default;
};

// "server unreachable: {}", "not authorised ({}): {}", ... per kind.
std::string erp_error_text(const ErpError& error);

template <class T>
using ErpResult = std::expected<T, ErpError>;

}  // namespace pos
