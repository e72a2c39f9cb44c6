/*
 * Tables the error kinds with the short name and the message each one gives, building every error
 * through its factory function.
 */
#include "pos-core/src/erp/error.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace pos {
namespace {

TEST(ErpErrorText, EachKindHasItsText) {
  // The text is not always the stored message: auth and server add the status, as in "server error
  // (502): Bad Gateway", while frappe shows its message alone. The 30 given to rate_limited does
  // not appear in its text.
  const struct {
    ErpError error;
    std::string_view name;
    std::string_view text;
  } cases[] = {
      {ErpError::offline("Couldn't connect to server"), "offline", "server unreachable: Couldn't connect to server"},
      {ErpError::timeout(), "timeout", "request to server timed out"},
      {ErpError::auth(401, "Unauthorized"), "auth", "not authorised (401): Unauthorized"},
      {ErpError::rate_limited(30), "rate_limited", "server is rate limiting requests"},
      {ErpError::server(502, "Bad Gateway"), "server", "server error (502): Bad Gateway"},
      {ErpError::frappe("Stock is short", "ValidationError", 417), "frappe", "Stock is short"},
      {ErpError::not_found("Not Found"), "not_found", "Not Found"},
      {ErpError::decode("response is not JSON"), "decode", "unexpected server response: response is not JSON"},
      {ErpError::rekey_required(), "rekey_required", "this device must exchange its key for a device key"},
  };
  // The name is printed on a text mismatch to tell which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(erp_error_kind_name(c.error.kind), c.name);
    EXPECT_EQ(erp_error_text(c.error), c.text) << c.name;
  }
}

}  // namespace
}  // namespace pos
