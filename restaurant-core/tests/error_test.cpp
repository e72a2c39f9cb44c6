/*
 * Pins how errors move between layers: core and engine errors become RestaurantError on the way
 * up, and a RestaurantError becomes a core error on the way down. Tables check which code or kind
 * each input gets and that the message passes unchanged. The last test runs a short chain of calls
 * to show that the same conversion happens when a failure is returned early. The two directions
 * are not inverses, since several codes share one core kind.
 */
#include "restaurant-core/src/error.hpp"

#include <expected>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/base/try.hpp"

namespace restaurant {
namespace {

using pos::CoreError;
using pos::CoreErrorKind;

// The kind decides the code, except that a validation error whose message begins with "Conflict:"
// becomes a conflict. The match is case-sensitive and needs the colon: "Conflict:" alone counts,
// while "Conflict" and "conflict: order 3 is void" stay validation.
TEST(RestaurantError, FromCoreMapsEveryKind) {
  struct Case {
    CoreErrorKind kind;
    std::string message;
    ErrorCode code;
  };
  const Case cases[] = {
      {CoreErrorKind::not_configured, "Set up this till with an outlet first", ErrorCode::not_configured},
      {CoreErrorKind::validation, "Conflict: order 3 is void", ErrorCode::conflict},
      {CoreErrorKind::validation, "Conflict:", ErrorCode::conflict},
      {CoreErrorKind::validation, "conflict: order 3 is void", ErrorCode::validation},
      {CoreErrorKind::validation, "Conflict", ErrorCode::validation},
      {CoreErrorKind::validation, "", ErrorCode::validation},
      {CoreErrorKind::not_found, "Order 7 not found", ErrorCode::not_found},
      {CoreErrorKind::offline, "server unreachable: x", ErrorCode::offline},
      {CoreErrorKind::auth, "not authorised (401): x", ErrorCode::auth},
      {CoreErrorKind::server, "server error (500): x", ErrorCode::server},
      {CoreErrorKind::database, "database error: disk I/O error", ErrorCode::internal},
      {CoreErrorKind::locked, "The till is locked.", ErrorCode::locked},
      {CoreErrorKind::pairing_code, "bad code", ErrorCode::pairing_code},
      {CoreErrorKind::certificate_mismatch, "fingerprint", ErrorCode::pairing_code},
      {CoreErrorKind::permission, "no right", ErrorCode::permission},
      {CoreErrorKind::advance_unconfirmed, "advance", ErrorCode::advance_unconfirmed},
  };
  for (const auto& c : cases) {
    const auto converted = RestaurantError::from_core(CoreError{c.kind, c.message});
    EXPECT_EQ(converted.code, c.code) << c.message;
    EXPECT_EQ(converted.message, c.message);
  }
}

// conflict() puts the "Conflict: " prefix on by itself for both error types, so callers pass the
// bare reason.
TEST(RestaurantError, ConflictTextsAndEngineConversion) {
  EXPECT_EQ(RestaurantError::conflict("order 3 is void"),
            RestaurantError(ErrorCode::conflict, "Conflict: order 3 is void"));
  const auto engine = EngineError::conflict("order 3 is void");
  EXPECT_EQ(engine.message, "Conflict: order 3 is void");
  EXPECT_EQ(RestaurantError(engine).code, ErrorCode::conflict);
  EXPECT_EQ(RestaurantError(EngineError::validation("bad")).code, ErrorCode::validation);
  EXPECT_EQ(RestaurantError(EngineError::not_found("gone")).code, ErrorCode::not_found);
  EXPECT_EQ(RestaurantError(EngineError::permission("no")).code, ErrorCode::permission);
}

TEST(RestaurantError, WireNames) {
  EXPECT_EQ(wire_name(ErrorCode::not_configured), "not_configured");
  EXPECT_EQ(wire_name(ErrorCode::internal), "internal");
  EXPECT_EQ(wire_name(ErrorCode::customer_not_enabled), "customer_not_enabled");
  EXPECT_EQ(wire_name(ErrorCode::cash_not_allowed), "cash_not_allowed");
}

// conflict, permission and credit_off all fold into validation, so the code cannot be recovered
// from the kind alone. A permission code does not survive the round trip by kind: it goes down as
// validation, while the core's permission kind is what approval_required turns into.
TEST(RestaurantError, ToCoreKeepsMessageAndMapsCode) {
  struct Case {
    ErrorCode code;
    CoreErrorKind kind;
  };
  const Case cases[] = {
      {ErrorCode::not_configured, CoreErrorKind::not_configured},
      {ErrorCode::conflict, CoreErrorKind::validation},
      {ErrorCode::permission, CoreErrorKind::validation},
      {ErrorCode::credit_off, CoreErrorKind::validation},
      {ErrorCode::not_found, CoreErrorKind::not_found},
      {ErrorCode::needs_connection, CoreErrorKind::offline},
      {ErrorCode::internal, CoreErrorKind::database},
      {ErrorCode::pairing_code, CoreErrorKind::pairing_code},
      {ErrorCode::approval_required, CoreErrorKind::permission},
      {ErrorCode::advance_unconfirmed, CoreErrorKind::advance_unconfirmed},
  };
  for (const auto& c : cases) {
    const auto core = core_error_from_restaurant(RestaurantError(c.code, "text"));
    EXPECT_EQ(core.kind, c.kind) << wire_name(c.code);
    EXPECT_EQ(core.message, "text");
  }
}

pos::Result<int> core_step(bool fail) {
  if (fail) return std::unexpected(CoreError::database("database error: busy"));
  return 2;
}

// Fails with the engine's error type where core_step uses the core's. The values 2 and 3 give 6 in
// the product, which shows that both came through.
std::expected<int, EngineError> engine_step(bool fail) {
  if (fail) return std::unexpected(EngineError::conflict("order is closed"));
  return 3;
}

// TRY_ASSIGN stores the value or returns at once with the error, so a failed core step means the
// engine step is not run. Both error types convert to RestaurantError, which lets one function
// call either layer without converting by hand.
Result<int> restaurant_operation(bool core_fails, bool engine_fails) {
  TRY_ASSIGN(const int a, core_step(core_fails));
  TRY_ASSIGN(const int b, engine_step(engine_fails));
  return a * b;
}

TEST(RestaurantError, TryPassesLowerLayerFailuresThrough) {
  EXPECT_EQ(restaurant_operation(false, false), 6);
  EXPECT_EQ(restaurant_operation(true, false).error(), RestaurantError(ErrorCode::internal, "database error: busy"));
  EXPECT_EQ(restaurant_operation(false, true).error(),
            RestaurantError(ErrorCode::conflict, "Conflict: order is closed"));
}

}  // namespace
}  // namespace restaurant
