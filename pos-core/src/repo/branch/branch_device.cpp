/*
 * Swaps the stored device list for a newly given one and looks up a single device's name in it.
 * The replacement trims, filters and normalises each entry as it writes, between one delete and
 * one commit, and an empty list leaves the table empty. Ids are stored in lower case and looked up
 * with NOCASE, so a caller may pass an id in either ASCII case.
 */
#include "pos-core/src/repo/branch/branch_device.hpp"

#include <string>
#include <tuple>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

constexpr std::size_t kMaxDeviceIdBytes = 64;
constexpr std::size_t kMaxNameChars = 140;

// The first `count` characters; a byte that starts none counts as one.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  // i is a byte offset moved past one whole character per pass, so the cut does not split a
  // multi-byte sequence: "aéb" with count 2 stops at i = 3 and gives "aé".
  for (std::size_t n = 0; n < count && i < text.size(); ++n) next_code_point_or_replacement(text, i);
  return std::string(text.substr(0, i));
}

}  // namespace

Result<void> replace_branch_devices(Connection& connection, std::span<const BranchDevice> devices, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    const std::string at = format_utc_millis(now);
    Transaction transaction(connection, TransactionKind::immediate);
    // An insert that fails below skips the commit, so this delete is not committed on its own.
    connection.execute("DELETE FROM branch_device");
    for (const auto& device : devices) {
      const std::string_view id = trim(device.device_id);
      const std::string_view name = trim(device.name);
      // An entry no till could be named by is left out, never the whole list.
      if (id.empty() || id.size() > kMaxDeviceIdBytes || name.empty()) continue;
      // "TILL-1" and "till-1" lower to the same key; the upsert lets the second overwrite the
      // first instead of failing the list.
      connection.execute(
          "INSERT INTO branch_device (device_id, name, is_master, updated_at) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT (device_id) DO UPDATE SET name = excluded.name, is_master = excluded.is_master, "
          "updated_at = excluded.updated_at",
          ascii_lower(id), first_chars(name, kMaxNameChars), device.is_master, at);
    }
    transaction.commit();
    return {};
  });
}

Result<std::optional<std::string>> branch_device_name(Connection& connection, std::string_view device_id) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    // The given id is not trimmed here, while stored ids are, so pass it without surrounding
    // spaces.
    const auto row = connection.query_row<std::string>(
        "SELECT name FROM branch_device WHERE device_id = ?1 COLLATE NOCASE", device_id);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

}  // namespace pos
