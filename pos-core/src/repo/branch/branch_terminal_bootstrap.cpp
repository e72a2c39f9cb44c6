/*
 * Keeps one fetched profile per terminal as JSON text and reads it back. Storing removes the
 * security tokens before the text is written, so a loaded profile does not contain them and is not
 * identical to the one fetched.
 */
#include "pos-core/src/repo/branch/branch_terminal_bootstrap.hpp"

#include <tuple>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/bootstrap/terminal_tokens.hpp"

namespace pos {

Result<void> store_terminal_bootstrap(Connection& connection, std::string_view device_id, const JsonValue& bootstrap,
                                      Instant now) {
  // The tokens are taken out before serialising, so they do not reach the database text.
  const std::string text = write_json(without_security_tokens(bootstrap));
  return sqlite_guarded([&] {
    // One upsert replaces text and time together, so fetched_at always belongs to the stored
    // profile.
    connection.execute(
        "INSERT INTO branch_terminal_bootstrap (device_id, bootstrap_json, fetched_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (device_id) DO UPDATE SET bootstrap_json = excluded.bootstrap_json, "
        "fetched_at = excluded.fetched_at",
        device_id, text, format_utc_millis(now));
  });
}

Result<std::optional<TerminalBootstrap>> load_terminal_bootstrap(Connection& connection, std::string_view device_id) {
  TRY_ASSIGN(auto row, sqlite_guarded([&] {
               return connection.query_row<std::string, std::string>(
                   "SELECT bootstrap_json, fetched_at FROM branch_terminal_bootstrap WHERE device_id = ?1", device_id);
             }));
  // An unknown device is a success without a value; only a failed query or unreadable text is an
  // error.
  if (!row) return std::nullopt;
  auto& [text, fetched_at] = *row;
  auto parsed = parse_json(text);
  if (!parsed) {
    return std::unexpected(CoreError::database(fmt::format("serialization error: {}", parsed.error().text())));
  }
  return TerminalBootstrap{.bootstrap = std::move(*parsed), .fetched_at = std::move(fetched_at)};
}

}  // namespace pos
