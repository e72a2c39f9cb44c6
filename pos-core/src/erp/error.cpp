/*
 * Gives each error kind two texts: a fixed code, and a sentence for people built from the error's
 * fields.
 */
#include "pos-core/src/erp/error.hpp"

#include <fmt/format.h>

namespace pos {

std::string_view erp_error_kind_name(ErpErrorKind kind) {
  switch (kind) {
    case ErpErrorKind::offline: return "offline";
    case ErpErrorKind::timeout: return "timeout";
    case ErpErrorKind::auth: return "auth";
    case ErpErrorKind::rate_limited: return "rate_limited";
    case ErpErrorKind::server: return "server";
    case ErpErrorKind::frappe: return "frappe";
    case ErpErrorKind::not_found: return "not_found";
    case ErpErrorKind::decode: return "decode";
    case ErpErrorKind::rekey_required: return "rekey_required";
  }
  // Reached only for a value outside the enumeration; the switch has no default, so compilers can
  // warn when a new kind is left out.
  return "server";
}

// Status 401 with message "x" gives "not authorised (401): x" for auth. The timeout, rate_limited
// and rekey_required texts ignore the message, and retry_after is not shown for any kind.
std::string erp_error_text(const ErpError& error) {
  switch (error.kind) {
    case ErpErrorKind::offline: return fmt::format("server unreachable: {}", error.message);
    case ErpErrorKind::timeout: return "request to server timed out";
    case ErpErrorKind::auth: return fmt::format("not authorised ({}): {}", error.status, error.message);
    case ErpErrorKind::rate_limited: return "server is rate limiting requests";
    case ErpErrorKind::server: return fmt::format("server error ({}): {}", error.status, error.message);
    case ErpErrorKind::frappe:
    case ErpErrorKind::not_found: return error.message;
    case ErpErrorKind::decode: return fmt::format("unexpected server response: {}", error.message);
    case ErpErrorKind::rekey_required: return "this device must exchange its key for a device key";
  }
  return error.message;
}

}  // namespace pos
