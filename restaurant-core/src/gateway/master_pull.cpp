/*
 * Applies pulled pages of master records to the local cache and drops cached rows that belong to
 * former outlet settings. Each handler passes its page to apply_master_page, which branches on the
 * entity name: floor pages first compare the outlet settings with the texts kept in rest_meta,
 * picture pages also look after files, and station pages refresh the shared set of enabled names.
 * The floor check can delete rows of other entities, so what was stored before it may go, while
 * what is applied after it stays.
 */
#include "restaurant-core/src/gateway/master_pull.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/bills/menu_prices.hpp"
#include "restaurant-core/src/gateway/item_images.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outlet_version.hpp"
#include "restaurant-core/src/records/value_readers.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

struct MasterEntity {
  std::string_view name;
  bool optional;
};

// The order here is the order in which master_pull_handlers returns the handlers. Taking a row out
// means lowering the 12 as well, or the array ends with an entry whose name is empty.
constexpr std::array<MasterEntity, 12> kMasterEntities = {{
    {"restaurant_floor", false},
    {"restaurant_section", false},
    {"restaurant_table", false},
    {"kitchen_station", false},
    {"kitchen_printer", true},
    {"modifier_group", false},
    {"item_modifier", false},
    {"item_translation", true},
    {"delivery_driver", true},
    {"service_provider", true},
    {"channel_price", true},
    {"item_image", true},
}};

// Pulled again from the start when the outlet changes, never dropped with the
// restaurant's own masters.
constexpr std::array<std::string_view, 2> kExpenseMasters = {"expense_category", "expense_supplier"};

// With its cursor row gone, the entity has no recorded position to continue from.
Result<void> delete_cursor(pos::Connection& db, std::string_view entity) {
  return store_guarded([&] { db.execute("DELETE FROM sync_cursor WHERE doctype = ?1", entity); });
}

// Drops the cached rows and cursor of `entity` when the text kept under `key`
// differs from `text`, and keeps the new text.
Result<void> reset_when_changed(pos::Connection& db, std::string_view key, const std::string& text,
                                std::string_view entity) {
  TRY_ASSIGN(const auto kept, rest_meta_get(db, key));
  // With nothing kept yet the two differ as well, so the first call also clears the entity and
  // stores the text. The text is written last: if a delete fails, the new text is not recorded as
  // handled.
  if (kept == text) return {};
  TRY(delete_master_entity(db, entity));
  TRY(delete_cursor(db, entity));
  return rest_meta_set(db, key, text);
}

Result<void> check_outlet(pos::Connection& db, const pos::JsonValue* settings) {
  const pos::JsonValue* outlet = settings != nullptr ? settings->find("outlet") : nullptr;
  // Settings without an outlet text say nothing about a change, so the cache stays as it is.
  if (outlet == nullptr || !outlet->is_string()) return {};
  TRY_ASSIGN(const auto old_outlet, rest_meta_get(db, "outlet"));
  if (old_outlet == outlet->as_string()) return {};
  TRY_ASSIGN(const auto entities,
             store_guarded([&] { return db.query<std::string>("SELECT DISTINCT entity FROM rest_master"); }));
  for (const auto& [entity] : entities) {
    // The expense masters are left to the block below, which has its own condition.
    if (std::ranges::find(kExpenseMasters, entity) != kExpenseMasters.end()) continue;
    TRY(delete_master_entity(db, entity));
  }
  // Only a move from one known outlet to another drops the expense masters. From none to "A" their
  // rows and cursors stay; from "A" to "B" both go.
  if (old_outlet) {
    for (std::string_view entity : kExpenseMasters) {
      TRY(delete_master_entity(db, entity));
      TRY(delete_cursor(db, entity));
    }
  }
  return rest_meta_set(db, "outlet", outlet->as_string());
}

// The outlet checks that run before every "restaurant_floor" page: a new
// outlet, new translation languages or new price lists drop what was cached
// for the old ones.
Result<void> check_outlet_settings(pos::Connection& db, std::string_view entity, const pos::PullApplyContext& context) {
  // Without the profile the settings cannot be compared, so the page fails before any of its rows
  // is stored.
  if (context.outlet_profile == nullptr) {
    return std::unexpected(RestaurantError(ErrorCode::not_configured,
                                           fmt::format("{} needs the POS Profile, which is not cached", entity)));
  }
  const pos::JsonValue* settings = context.outlet_profile->extension("restaurant");
  // An extension that is not an object is handled like a missing one: the outlet check does
  // nothing, and both lists below come out empty.
  if (settings != nullptr && !settings->is_object()) settings = nullptr;
  TRY(check_outlet(db, settings));

  // Elements that are not texts are passed over. A missing setting gives an empty list, which
  // still differs from a kept list with languages in it and so drops the old translations.
  std::vector<std::string> languages;
  const pos::JsonValue* listed = settings != nullptr ? settings->find("translation_languages") : nullptr;
  if (listed != nullptr && listed->is_array()) {
    for (const pos::JsonValue& language : listed->items()) {
      if (language.is_string()) languages.push_back(language.as_string());
    }
  }
  TRY(reset_when_changed(db, "translation_languages", pos::write_json(pos::texts_json(languages)), "item_translation"));

  // Runs on each floor page, whether or not a setting changed.
  TRY(clear_accepted_provisional_prices(db));

  std::vector<std::string> price_lists;
  if (settings != nullptr) {
    // Pricing settings that do not parse leave the list empty instead of failing the page; channel
    // prices cached for a non-empty list are then dropped.
    if (auto pricing = parse_pricing_settings(*settings, "")) price_lists = std::move(pricing->price_lists);
  }
  return reset_when_changed(db, "pricing_price_lists", pos::write_json(pos::texts_json(price_lists)), "channel_price");
}

// A removed record takes the item's picture files with it.
Result<void> apply_item_images(pos::Connection& db, const pos::PullPage& page, pos::Instant now) {
  // Lives for the whole page, so records and tombstones share one listing of the folder. It stays
  // empty for a database without a picture folder.
  std::optional<ItemImageFolder> folder;
  if (auto path = item_images_dir(db)) folder.emplace(std::move(*path));
  for (const pos::JsonValue& record : page.records) {
    TRY(apply_item_image_record(db, record, now, folder ? &*folder : nullptr));
  }
  for (const std::string& name : page.tombstones) {
    // The record has to be read before it is deleted, because its item_code tells which files to
    // prune. If the record is not cached or has no code, the tombstone's own name stands in for
    // the code.
    TRY_ASSIGN(const auto cached, read_master_record(db, "item_image", name));
    const std::string item_code = (cached ? json_text(cached->find("item_code")) : std::nullopt).value_or(name);
    if (folder) folder->prune(item_code, std::nullopt);
    TRY(delete_master_record(db, "item_image", name));
  }
  return {};
}

// A station is enabled unless its record is switched off.
std::set<std::string> enabled_station_names(const std::vector<pos::JsonValue>& stations) {
  std::set<std::string> names;
  for (const pos::JsonValue& station : stations) {
    if (!station.is_object() || is_disabled_record(station)) continue;
    const pos::JsonValue* name = station.find("name");
    if (name != nullptr && name->is_string()) names.insert(name->as_string());
  }
  return names;
}

Result<void> apply_master_page(pos::Connection& db, std::string_view entity, const pos::PullPage& page,
                               const pos::PullApplyContext& context, RestaurantPullContext& shared) {
  // Must run before the page's records are stored: a changed outlet deletes the cached floor rows
  // too, and in the other order this page's rows would go with them.
  if (entity == "restaurant_floor") TRY(check_outlet_settings(db, entity, context));
  if (entity == "item_image") return apply_item_images(db, page, context.now);
  // Returns success before the tombstones as well, so an ignored page neither adds nor removes
  // printers.
  if (entity == "kitchen_printer" && shared.ignore_kitchen_printers.load()) return {};
  for (const pos::JsonValue& record : page.records) TRY(upsert_master_record(db, entity, record, context.now));
  // Removals come after the upserts, so a name found in both lists of one page ends up deleted.
  for (const std::string& name : page.tombstones) TRY(delete_master_record(db, entity, name));
  if (entity == "kitchen_station") {
    // The set is rebuilt from the whole cache, since a page may carry only some stations. With A
    // and B cached and a page that switches B off, the shared set becomes {A}.
    TRY_ASSIGN(const auto stations, load_master_records(db, entity));
    shared.replace_kitchen_stations(enabled_station_names(stations));
  }
  return {};
}

}  // namespace

// Returns a copy made under the lock, so the caller can go on using it while another page replaces
// the set.
std::optional<std::set<std::string>> RestaurantPullContext::enabled_kitchen_stations() const {
  std::lock_guard lock(mutex_);
  return stations_;
}

// Swaps the whole set under the lock; a reader gets the old names or the new ones, not a mixture.
void RestaurantPullContext::replace_kitchen_stations(std::set<std::string> names) {
  std::lock_guard lock(mutex_);
  stations_ = std::move(names);
}

pos::Result<void> MasterPullHandler::apply_page(pos::Connection& db, const pos::PullPage& page,
                                                const pos::PullApplyContext& context) const {
  return to_core(apply_master_page(db, entity_, page, context, *context_));
}

std::vector<std::shared_ptr<const pos::PullEntityHandler>> master_pull_handlers(
    const std::shared_ptr<RestaurantPullContext>& context) {
  std::vector<std::shared_ptr<const pos::PullEntityHandler>> handlers;
  handlers.reserve(kMasterEntities.size());
  for (const MasterEntity& entity : kMasterEntities) {
    handlers.push_back(std::make_shared<MasterPullHandler>(std::string(entity.name), entity.optional, context));
  }
  return handlers;
}

}  // namespace restaurant
