#pragma once

// The branch master's error reply: one record for every failure it reports
// over HTTP, its constructors and conversions, and the two envelopes it leaves
// in (the hub's own for "/hub/" routes, the ERPNext-shaped one elsewhere).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

struct HubError {
  std::string message;
  std::string_view kind;  // "ValidationError", "PermissionError", ...
  std::string_view code;  // "validation", "permission", ...
  std::uint16_t status = 500;
  bool retryable = false;

  bool operator==(const HubError&) const = default;
};

template <class T>
using HubResult = std::expected<T, HubError>;

HubError hub_validation_error(std::string message);
// "This till's branch credentials are not valid; pair it again", 401.
HubError invalid_credentials_error();
HubError hub_permission_error(std::string message);
// A device kind refused a method or a document: "ValidationError",
// "permission", 417.
HubError hub_device_kind_error(std::string message);
HubError hub_not_found_error(std::string message);
// The master's refusal of a till it removed, typed so that the till tells it
// from its other refusals: "TerminalRemovedError", "permission", 403.
HubError hub_terminal_removed_error(std::string message);
HubError hub_pairing_code_error(std::string message);
HubError hub_unavailable_error(std::string message);
HubError hub_internal_error(std::string message);
// The master's database held by another writer past the busy wait: "busy",
// 503, retryable. Work that met it is not done and may be asked again.
HubError hub_busy_error();
// "Method not allowed", a validation error with status 405.
HubError method_not_allowed_error();
// "Request is too large", a validation error with status 413.
HubError request_too_large_error();

// The database error of SQLite's busy failure (SQLITE_BUSY): another
// connection held the database past the busy wait. The job that met it kept
// nothing, and the same work may pass once the other writer is done.
bool is_database_busy(const CoreError& error);
// A core error as the hub reports it: a busy database as `hub_busy_error`, any
// other database error logged and answered "The branch master could not
// complete the request".
HubError hub_error_reply(const CoreError& error);
// On a till: `error` is the master's `hub_busy_error` as a call to it hands
// it back, told apart from its other refusals, 503 "unavailable" among them.
bool is_hub_busy_reply(const CoreError& error);
// The master's refusal is its busy reply, by its status and type whatever
// its words; the till then holds it as the one error above.
bool is_hub_busy_refusal(const ErpError& error);
CoreError hub_busy_reply();
// What a till hears when the back office does not answer the branch master.
inline constexpr std::string_view kErpUnreachable = "tovira erp is not reachable from the branch master right now";
// A failure of the back office while the hub works for a till.
HubError hub_error_from_erp(const ErpError& error);

// One reply of the hub's HTTP server: headers in the order sent.
struct HubResponse {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};

  // The first header of that name, compared without case.
  const std::string* header(std::string_view name) const;
};

// The value's compact text with keys in byte order, as "application/json".
HubResponse json_response(std::uint16_t status, const JsonValue& value);
// {"code","message","retryable"}, "rate_limited" and "unavailable" sent as
// "offline"; a status of 500 or more is logged.
HubResponse hub_error_response(const HubError& error);
// {"_server_messages","error","exc_type"} as the back office answers.
HubResponse method_error_response(const HubError& error);

}  // namespace pos
