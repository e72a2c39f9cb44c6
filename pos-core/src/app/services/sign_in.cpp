/*
 * Checks credentials before they are used and turns ErpError into the CoreError a user sees. The
 * functions share no state. core_error_from_erp is the general mapping, which login_error_message
 * falls back on after its one special case.
 */
#include "pos-core/src/app/services/sign_in.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/text.hpp"

namespace pos {

Result<std::string> check_password_field(std::string_view password) {
  if (password.empty()) return std::unexpected(CoreError::validation("Password is required"));
  if (password.size() > 512) return std::unexpected(CoreError::validation("Password is too long"));
  return std::string(password);
}

Result<std::string> check_required_text(std::string_view text, std::string_view label) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::unexpected(CoreError::validation(fmt::format("{} is required", label)));
  bool valid = trimmed.size() <= 256;
  for (const char c : trimmed) {
    // 33 to 126 is printable ASCII without the space. Spaces at the ends were trimmed, but one
    // inside (32) is refused, as is a UTF-8 byte such as 195.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126 || c == ':') valid = false;
  }
  if (!valid) return std::unexpected(CoreError::validation(fmt::format("{} contains invalid characters", label)));
  return std::string(trimmed);
}

CoreError login_error_message(const ErpError& error) {
  // An auth error with another status, such as 403, keeps its own text, since the password need
  // not be what was wrong.
  if (error.kind == ErpErrorKind::auth && error.status == 401) return CoreError::auth("Invalid username or password");
  return core_error_from_erp(error);
}

CoreError core_error_from_erp(const ErpError& error) {
  switch (error.kind) {
    case ErpErrorKind::offline:
    case ErpErrorKind::timeout: return CoreError::offline(erp_error_text(error));
    case ErpErrorKind::auth: return CoreError::auth(erp_error_text(error));
    case ErpErrorKind::frappe:
      if (error.exception_type == "ValidationError") return CoreError::validation(error.message);
      return CoreError::server(erp_error_text(error));
    case ErpErrorKind::not_found: return CoreError::not_found(error.message);
    case ErpErrorKind::rate_limited:
    case ErpErrorKind::server:
    case ErpErrorKind::decode:
    // Listed by name instead of under a default, so a compiler that checks switches can point out
    // a newly added kind.
    case ErpErrorKind::rekey_required: break;
  }
  return CoreError::server(erp_error_text(error));
}

}  // namespace pos
