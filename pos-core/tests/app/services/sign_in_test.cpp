/*
 * Checks the pure functions behind signing in: the mapping of server errors to the errors shown to
 * the user, and the rules for typed passwords and keys. No app, server or database is involved;
 * each table row is one input with the whole expected result.
 */
#include "pos-core/src/app/services/sign_in.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

struct Conversion {
  std::string name;
  ErpError erp;
  CoreError core;
};

// The result follows the kind of ErpError and not the HTTP status: a 403 given as auth stays an
// auth error, while a 403 carrying PermissionError becomes a server error. The exception type must
// read exactly "ValidationError" to count as validation. The 30 given to rate_limited does not
// appear in the text.
TEST(CoreErrorFromErp, EachKindReachesTheUserAsTheTableSays) {
  const std::vector<Conversion> cases = {
      {"unreachable", ErpError::offline("could not connect"),
       CoreError::offline("server unreachable: could not connect")},
      {"timed out", ErpError::timeout(), CoreError::offline("request to server timed out")},
      {"not authorised", ErpError::auth(403, "Forbidden"), CoreError::auth("not authorised (403): Forbidden")},
      {"a validation exception", ErpError::frappe("Item is disabled", "ValidationError", 417),
       CoreError::validation("Item is disabled")},
      {"a permission exception", ErpError::frappe("Not permitted", "PermissionError", 403),
       CoreError::server("Not permitted")},
      {"a validation type in another case", ErpError::frappe("Odd", "validationerror", 417), CoreError::server("Odd")},
      {"an exception of no type", ErpError::frappe("Broke", std::nullopt, 500), CoreError::server("Broke")},
      {"not found", ErpError::not_found("Invoice X not found on server"),
       CoreError::not_found("Invoice X not found on server")},
      {"rate limited", ErpError::rate_limited(30), CoreError::server("server is rate limiting requests")},
      {"server error", ErpError::server(502, "Bad Gateway"), CoreError::server("server error (502): Bad Gateway")},
      {"unexpected response", ErpError::decode("missing field `user`"),
       CoreError::server("unexpected server response: missing field `user`")},
      {"key exchange", ErpError::rekey_required(),
       CoreError::server("this device must exchange its key for a device key")},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(core_error_from_erp(each.erp), each.core) << each.name;
  }
}

// Only the 401 gets the fixed wording; the 403 and the timeout come out with the same text as in
// the table above.
TEST(LoginErrorMessage, OnlyA401IsAWrongNameOrPassword) {
  EXPECT_EQ(login_error_message(ErpError::auth(401, "Unauthorized")), CoreError::auth("Invalid username or password"));
  EXPECT_EQ(login_error_message(ErpError::auth(403, "Forbidden")), CoreError::auth("not authorised (403): Forbidden"));
  EXPECT_EQ(login_error_message(ErpError::timeout()), CoreError::offline("request to server timed out"));
}

struct PasswordCase {
  std::string name;
  std::string typed;
  std::optional<std::string> refusal;
};

// The limit counts UTF-8 bytes, not letters: 510 letters and a two-byte one make 512 and pass,
// while 511 and the same letter make 513 and fail, although that is only 512 letters. Spaces are
// kept because they may be part of the password.
TEST(CheckPasswordField, TakesOneTo512BytesUntrimmed) {
  const std::vector<PasswordCase> cases = {
      {"empty", "", "Password is required"},
      {"one space", " ", std::nullopt},
      {"spaces around", "  pass word  ", std::nullopt},
      {"512 bytes", std::string(512, 'p'), std::nullopt},
      {"513 bytes", std::string(513, 'p'), "Password is too long"},
      {"512 bytes ending in a two-byte letter", std::string(510, 'p') + "\u00e9", std::nullopt},
      {"513 bytes ending in a two-byte letter", std::string(511, 'p') + "\u00e9", "Password is too long"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const auto checked = check_password_field(each.typed);
    if (each.refusal) {
      // std::unexpect builds the Result in its error state, so value and error are compared in one
      // step.
      EXPECT_EQ(checked, Result<std::string>(std::unexpect, CoreError::validation(*each.refusal)));
    } else {
      EXPECT_EQ(checked, each.typed);
    }
  }
}

struct RequiredCase {
  std::string name;
  std::string text;
  Result<std::string> checked;
};

// Trimming comes first, so outer blanks are harmless, a blank text counts as missing and an inner
// space or tab is invalid. The non-breaking space is trimmed too, although it is two bytes in
// UTF-8. 256 bytes pass and 257 get the same message as a bad character. The field's name, here
// "API key", is put at the start of the message.
TEST(CheckRequiredText, TrimsAndRefusesWhatCannotBeStoredOrSent) {
  const auto invalid = Result<std::string>(std::unexpect, CoreError::validation("API key contains invalid characters"));
  const std::vector<RequiredCase> cases = {
      {"spaces around", "  k3y-1a2b  ", "k3y-1a2b"},
      {"a non-breaking space around", "\u00a0k3y\u00a0", "k3y"},
      {"every printable byte but the colon", "!~{}[]\"'\\/@#$%^&*()_+=-`|<>,.?;", "!~{}[]\"'\\/@#$%^&*()_+=-`|<>,.?;"},
      {"256 bytes", std::string(256, 'k'), std::string(256, 'k')},
      {"257 bytes", std::string(257, 'k'), invalid},
      {"empty", "", Result<std::string>(std::unexpect, CoreError::validation("API key is required"))},
      {"blank", " \t ", Result<std::string>(std::unexpect, CoreError::validation("API key is required"))},
      {"a space inside", "k3y 1a2b", invalid},
      {"a tab inside", "k3y\t1a2b", invalid},
      {"a colon inside", "k3y:1a2b", invalid},
      {"a non-ASCII letter", "k\u00e9y", invalid},
      {"a control byte", "k3y\x01", invalid},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(check_required_text(each.text, "API key"), each.checked) << each.name;
  }
}

}  // namespace
}  // namespace pos
