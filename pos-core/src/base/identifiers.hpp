#pragma once

// Checks of the ids and names that arrive from outside (document ids, codes,
// registered names), and the two parts of the stored server credential.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"

namespace pos {

// A document, event, terminal or payment id from outside: trimmed, 1 to 64
// ASCII letters, digits or '-'. Anything else fails with "Invalid {label}".
Result<std::string> clean_identifier(std::string_view text, std::string_view label);

// The same check on a text taken exactly as sent, never trimmed: for ids that
// are keys on every till, and ids a peer already cleaned.
Result<void> check_identifier(std::string_view text, std::string_view label);

// Every character an ASCII letter, digit, '-' or '_'; the empty text passes
// (callers check the length themselves).
bool is_code_text(std::string_view text);

// The name of an application that extends invoices: 1 to 140 bytes of
// lower-case ASCII letters, digits and '_', not trimmed.
bool is_lower_key(std::string_view text);

// A module, operation or registered name: 1 to 64 lower-case ASCII letters,
// digits and '_'.
bool is_snake_name(std::string_view text);

// The server credential as kept in the credential store, "{key}:{secret}".
struct ApiCredential {
  std::string key;
  std::string secret;
};

// Splits at the first ':'; nothing when there is none or it stands first or
// last. Further colons belong to the secret.
std::optional<ApiCredential> split_api_token(std::string_view stored);

}  // namespace pos
