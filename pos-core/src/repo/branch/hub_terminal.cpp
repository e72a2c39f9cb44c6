#include "pos-core/src/repo/branch/hub_terminal.hpp"

#include <tuple>

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<std::optional<std::string>> hub_terminal_name(Connection& connection, std::string_view device_id) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    const auto row = connection.query_row<std::string>(
        "SELECT name FROM hub_terminal WHERE device_id = ?1 COLLATE NOCASE ORDER BY revoked, paired_at DESC LIMIT 1",
        device_id);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

}  // namespace pos
