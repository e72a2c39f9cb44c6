/*
 * Builds the hub's error records and turns them into replies. Small constructors pair a message
 * with a fixed kind, code, status and retry flag, and two conversions map core errors and
 * back-office errors onto them, so the status is chosen here rather than in the routes. A finished
 * record leaves through one of two envelopes, and both end in json_response. A busy database has
 * two records, one as the master sends it and one as a till holds it, and the predicates recognise
 * them by comparison.
 */
#include "pos-core/src/hub/server/error.hpp"

#include <fmt/format.h>

#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/json/canonical.hpp"

namespace pos {

namespace {

constexpr std::string_view kBusy = "The branch master's database is busy; try again in a moment";
// SQLite's text for SQLITE_BUSY.
constexpr std::string_view kSqliteBusy = "database is locked";

// Kind and code are kept as views, so they must point at text that outlives the record; the
// callers here pass string literals.
HubError make(std::string message, std::string_view kind, std::string_view code, std::uint16_t status, bool retryable) {
  return HubError{.message = std::move(message), .kind = kind, .code = code, .status = status, .retryable = retryable};
}

HubError rate_limited_error(std::string message) {
  return make(std::move(message), "RateLimitExceededError", "rate_limited", 429, true);
}

HubError upstream_error(std::string message) { return make(std::move(message), "UpstreamError", "server", 502, true); }

// An HTTP status has three digits: 404 passes unchanged, while 0 or 1000 is sent as 500.
std::uint16_t sent_status(std::uint16_t status) { return status >= 100 && status <= 999 ? status : 500; }

}  // namespace

HubError hub_validation_error(std::string message) {
  return make(std::move(message), "ValidationError", "validation", 417, false);
}
HubError invalid_credentials_error() {
  return make("This till's branch credentials are not valid; pair it again", "AuthenticationError", "auth", 401, false);
}
HubError hub_permission_error(std::string message) {
  return make(std::move(message), "PermissionError", "permission", 403, false);
}
HubError hub_terminal_removed_error(std::string message) {
  return make(std::move(message), "TerminalRemovedError", "permission", 403, false);
}
HubError hub_device_kind_error(std::string message) {
  return make(std::move(message), "ValidationError", "permission", 417, false);
}
HubError hub_not_found_error(std::string message) {
  return make(std::move(message), "DoesNotExistError", "not_found", 404, false);
}
HubError hub_pairing_code_error(std::string message) {
  return make(std::move(message), "PairingCodeError", "pairing_code", 417, false);
}
HubError hub_unavailable_error(std::string message) {
  return make(std::move(message), "ServiceUnavailable", "unavailable", 503, true);
}
HubError hub_internal_error(std::string message) {
  return make(std::move(message), "InternalError", "internal", 500, true);
}
HubError hub_busy_error() { return make(std::string(kBusy), "DatabaseBusyError", "busy", 503, true); }
HubError method_not_allowed_error() { return make("Method not allowed", "ValidationError", "validation", 405, false); }
HubError request_too_large_error() { return make("Request is too large", "ValidationError", "validation", 413, false); }

// Auth, locked and permission all become 403, since 401 is what a till hears about its own
// credentials. A kind without a case is answered as validation, 417 and not retryable, so a new
// kind that may pass on a second try needs a case of its own.
HubError hub_error_reply(const CoreError& error) {
  switch (error.kind) {
    case CoreErrorKind::not_configured:
    case CoreErrorKind::offline: return hub_unavailable_error(error.message);
    case CoreErrorKind::not_found: return hub_not_found_error(error.message);
    case CoreErrorKind::auth:
    case CoreErrorKind::locked:
    case CoreErrorKind::permission: return hub_permission_error(error.message);
    case CoreErrorKind::server: return upstream_error(error.message);
    case CoreErrorKind::database:
      // Busy is tested before the log line, so a passing lock is not logged here as a failure. For
      // other database errors the detail goes to the log and the caller gets a fixed sentence.
      if (is_database_busy(error)) return hub_busy_error();
      log_event(LogLevel::error, fmt::format("hub request failed: {}", error.message));
      return hub_internal_error("The branch master could not complete the request");
    case CoreErrorKind::pairing_code: return hub_pairing_code_error(error.message);
    default: return hub_validation_error(error.message);
  }
}

// Compares the whole error, text included: a database error with other words than SQLite's busy
// text does not count.
bool is_database_busy(const CoreError& error) { return error == database_error(kSqliteBusy); }

bool is_hub_busy_reply(const CoreError& error) { return error == hub_busy_reply(); }

bool is_hub_busy_refusal(const ErpError& error) {
  const HubError busy = hub_busy_error();
  return error.kind == ErpErrorKind::server && error.status == busy.status && error.exception_type == busy.kind;
}

// Made through the same conversion as a real back-office error, so that is_hub_busy_reply can test
// for plain equality.
CoreError hub_busy_reply() { return core_error_from_erp(ErpError::server(503, std::string(kBusy))); }

HubError hub_error_from_erp(const ErpError& error) {
  switch (error.kind) {
    case ErpErrorKind::offline:
    case ErpErrorKind::timeout: return hub_unavailable_error(std::string(kErpUnreachable));
    // The sign-in that failed is the master's, not the till's, so this is a retryable 503; a 401
    // would tell the till to pair again.
    case ErpErrorKind::auth:
      return hub_unavailable_error(
          "The branch master's tovira erp sign-in needs attention; sign in again on the master");
    case ErpErrorKind::rate_limited: return rate_limited_error("tovira erp is rate limiting requests");
    case ErpErrorKind::server:
    case ErpErrorKind::decode: return upstream_error(fmt::format("tovira erp error: {}", erp_error_text(error)));
    case ErpErrorKind::frappe: {
      HubError refused = hub_validation_error(error.message);
      // A refusal keeps its own 4xx status, so 404 or 409 goes through as it is. 401 and 403 stay
      // at 417, because from the hub they speak of the till's own credentials and rights, and a
      // status outside 400 to 499 stays at 417 too.
      if (error.status >= 400 && error.status <= 499 && error.status != 401 && error.status != 403) {
        refused.status = error.status;
      }
      return refused;
    }
    case ErpErrorKind::not_found: return hub_not_found_error(erp_error_text(error));
    case ErpErrorKind::rekey_required:
      return hub_unavailable_error("The branch master is exchanging its tovira erp key; try again shortly");
  }
  // Reached only by a value outside the listed kinds; the switch has no default.
  return upstream_error(fmt::format("tovira erp error: {}", erp_error_text(error)));
}

// The pointer leads into this response's own list and is good only until the headers change or the
// response goes away.
const std::string* HubResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

HubResponse json_response(std::uint16_t status, const JsonValue& value) {
  return HubResponse{
      .status = status, .headers = {{"content-type", "application/json"}}, .body = canonical_json(value)};
}

HubResponse hub_error_response(const HubError& error) {
  // Only the code is folded: a rate-limited error still leaves with status 429, but its body says
  // "offline".
  const std::string_view code = error.code == "rate_limited" || error.code == "unavailable" ? "offline" : error.code;
  if (error.status >= 500) log_warn(fmt::format("hub request failed: {}", error.message));
  JsonValue body = JsonValue::object();
  body.set("code", JsonValue(code));
  body.set("message", JsonValue(error.message));
  body.set("retryable", JsonValue(error.retryable));
  return json_response(sent_status(error.status), body);
}

// The server messages are encoded in layers: the object becomes JSON text, that text is an element
// of an array, and the array becomes JSON text again. A reader has to parse the body, then the
// field, then each element. Unlike the hub's envelope, this one sends the code unchanged and logs
// nothing, so logging is left to the caller.
HubResponse method_error_response(const HubError& error) {
  JsonValue server_message = JsonValue::object();
  server_message.set("indicator", JsonValue("red"));
  server_message.set("message", JsonValue(error.message));
  JsonValue messages = JsonValue::array();
  messages.push_back(JsonValue(canonical_json(server_message)));
  JsonValue detail = JsonValue::object();
  detail.set("code", JsonValue(error.code));
  detail.set("message", JsonValue(error.message));
  detail.set("retryable", JsonValue(error.retryable));
  JsonValue body = JsonValue::object();
  body.set("_server_messages", JsonValue(canonical_json(messages)));
  body.set("error", std::move(detail));
  body.set("exc_type", JsonValue(error.kind));
  return json_response(sent_status(error.status), body);
}

}  // namespace pos
