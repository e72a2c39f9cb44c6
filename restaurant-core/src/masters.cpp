/*
 * Keeps setup records as JSON text in rest_master, one row per entity and name, and reads them
 * back as parsed values. The upsert copies a few members of the record into columns of their own,
 * which lets the list queries sort in SQL without opening the JSON. Statements run inside
 * store_guarded and parsing happens after it, so a database failure and an unreadable record reach
 * the caller as separate errors in the same Result. Item groups, cashiers and the key/value rows
 * of rest_meta are read from their own sources, not from rest_master.
 */
#include "restaurant-core/src/masters.hpp"

#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// One text that does not parse fails the whole call; no partial list is returned.
Result<std::vector<pos::JsonValue>> parsed_records(const std::vector<std::tuple<std::string>>& rows) {
  std::vector<pos::JsonValue> records;
  records.reserve(rows.size());
  for (const auto& [text] : rows) {
    auto record = pos::parse_json(text);
    if (!record) return std::unexpected(serialization_error(record.error().text()));
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

// Disabled records are included, since the query does not look at the disabled column.
Result<std::vector<pos::JsonValue>> load_master_records(pos::Connection& db, std::string_view entity) {
  TRY_ASSIGN(auto rows, store_guarded([&] {
               return db.query<std::string>(
                   "SELECT record_json FROM rest_master WHERE entity = ?1 ORDER BY sort_order, name", entity);
             }));
  return parsed_records(rows);
}

Result<std::vector<pos::JsonValue>> read_master_records(pos::Connection& db, std::string_view entity,
                                                        const std::set<std::string>& names) {
  // An empty set is answered without touching the database. Otherwise the names travel as one JSON
  // array parameter, so the statement stays the same for any number of them. Names without a row
  // are simply absent from the result.
  if (names.empty()) return std::vector<pos::JsonValue>{};
  pos::JsonValue asked = pos::JsonValue::array();
  for (const std::string& name : names) asked.push_back(pos::JsonValue(name));
  TRY_ASSIGN(auto rows, store_guarded([&] {
               return db.query<std::string>(
                   "SELECT record_json FROM rest_master WHERE entity = ?1 AND name IN (SELECT value FROM "
                   "json_each(?2)) ORDER BY name",
                   entity, pos::write_json(asked));
             }));
  return parsed_records(rows);
}

Result<std::vector<pos::JsonValue>> load_item_translations(pos::Connection& db, const std::set<std::string>& codes) {
  pos::JsonValue asked = pos::JsonValue::array();
  for (const std::string& code : codes) {
    // instr finds an empty text inside any text, so an empty code would make the query return
    // every record that has an item_code.
    if (!code.empty()) asked.push_back(pos::JsonValue(code));
  }
  if (asked.items().empty()) return std::vector<pos::JsonValue>{};
  // The statement finds every record whose code holds an asked one; the
  // trimmed code decides.
  TRY_ASSIGN(auto rows, store_guarded([&] {
               return db.query<std::string>(
                   "SELECT record_json FROM rest_master WHERE entity = 'item_translation' AND EXISTS (SELECT 1 FROM "
                   "json_each(?1) AS asked WHERE instr(json_extract(record_json, '$.item_code'), asked.value) > 0) "
                   "ORDER BY sort_order, name",
                   pos::write_json(asked));
             }));
  std::vector<pos::JsonValue> records;
  for (const auto& [text] : rows) {
    auto record = pos::parse_json(text);
    if (!record) return std::unexpected(serialization_error(record.error().text()));
    // Asking for "A1" also fetches "A10" and " A1 ". json_text trims the latter to "A1", which is
    // kept, while "A10" is not in the set and is dropped. The asked codes are not trimmed, so
    // callers must pass them without outer spaces.
    const auto code = record->is_object() ? json_text(record->find("item_code")) : std::nullopt;
    if (code && codes.contains(*code)) records.push_back(std::move(*record));
  }
  return records;
}

// None means there is no such row; a row whose text does not parse is an error. The name is
// compared as given, while the upsert stores names trimmed.
Result<std::optional<pos::JsonValue>> read_master_record(pos::Connection& db, std::string_view entity,
                                                         std::string_view name) {
  TRY_ASSIGN(auto row, store_guarded([&] {
               return db.query_row<std::string>("SELECT record_json FROM rest_master WHERE entity = ?1 AND name = ?2",
                                                entity, name);
             }));
  if (!row) return std::nullopt;
  auto record = pos::parse_json(std::get<0>(*row));
  if (!record) return std::unexpected(serialization_error(record.error().text()));
  return std::move(*record);
}

Result<void> upsert_master_record(pos::Connection& db, std::string_view entity, const pos::JsonValue& record,
                                  pos::Instant time) {
  const pos::JsonValue* name = record.find("name");
  // The name is half of the row's key, so a record without a usable one is refused before anything
  // is written.
  if (name == nullptr || !name->is_string() || pos::is_blank(name->as_string())) {
    return std::unexpected(RestaurantError(ErrorCode::internal, fmt::format("{} record without name", entity)));
  }
  // A missing member reads as a default JsonValue, so the lenient readers below need no separate
  // case for absence.
  const auto member = [&](std::string_view key) {
    const pos::JsonValue* value = record.find(key);
    return value == nullptr ? pos::JsonValue() : *value;
  };
  const std::int64_t sort_order = pos::lenient_integer(member("sort_order")).value_or(0);
  // The flag is compared with false rather than negated: an absent flag is not equal to false, so
  // the record stays enabled.
  bool disabled = false;
  if (entity == "restaurant_table" || entity == "delivery_driver") {
    // These say "active" instead; a record that does not say is active.
    disabled = pos::lenient_flag_or_none(member("active")) == false;
  } else {
    disabled = pos::lenient_integer_or_zero(member("disabled")) != 0;
  }
  const pos::JsonValue modified = member("modified");
  // A modified value that is not text is stored as NULL.
  const std::optional<std::string> modified_text =
      modified.is_string() ? std::optional<std::string>(modified.as_string()) : std::nullopt;
  // Only the name column is trimmed; record_json keeps the name as it came. Storing "T1" and later
  // " T1 " therefore updates one row, and every other column takes the new record's value.
  return store_guarded([&] {
    db.execute(
        "INSERT INTO rest_master (entity, name, record_json, sort_order, disabled, modified, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(entity, name) DO UPDATE SET record_json = "
        "excluded.record_json, sort_order = excluded.sort_order, disabled = excluded.disabled, modified = "
        "excluded.modified, updated_at = excluded.updated_at",
        entity, std::string(pos::trim(name->as_string())), pos::write_json(record), sort_order, disabled, modified_text,
        pos::format_utc_millis(time));
  });
}

Result<void> delete_master_record(pos::Connection& db, std::string_view entity, std::string_view name) {
  return store_guarded([&] { db.execute("DELETE FROM rest_master WHERE entity = ?1 AND name = ?2", entity, name); });
}

Result<void> delete_master_entity(pos::Connection& db, std::string_view entity) {
  return store_guarded([&] { db.execute("DELETE FROM rest_master WHERE entity = ?1", entity); });
}

// The lookup by record name comes first and wins without its item_code being checked. Only when it
// finds nothing are all modifiers loaded and scanned, and then the first match by sort_order and
// name is returned. The scan compares item_code exactly, without trimming.
Result<std::optional<pos::JsonValue>> find_item_modifier_record(pos::Connection& db, std::string_view item_code) {
  TRY_ASSIGN(auto named, read_master_record(db, "item_modifier", item_code));
  if (named) return named;
  TRY_ASSIGN(auto records, load_master_records(db, "item_modifier"));
  for (pos::JsonValue& record : records) {
    const pos::JsonValue* code = record.find("item_code");
    if (code != nullptr && code->is_string() && code->as_string() == item_code) return std::move(record);
  }
  return std::nullopt;
}

Result<std::vector<ItemGroup>> load_item_group_tree(pos::Connection& db) {
  return store_guarded([&] {
    auto rows =
        db.query<std::string, std::optional<std::string>, std::int64_t, std::int64_t, std::optional<std::string>>(
            "SELECT name, parent_item_group, lft, rgt, name_ar FROM item_group ORDER BY lft, name");
    std::vector<ItemGroup> groups;
    groups.reserve(rows.size());
    for (auto& [name, parent, lft, rgt, name_ar] : rows) {
      // A blank name_ar becomes none, so callers have one case for a missing name instead of two.
      if (name_ar && pos::is_blank(*name_ar)) name_ar.reset();
      groups.push_back({std::move(name), std::move(parent), lft, rgt, std::move(name_ar)});
    }
    return groups;
  });
}

Result<std::map<std::string, std::vector<std::string>>> cashier_names(pos::Connection& db) {
  auto cashiers = pos::enabled_cashiers(db);
  if (!cashiers) return std::unexpected(RestaurantError::from_core(cashiers.error()));
  std::map<std::string, std::vector<std::string>> names;
  // If a user came up twice, the later entry's roles would replace the earlier ones, not add to
  // them.
  for (pos::Cashier& cashier : *cashiers) names.insert_or_assign(std::move(cashier.user), std::move(cashier.roles));
  return names;
}

Result<std::vector<std::string>> enabled_cashier_roles(pos::Connection& db, std::string_view user) {
  TRY_ASSIGN(std::optional<pos::Cashier> cashier, from_core(pos::enabled_cashier_by_user(db, user)));
  // An empty list stands both for no enabled cashier and for a cashier without roles.
  if (!cashier) return std::vector<std::string>{};
  return std::move(cashier->roles);
}

// Steps past rows whose first column is NULL and stops at the first text, even an empty one. The
// statement belongs to the caller and is left where the search ended.
Result<std::optional<std::string>> rows_first_text(pos::Statement& rows) {
  return store_guarded([&]() -> std::optional<std::string> {
    while (rows.step()) {
      if (auto text = rows.row().get<std::optional<std::string>>(0)) return text;
    }
    return std::nullopt;
  });
}

// Accepts a null pointer so that the result of find can be passed straight in. " A1 " gives "A1";
// a blank text or a value of another type gives none.
std::optional<std::string> json_text(const pos::JsonValue* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view text = pos::trim(value->as_string());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

Result<std::map<std::string, std::string>> item_image_versions(pos::Connection& db) {
  TRY_ASSIGN(const auto records, load_master_records(db, "item_image"));
  // Records come in stored order, so the last record of an item code wins.
  std::map<std::string, std::string> versions;
  for (const pos::JsonValue& record : records) {
    if (!record.is_object()) continue;
    auto item_code = json_text(record.find("item_code"));
    auto version = json_text(record.find("version"));
    const bool has_picture = json_text(record.find("file")) || json_text(record.find("thumbnail"));
    // An incomplete record is skipped and does not erase an earlier one: version "3" followed by a
    // record of the same item with neither file nor thumbnail leaves "3".
    if (item_code && version && has_picture) versions.insert_or_assign(std::move(*item_code), std::move(*version));
  }
  return versions;
}

Result<std::optional<std::string>> rest_meta_get(pos::Connection& db, std::string_view key) {
  TRY_ASSIGN(auto row, store_guarded([&] {
               return db.query_row<std::optional<std::string>>("SELECT value FROM rest_meta WHERE key = ?1", key);
             }));
  // A missing key and a key stored with NULL both read as none.
  if (!row) return std::nullopt;
  return std::get<0>(std::move(*row));
}

Result<void> rest_meta_set(pos::Connection& db, std::string_view key, std::string_view value) {
  return store_guarded([&] {
    db.execute(
        "INSERT INTO rest_meta (key, value) VALUES (?1, ?2) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        key, value);
  });
}

// Keeps the row, or creates it, with a NULL value instead of deleting it; rest_meta_get then
// returns none.
Result<void> rest_meta_clear(pos::Connection& db, std::string_view key) {
  return store_guarded([&] {
    db.execute(
        "INSERT INTO rest_meta (key, value) VALUES (?1, NULL) "
        "ON CONFLICT (key) DO UPDATE SET value = NULL",
        key);
  });
}

Result<void> clear_restaurant_setup(pos::Connection& db) {
  return store_guarded([&] {
    db.execute("DELETE FROM rest_master");
    // The two keys named here survive the reset, and every other rest_meta row goes. Tables such
    // as item_group are not touched.
    db.execute("DELETE FROM rest_meta WHERE key NOT IN (?1, ?2)", kServerDirectoryKey, outbox::kOutletEnvVersionKey);
  });
}

}  // namespace restaurant
