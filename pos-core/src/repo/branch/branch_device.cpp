#include "pos-core/src/repo/branch/branch_device.hpp"

#include <string>
#include <tuple>

#include "pos-core/src/db/guard.hpp"

namespace pos {

Result<void> keep_branch_devices(Connection& connection, std::span<const BranchDevice> devices, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    const std::string at = format_utc_millis(now);
    Transaction transaction(connection, TransactionKind::immediate);
    connection.execute("DELETE FROM branch_device");
    for (const auto& device : devices) {
      connection.execute(
          "INSERT INTO branch_device (device_id, name, is_master, updated_at) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT (device_id) DO UPDATE SET name = excluded.name, is_master = excluded.is_master, "
          "updated_at = excluded.updated_at",
          device.device_id, device.name, device.is_master, at);
    }
    transaction.commit();
    return {};
  });
}

Result<std::optional<std::string>> branch_device_name(Connection& connection, std::string_view device_id) {
  return sqlite_guarded([&]() -> std::optional<std::string> {
    const auto row = connection.query_row<std::string>(
        "SELECT name FROM branch_device WHERE device_id = ?1 COLLATE NOCASE", device_id);
    if (!row) return std::nullopt;
    return std::get<0>(*row);
  });
}

}  // namespace pos
