/*
 * Reads the `cashier` table, empties it, and swaps a cashier's PIN hash. The readers of whole
 * cashiers share one column list and one row reader, so those two must change together. Role lists
 * are stored as JSON text and decoded on each read, and the PIN state is worked out from the same
 * rows.
 */
#include "pos-core/src/repo/cashier.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/session_cashier.hpp"

namespace pos {

namespace {

// The order matters: `read_cashier` takes these columns by position, 0 to 4.
constexpr std::string_view kColumns = "user, full_name, enabled, pin_hash, roles_json";

// Text that cannot be read as a list of strings gives no roles instead of an error, so a damaged
// row grants nothing and the cashier still loads.
std::vector<std::string> read_roles(std::string_view roles_json) {
  auto roles = read_json_text(roles_json, [](const JsonValue& value) { return read_list(value, read_string); });
  return roles ? std::move(*roles) : std::vector<std::string>{};
}

// The texts as a JSON array: a list of any length bound as one parameter and
// read back by `json_each`, so one statement serves every length.
std::string json_text_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (const std::string& text : texts) {
    // The size is 1 while only the bracket is there, so the first text gets no comma before it.
    if (out.size() > 1) out += ',';
    escape_json_string(text, out);
  }
  out += ']';
  return out;
}

Cashier read_cashier(const Row& row) {
  return {row.get<std::string>(0), row.get<std::string>(1), row.get<bool>(2), row.get<std::optional<std::string>>(3),
          read_roles(row.get<std::string>(4))};
}

// The one cashier row of `user` that `sql` (the cashier columns, `user` as
// ?1) selects; none when no row matches.
Result<std::optional<Cashier>> one_cashier(Connection& connection, const std::string& sql, std::string_view user) {
  return sqlite_guarded([&]() -> Result<std::optional<Cashier>> {
    auto statement = connection.prepare(sql);
    statement.bind(user);
    if (!statement.step()) return std::nullopt;
    // The row is read into a `Cashier` while the statement is still alive.
    return read_cashier(statement.row());
  });
}

}  // namespace

// True when the two lists share at least one role, compared exactly and with case. If either list
// is empty the answer is false, so an empty `allowed` admits nobody.
bool holds_any_role(std::span<const std::string> held, std::span<const std::string> allowed) {
  return std::ranges::any_of(
      held, [&](const std::string& role) { return std::ranges::find(allowed, role) != allowed.end(); });
}

Result<std::optional<Cashier>> cashier_by_user(Connection& connection, std::string_view user) {
  static const std::string sql = fmt::format("SELECT {} FROM cashier WHERE user = ?1", kColumns);
  return one_cashier(connection, sql, user);
}

// Users without a row are left out of the map, so a caller must expect fewer names than it asked
// for. Repeated users in the list give one entry.
Result<std::map<std::string, std::string, std::less<>>> cashier_full_names(Connection& connection,
                                                                           std::span<const std::string> users) {
  std::map<std::string, std::string, std::less<>> names;
  if (users.empty()) return names;
  const std::string asked = json_text_list(users);
  return sqlite_guarded([&] {
    for (auto& [user, full_name] : connection.query<std::string, std::string>(
             "SELECT user, full_name FROM cashier WHERE user IN (SELECT value FROM json_each(?1))", asked)) {
      names.emplace(std::move(user), std::move(full_name));
    }
    // `names` is captured by reference, so without the move the whole map would be copied into the
    // result.
    return std::move(names);
  });
}

Result<std::vector<Cashier>> enabled_cashiers(Connection& connection) {
  return sqlite_guarded([&]() -> Result<std::vector<Cashier>> {
    // Names that differ only in ASCII case sort as equal, and `user` then settles their order so
    // the list stays the same between calls.
    static const std::string sql =
        fmt::format("SELECT {} FROM cashier WHERE enabled = 1 ORDER BY full_name COLLATE NOCASE, user", kColumns);
    auto statement = connection.prepare(sql);
    std::vector<Cashier> cashiers;
    while (statement.step()) cashiers.push_back(read_cashier(statement.row()));
    return cashiers;
  });
}

Result<std::optional<Cashier>> enabled_cashier_by_user(Connection& connection, std::string_view user) {
  static const std::string sql = fmt::format("SELECT {} FROM cashier WHERE user = ?1 AND enabled = 1", kColumns);
  return one_cashier(connection, sql, user);
}

Result<void> clear_cashiers(Connection& connection) {
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute("DELETE FROM cashier");
    return {};
  });
}

// Swaps the hash only if the row still holds `read_hash`, the one the caller read before. If the
// hash has changed since then, or the user is unknown, no row matches and the result is false. A
// row whose hash is NULL never matches, because `=` is not true for NULL in SQL.
Result<bool> replace_cashier_pin_hash(Connection& connection, std::string_view user, std::string_view read_hash,
                                      std::string_view new_hash, std::optional<std::string_view> pin_source) {
  return sqlite_guarded([&]() -> Result<bool> {
    // Without a `pin_source` the bound value is NULL and `coalesce` keeps the stored source.
    return connection.execute(
               "UPDATE cashier SET pin_hash = ?3, pin_source = coalesce(?4, pin_source) "
               "WHERE user = ?1 AND pin_hash = ?2",
               user, read_hash, new_hash, pin_source) > 0;
  });
}

Result<CashierPinState> cashier_pin_state(Connection& connection, std::optional<std::string_view> user) {
  CashierPinState state;
  TRY_ASSIGN(state.pins_in_force, any_cashier_has_pin(connection));
  if (user) {
    TRY_ASSIGN(auto cashier, cashier_by_user(connection, *user));
    // An unknown user, a disabled one and one whose hash is not usable all count as having no PIN.
    // The order of the tests keeps the empty optional from being read.
    state.user_has_pin = cashier && cashier->enabled && pin_hash_is_usable(cashier->pin_hash);
  }
  return state;
}

}  // namespace pos
