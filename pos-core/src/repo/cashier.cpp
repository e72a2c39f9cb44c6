#include "pos-core/src/repo/cashier.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/pin_hash.hpp"
#include "pos-core/src/repo/session_cashier.hpp"

namespace pos {

namespace {

constexpr std::string_view kColumns = "user, full_name, enabled, pin_hash, roles_json";

std::vector<std::string> read_roles(std::string_view roles_json) {
  auto roles = read_json_text(roles_json, [](const JsonValue& value) { return read_list(value, read_string); });
  return roles ? std::move(*roles) : std::vector<std::string>{};
}

Cashier read_cashier(const Row& row) {
  return {row.get<std::string>(0), row.get<std::string>(1), row.get<bool>(2), row.get<std::optional<std::string>>(3),
          read_roles(row.get<std::string>(4))};
}

}  // namespace

Result<std::optional<Cashier>> cashier_by_user(Connection& connection, std::string_view user) {
  return sqlite_guarded([&]() -> Result<std::optional<Cashier>> {
    static const std::string sql = fmt::format("SELECT {} FROM cashier WHERE user = ?1", kColumns);
    auto statement = connection.prepare(sql);
    statement.bind(user);
    if (!statement.step()) return std::nullopt;
    return read_cashier(statement.row());
  });
}

Result<std::vector<Cashier>> enabled_cashiers(Connection& connection) {
  return sqlite_guarded([&]() -> Result<std::vector<Cashier>> {
    static const std::string sql =
        fmt::format("SELECT {} FROM cashier WHERE enabled = 1 ORDER BY full_name COLLATE NOCASE, user", kColumns);
    auto statement = connection.prepare(sql);
    std::vector<Cashier> cashiers;
    while (statement.step()) cashiers.push_back(read_cashier(statement.row()));
    return cashiers;
  });
}

Result<void> clear_cashiers(Connection& connection) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("DELETE FROM cashier");
    return {};
  });
}

Result<std::optional<std::string>> enabled_cashier_pin_job(Database& database, std::string_view user) {
  return database.run([&](Connection& connection) -> Result<std::optional<std::string>> {
    TRY_ASSIGN(auto cashier, cashier_by_user(connection, user));
    if (!cashier || !cashier->enabled) return std::nullopt;
    return std::move(cashier->pin_hash);
  });
}

Result<CashierPinState> cashier_pin_state_job(Database& database, std::optional<std::string_view> user) {
  return database.run([&](Connection& connection) -> Result<CashierPinState> {
    CashierPinState state;
    TRY_ASSIGN(state.pins_in_force, any_cashier_has_pin(connection));
    if (user) {
      TRY_ASSIGN(auto cashier, cashier_by_user(connection, *user));
      state.user_has_pin = cashier && cashier->enabled && pin_hash_is_usable(cashier->pin_hash);
    }
    return state;
  });
}

}  // namespace pos
