#pragma once

// The restaurant layer's errors: its codes, the order engine's narrower error,
// RestaurantError, and the conversions to and from the core's.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

// The restaurant layer's error codes, in their fixed order of declaration.
enum class ErrorCode : std::uint8_t {
  not_configured,
  validation,
  conflict,
  not_found,
  offline,
  auth,
  permission,
  locked,
  server,
  internal,
  pairing_code,
  credit_off,
  customer_not_enabled,
  new_customer_off,
  approval_required,
  advance_unconfirmed,
  not_this_outlet,
  not_house_account,
  already_cancelled,
  reason_required,
  needs_connection,
  cash_not_allowed,
};

// The code's name on the wire ("not_configured", "credit_off", ...).
std::string_view wire_name(ErrorCode code);

// The order engine's own error, narrower than RestaurantError.
enum class EngineErrorKind : std::uint8_t { validation, conflict, not_found, permission };

struct EngineError {
  EngineErrorKind kind;
  std::string message;

  static EngineError validation(std::string_view text) { return {EngineErrorKind::validation, std::string(text)}; }
  // "Conflict: {message}".
  static EngineError conflict(std::string_view message);
  static EngineError not_found(std::string_view text) { return {EngineErrorKind::not_found, std::string(text)}; }
  static EngineError permission(std::string_view text) { return {EngineErrorKind::permission, std::string(text)}; }

  bool operator==(const EngineError&) const = default;
};

template <class T>
using EngineResult = std::expected<T, EngineError>;

// Every restaurant operation fails with one of these: a code the interface and
// the other layers act on, and an English message shown to the user unchanged.
// Core and engine failures convert implicitly, so TRY passes them through.
struct RestaurantError {
  ErrorCode code;
  std::string message;

  RestaurantError(ErrorCode code, std::string_view text) : code(code), message(text) {}
  RestaurantError(const pos::CoreError& error);  // NOLINT: implicit by design
  RestaurantError(const EngineError& error);     // NOLINT: implicit by design

  // "Conflict: {message}" with code conflict.
  static RestaurantError conflict(std::string_view message);
  static RestaurantError from_core(const pos::CoreError& error) { return RestaurantError(error); }

  // What the interface receives: {"code", "message"}, exactly in that order.
  pos::JsonValue to_ui_json() const;

  bool operator==(const RestaurantError&) const = default;
};

template <class T>
using Result = std::expected<T, RestaurantError>;

// A restaurant failure handed back to the core: the same message, with the
// core kind that matches the code (restaurant-only codes become validation).
pos::CoreError core_error_from_restaurant(const RestaurantError& error);

// A core result in the restaurant's terms.
template <class T>
Result<T> from_core(pos::Result<T> result) {
  if (!result) return std::unexpected(RestaurantError::from_core(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A database job's answer: its own restaurant failure unchanged, or the job
// runner's failure in the restaurant's terms.
template <class T>
Result<T> job_result(pos::Result<Result<T>> outcome) {
  if (!outcome) return std::unexpected(RestaurantError::from_core(outcome.error()));
  return std::move(*outcome);
}

// A restaurant result handed back to the core (a hook's, a pull handler's).
template <class T>
pos::Result<T> to_core(Result<T> result) {
  if (!result) return std::unexpected(core_error_from_restaurant(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace restaurant
