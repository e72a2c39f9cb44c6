#pragma once

// The outlet's cached master data as the restaurant reads it: pulled master
// records, the item group tree and the enabled cashiers; and the store of one
// master record. Each call is one statement or a read on the caller's
// connection; callers group writes in their own transaction.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// One group of the item group tree, in nested-set numbering.
struct ItemGroup {
  std::string name;
  std::optional<std::string> parent_item_group;
  std::int64_t lft = 0;
  std::int64_t rgt = 0;
  std::optional<std::string> name_ar;  // none when blank

  bool operator==(const ItemGroup&) const = default;
};

// The cached records of one entity of `rest_master`, by sort order, then name.
Result<std::vector<pos::JsonValue>> load_master_records(pos::Connection& db, std::string_view entity);

// The cached record of that entity and name, or none.
Result<std::optional<pos::JsonValue>> read_master_record(pos::Connection& db, std::string_view entity,
                                                         std::string_view name);

// The cached records of that entity named in `names`, by name.
Result<std::vector<pos::JsonValue>> read_master_records(pos::Connection& db, std::string_view entity,
                                                        const std::set<std::string>& names);

// The "item_translation" records whose "item_code", trimmed, is one of
// `codes`, by sort order, then name.
Result<std::vector<pos::JsonValue>> load_item_translations(pos::Connection& db, const std::set<std::string>& codes);

// Inserts the record, or replaces the one of the same entity and name, under
// its trimmed "name" (internal "{entity} record without name" without one),
// with its sort order, disabled flag ("restaurant_table" and
// "delivery_driver": not "active") and "modified" text, stamped `time`.
Result<void> upsert_master_record(pos::Connection& db, std::string_view entity, const pos::JsonValue& record,
                                  pos::Instant time);

// Deletes the cached record of that entity and name.
Result<void> delete_master_record(pos::Connection& db, std::string_view entity, std::string_view name);

// Deletes every cached record of the entity.
Result<void> delete_master_entity(pos::Connection& db, std::string_view entity);

// The item's "item_modifier" record: the one named by the item code, else the
// first (by sort order, then name) whose "item_code" is the item code.
Result<std::optional<pos::JsonValue>> find_item_modifier_record(pos::Connection& db, std::string_view item_code);

// The core's item groups by lft, then name.
Result<std::vector<ItemGroup>> load_item_group_tree(pos::Connection& db);

// Each enabled cashier's user with the names of its roles.
Result<std::map<std::string, std::vector<std::string>>> cashier_names(pos::Connection& db);

// The names of the roles of the enabled cashier of that user; none without one.
Result<std::vector<std::string>> enabled_cashier_roles(pos::Connection& db, std::string_view user);

// Steps the running query to its next row whose first column is not NULL and
// gives that column as text; none when the rows are exhausted.
Result<std::optional<std::string>> rows_first_text(pos::Statement& rows);

// A string value trimmed, when anything is left; none for anything else.
std::optional<std::string> json_text(const pos::JsonValue* value);

// Item code -> picture version of the cached "item_image" records that name
// an item, a version and a file or a thumbnail; the last stored record of an
// item code wins.
Result<std::map<std::string, std::string>> item_image_versions(pos::Connection& db);

// The `rest_meta` key of the site directory kept for the site finder; a
// reset keeps it.
inline constexpr std::string_view kServerDirectoryKey = "server_directory";

// The value kept under `key` in `rest_meta`; none when unset or NULL.
Result<std::optional<std::string>> rest_meta_get(pos::Connection& db, std::string_view key);

// Keeps `value` under `key` in `rest_meta`, replacing an earlier value.
Result<void> rest_meta_set(pos::Connection& db, std::string_view key, std::string_view value);

// Keeps `key` in `rest_meta` without a value (NULL).
Result<void> rest_meta_clear(pos::Connection& db, std::string_view key);

// Inside the caller's transaction: every `rest_master` row and every
// `rest_meta` row but the site directory and the outlet environment's
// version (renewed by the deletes, so no cached environment outlives them).
Result<void> clear_restaurant_setup(pos::Connection& db);

}  // namespace restaurant
