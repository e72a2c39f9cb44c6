#pragma once

// The checks of what a person types to sign in or reconnect, and how the back
// office's failures reach the user as core errors.

#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/erp/error.hpp"

namespace pos {

// A password as typed: 1 to 512 bytes, spaces and all.
Result<std::string> check_password_field(std::string_view password);

// An API key or secret: trimmed, at most 256 bytes of printable ASCII other
// than ':', which would split the stored credential.
Result<std::string> check_required_text(std::string_view text, std::string_view label);

// A refused sign-in: 401 is a wrong name or password; anything else as
// core_error_from_erp.
CoreError login_error_message(const ErpError& error);

// The back office's failure as the user sees it; a server's own validation
// message reaches the user alone.
CoreError core_error_from_erp(const ErpError& error);

}  // namespace pos
