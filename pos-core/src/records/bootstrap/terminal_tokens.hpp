#pragma once

// The security tokens in an outlet profile's payment terminal configs: taken
// out of the profile as it arrives, marked by "security_token_stored" once the
// credential store holds them, and stripped from every copy written to a
// database.

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace pos {

using TerminalNames = std::set<std::string, std::less<>>;

// A Pine Labs cloud terminal of the profile with the token it came with.
struct TerminalToken {
  std::string name;                  // trimmed
  std::optional<std::string> token;  // as sent, never blank
  bool operator==(const TerminalToken&) const = default;
};

// Removes "security_token" and "security_token_stored" from the config of
// every terminal, parsed records and the profile's object elements alike, and
// gives one pair per named Pine Labs cloud element, in order. Positional
// elements are left as they are.
std::vector<TerminalToken> take_terminal_tokens(std::span<BootstrapPaymentTerminal> terminals, JsonValue& profile);

// Sets "security_token_stored" to true in the object configs of the terminals
// named in `stored`, records and elements alike.
void mark_terminal_tokens_stored(std::span<BootstrapPaymentTerminal> terminals, JsonValue& profile,
                                 const TerminalNames& stored);

// A terminal element whose config was marked as stored, with the mark taken
// off; `config` points into the profile walked.
struct MarkedTerminal {
  std::string name;  // trimmed, never empty
  JsonValue* config;
};

// Removes "security_token_stored" from every object config and gives the
// named elements whose last config was marked, in order.
std::vector<MarkedTerminal> take_stored_marks(JsonValue& profile);

// The profile with "security_token" removed from every terminal's config, in
// object and positional form, as any copy is written to a database. The flag
// stays.
JsonValue without_security_tokens(JsonValue profile);

}  // namespace pos
