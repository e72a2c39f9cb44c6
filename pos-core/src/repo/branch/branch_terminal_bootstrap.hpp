#pragma once

// The outlet profile a branch hub last fetched for each of its terminals
// (`branch_terminal_bootstrap`). Runs on the caller's connection and opens no
// transaction: the row is one statement.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Inserts the terminal's profile as compact JSON, or replaces the text and its
// time. Every payment terminal's security token is left out of the copy.
Result<void> store_terminal_bootstrap(Connection& connection, std::string_view device_id, const JsonValue& bootstrap,
                                      Instant now);

struct TerminalBootstrap {
  JsonValue bootstrap{};
  std::string fetched_at{};  // as stored

  bool operator==(const TerminalBootstrap&) const = default;
};

// None for a device never fetched for (its id compared exactly); a stored
// text that is no JSON is "serialization error: {}".
Result<std::optional<TerminalBootstrap>> load_terminal_bootstrap(Connection& connection, std::string_view device_id);

}  // namespace pos
