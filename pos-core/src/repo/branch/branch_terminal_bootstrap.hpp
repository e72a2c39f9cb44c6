#pragma once

// The outlet profile a branch hub last fetched for each of its terminals
// (`branch_terminal_bootstrap`). Runs on the caller's connection and opens no
// transaction: the row is one statement.

#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// Inserts the terminal's profile text, or replaces the text and its time.
Result<void> keep_terminal_bootstrap(Connection& connection, std::string_view device_id,
                                     std::string_view bootstrap_json, Instant fetched_at);

}  // namespace pos
