/*
 * Translates failures between the core, the order engine and the restaurant layer, and names the
 * codes for the wire. Core and engine errors come in through the RestaurantError constructors,
 * which pick a code and keep the message; core_error_from_restaurant takes the way back. The
 * message is carried over unchanged in both directions, because a conflict has no core kind of its
 * own and is recognised again by the start of its text.
 */
#include "restaurant-core/src/error.hpp"

#include <array>

#include <fmt/core.h>

namespace restaurant {

namespace {

// Must stay the start of the text both conflict() functions write: a conflict handed to the core
// becomes a validation kind, and this prefix alone turns it back into a conflict. "Conflict: table
// taken" returns as conflict, "Table taken" as validation.
constexpr std::string_view kConflictPrefix = "Conflict:";

ErrorCode code_for_core_kind(const pos::CoreError& error) {
  using pos::CoreErrorKind;
  switch (error.kind) {
    case CoreErrorKind::not_configured: return ErrorCode::not_configured;
    case CoreErrorKind::validation:
      return error.message.starts_with(kConflictPrefix) ? ErrorCode::conflict : ErrorCode::validation;
    case CoreErrorKind::not_found: return ErrorCode::not_found;
    case CoreErrorKind::offline: return ErrorCode::offline;
    case CoreErrorKind::auth: return ErrorCode::auth;
    case CoreErrorKind::server: return ErrorCode::server;
    case CoreErrorKind::database: return ErrorCode::internal;
    case CoreErrorKind::locked: return ErrorCode::locked;
    case CoreErrorKind::pairing_code:
    case CoreErrorKind::certificate_mismatch: return ErrorCode::pairing_code;
    case CoreErrorKind::permission: return ErrorCode::permission;
    case CoreErrorKind::advance_unconfirmed: return ErrorCode::advance_unconfirmed;
  }
  // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
  // that checks enum switches can point out a newly added kind.
  return ErrorCode::internal;
}

ErrorCode code_for_engine_kind(EngineErrorKind kind) {
  switch (kind) {
    case EngineErrorKind::validation: return ErrorCode::validation;
    case EngineErrorKind::conflict: return ErrorCode::conflict;
    case EngineErrorKind::not_found: return ErrorCode::not_found;
    case EngineErrorKind::permission: return ErrorCode::permission;
  }
  return ErrorCode::validation;
}

// Several codes share a kind, so a trip through the core can lose detail: needs_connection comes
// back as offline, approval_required as permission and credit_off as validation.
pos::CoreErrorKind core_kind_for_code(ErrorCode code) {
  using pos::CoreErrorKind;
  switch (code) {
    case ErrorCode::not_configured: return CoreErrorKind::not_configured;
    case ErrorCode::not_found: return CoreErrorKind::not_found;
    case ErrorCode::offline:
    case ErrorCode::needs_connection: return CoreErrorKind::offline;
    case ErrorCode::auth: return CoreErrorKind::auth;
    case ErrorCode::locked: return CoreErrorKind::locked;
    case ErrorCode::server: return CoreErrorKind::server;
    case ErrorCode::internal: return CoreErrorKind::database;
    case ErrorCode::pairing_code: return CoreErrorKind::pairing_code;
    case ErrorCode::approval_required: return CoreErrorKind::permission;
    case ErrorCode::advance_unconfirmed: return CoreErrorKind::advance_unconfirmed;
    case ErrorCode::validation:
    case ErrorCode::conflict:
    case ErrorCode::permission:
    case ErrorCode::credit_off:
    case ErrorCode::customer_not_enabled:
    case ErrorCode::new_customer_off:
    case ErrorCode::not_this_outlet:
    case ErrorCode::not_house_account:
    case ErrorCode::already_cancelled:
    case ErrorCode::reason_required:
    case ErrorCode::cash_not_allowed: return CoreErrorKind::validation;
  }
  return CoreErrorKind::validation;
}

}  // namespace

std::string_view wire_name(ErrorCode code) {
  // Indexed by the enum's value, so the names must keep the order of ErrorCode: conflict is 2 and
  // reads kNames[2]. A code added in the middle of the enum needs its name at the same place here,
  // and the size raised.
  static constexpr std::array<std::string_view, 22> kNames = {
      "not_configured",
      "validation",
      "conflict",
      "not_found",
      "offline",
      "auth",
      "permission",
      "locked",
      "server",
      "internal",
      "pairing_code",
      "credit_off",
      "customer_not_enabled",
      "new_customer_off",
      "approval_required",
      "advance_unconfirmed",
      "not_this_outlet",
      "not_house_account",
      "already_cancelled",
      "reason_required",
      "needs_connection",
      "cash_not_allowed",
  };
  return kNames[static_cast<std::size_t>(code)];
}

EngineError EngineError::conflict(std::string_view message) {
  return {EngineErrorKind::conflict, fmt::format("Conflict: {}", message)};
}

RestaurantError::RestaurantError(const pos::CoreError& error)
    : code(code_for_core_kind(error)), message(error.message) {}

RestaurantError::RestaurantError(const EngineError& error)
    : code(code_for_engine_kind(error.kind)), message(error.message) {}

RestaurantError RestaurantError::conflict(std::string_view message) {
  return {ErrorCode::conflict, fmt::format("Conflict: {}", message)};
}

pos::JsonValue RestaurantError::to_ui_json() const {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("code", wire_name(code));
  out.set("message", message);
  return out;
}

pos::CoreError core_error_from_restaurant(const RestaurantError& error) {
  return {core_kind_for_code(error.code), error.message};
}

}  // namespace restaurant
