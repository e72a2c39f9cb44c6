/*
 * Gathers what the administration forms offer into one AdminData and turns that into JSON.
 * admin_data_job loads the outlet environment first, because the item group filter, the tax
 * templates, the price lists and the currency are taken from it. The first load that fails ends
 * the job with its error, so a caller gets a full answer or none. admin_data_json then works on
 * that struct alone, without the database, and the order of its calls sets the order of the keys.
 */
#include "restaurant-core/src/outlet_edit/admin_data.hpp"

#include <string_view>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "restaurant-core/src/admin/menu_item_save.hpp"
#include "restaurant-core/src/bills/menu_prices.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

// Keeps the order of the tree and drops groups without a parent, then those outside the allowed
// set. With "All" (no parent), "Food" and "Drinks" (both under "All") and an allowed set of just
// "Drinks", the result is "Drinks" alone.
std::vector<AdminItemGroup> admin_item_groups(const std::vector<ItemGroup>& tree,
                                              const std::vector<JsonValue>& profile_groups) {
  const auto allowed = allowed_menu_groups(tree, profile_groups);
  std::vector<AdminItemGroup> out;
  for (const ItemGroup& group : tree) {
    if (!group.parent_item_group || pos::is_blank(*group.parent_item_group)) continue;
    // No set at all means no restriction, whereas a set that is present but empty would let no
    // group through.
    if (allowed && !allowed->contains(group.name)) continue;
    out.push_back({group.name, group.name_ar});
  }
  return out;
}

}  // namespace

Result<AdminData> admin_data_job(pos::Connection& db, const pos::Clock& clock) {
  TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, std::nullopt, clock));
  AdminData data;
  TRY_ASSIGN(const auto floors, load_master_records(db, "restaurant_floor"));
  TRY_ASSIGN(const auto sections, load_master_records(db, "restaurant_section"));
  data.floors = floors_with_sections(floors, sections);
  TRY_ASSIGN(const auto tree, load_item_group_tree(db));
  data.item_groups = admin_item_groups(tree, env.profile.profile.item_groups);
  // The sort by name matters twice: it is the order of the units in the answer and the order of
  // unit_names as default_item_uom receives them.
  TRY_ASSIGN(const auto units, store_guarded([&] {
               return db.query<std::string, std::int64_t>("SELECT name, must_be_whole_number FROM uom ORDER BY name");
             }));
  std::vector<std::string> unit_names;
  for (const auto& [name, whole] : units) {
    // The column is read as an integer, so 0 becomes false and any other value true.
    data.uoms.push_back({name, whole != 0});
    unit_names.push_back(name);
  }
  TRY_ASSIGN(const auto most_used, most_used_stock_uom(db));
  data.default_uom = default_item_uom(most_used, unit_names);
  for (const auto& tax : env.profile.item_tax_templates) data.tax_templates.push_back(tax.name);
  const auto pricing = parse_pricing_settings(env.settings, env.profile.profile.selling_price_list);
  data.price_lists = order_type_price_lists(pricing, env);
  TRY_ASSIGN(data.providers, load_service_providers(db));
  data.currency = env.profile.profile.currency;
  // Replaces the struct's initial 2 with the outlet's own precision, so that amounts are shown
  // with the digits the outlet uses.
  data.currency_precision = env.money_precision;
  return data;
}

JsonValue admin_data_json(const AdminData& data) {
  JsonValue out = JsonValue::object();
  JsonValue floors = JsonValue::array();
  for (const FloorEntry& floor : data.floors) {
    JsonValue entry = JsonValue::object();
    entry.set("name", floor.name);
    entry.set("floorName", floor.floor_name);
    JsonValue sections = JsonValue::array();
    for (const SectionEntry& section : floor.sections) {
      JsonValue item = JsonValue::object();
      item.set("name", section.name);
      item.set("sectionName", section.section_name);
      sections.push_back(std::move(item));
    }
    // Set after the inner loop because the array is moved from here on. A floor without sections
    // still carries the key, with an empty array.
    entry.set("sections", std::move(sections));
    floors.push_back(std::move(entry));
  }
  out.set("floors", std::move(floors));
  JsonValue groups = JsonValue::array();
  for (const AdminItemGroup& group : data.item_groups) {
    JsonValue entry = JsonValue::object();
    entry.set("name", group.name);
    entry.set("itemGroupNameAr", pos::json_or_null(group.name_ar));
    groups.push_back(std::move(entry));
  }
  out.set("itemGroups", std::move(groups));
  JsonValue uoms = JsonValue::array();
  for (const AdminUom& uom : data.uoms) {
    JsonValue entry = JsonValue::object();
    entry.set("name", uom.name);
    entry.set("wholeNumber", uom.whole_number);
    uoms.push_back(std::move(entry));
  }
  out.set("uoms", std::move(uoms));
  out.set("defaultUom", pos::json_or_null(data.default_uom));
  JsonValue taxes = JsonValue::array();
  for (const std::string& name : data.tax_templates) {
    JsonValue entry = JsonValue::object();
    entry.set("name", name);
    // A template has just its name here, so the same text serves as the title.
    entry.set("title", name);
    taxes.push_back(std::move(entry));
  }
  out.set("taxTemplates", std::move(taxes));
  // Writes its keys straight into the outer object, so the place of this call between the taxes
  // and the providers decides where they appear.
  put_price_lists(out, data.price_lists);
  out.set("providers", provider_entries_json(data.providers));
  out.set("currency", data.currency);
  out.set("currencyPrecision", data.currency_precision);
  return out;
}

}  // namespace restaurant
