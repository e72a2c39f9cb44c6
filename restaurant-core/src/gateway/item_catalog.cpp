/*
 * Builds the snapshot's menu, item groups and staff from the till's database, along with the JSON
 * of items and groups. The menu takes two passes: the enabled codes are read first and fix the
 * order, then each code is looked up for its item, rate, barcodes and unit. Staff entries share
 * one path whether the whole list or a single user is asked for, so both give the same role and
 * PIN flag.
 */
#include "restaurant-core/src/gateway/item_catalog.hpp"

#include <algorithm>
#include <utility>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "pos-core/src/repo/item_rate.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

using pos::json_or_null;
using pos::JsonValue;

namespace {

// Reads the codes to the end before the caller starts its lookups per item. The code as second
// sort key settles equal names: "Tea" and "TEA" tie under NOCASE, and the lower code comes first,
// so the same data gives the same order each time.
Result<std::vector<std::string>> enabled_item_codes(pos::Connection& db) {
  TRY_ASSIGN(
      auto rows, store_guarded([&] {
        return db.prepare("SELECT item_code FROM item WHERE disabled = 0 ORDER BY item_name COLLATE NOCASE, item_code");
      }));
  std::vector<std::string> codes;
  while (true) {
    TRY_ASSIGN(auto code, rows_first_text(rows));
    if (!code) return codes;
    codes.push_back(std::move(*code));
  }
}

bool has_role(const std::vector<std::string>& roles, std::string_view name) {
  return std::ranges::find(roles, name) != roles.end();
}

}  // namespace

// Sets all the keys on each entry; a value the item lacks goes out as null instead of leaving its
// key out.
JsonValue item_catalog_entry_json(const ItemCatalogEntry& e) {
  JsonValue out = JsonValue::object();
  out.set("itemCode", e.item_code);
  out.set("itemName", e.item_name);
  out.set("itemNameAr", json_or_null(e.item_name_ar));
  out.set("itemGroup", e.item_group);
  out.set("uom", e.uom);
  out.set("uomWholeNumber", e.uom_whole_number);
  out.set("rate", json_or_null(e.rate));
  out.set("itemTaxTemplate", json_or_null(e.item_tax_template));
  out.set("code", json_or_null(e.code));
  out.set("soldOut", e.sold_out);
  out.set("imageVersion", json_or_null(e.image_version));
  return out;
}

Result<std::vector<ItemCatalogEntry>> load_item_catalog(pos::Connection& db, const pos::Bootstrap& profile,
                                                        std::string_view date) {
  TRY_ASSIGN(const auto codes, enabled_item_codes(db));
  // One precision serves both to resolve the rate and to print it, so at 2 a rate of 12.5 goes out
  // as "12.50".
  const std::uint32_t precision = pos::held_currency_precision(profile.profile.currency_precision);
  const std::string& currency = profile.profile.currency;
  // Read once for the whole menu and searched by code in the loop, which spares a query per item.
  TRY_ASSIGN(const auto image_versions, item_image_versions(db));
  std::vector<ItemCatalogEntry> entries;
  entries.reserve(codes.size());
  for (const std::string& item_code : codes) {
    TRY_ASSIGN(auto item, from_core(pos::item_by_code(db, item_code)));
    if (!item) continue;  // removed since the codes were read
    // Priced for the stock unit, the same unit the entry names and the whole-number flag speaks
    // of. An item without a rate stays in the menu with none.
    TRY_ASSIGN(const auto rate,
               from_core(pos::resolve_item_rate(db, *item, item->stock_uom, currency, precision, date)));
    TRY_ASSIGN(auto barcodes, from_core(pos::item_barcodes(db, item_code)));
    TRY_ASSIGN(const bool whole, from_core(pos::uom_must_be_whole(db, item->stock_uom)));
    const auto version = image_versions.find(item_code);
    // The item's fields are moved out here, so whatever still needs the stock unit, the rate and
    // the whole-number flag, has to be worked out above. `item_code` in the loop refers to
    // `codes`, not to the item, and stays intact.
    entries.push_back({
        .item_code = std::move(item->item_code),
        .item_name = std::move(item->item_name),
        .item_name_ar = std::move(item->item_name_ar),
        .item_group = std::move(item->item_group).value_or(""),
        .uom = std::move(item->stock_uom),
        .uom_whole_number = whole,
        .rate = rate ? std::optional<std::string>(rate->to_fixed_string(precision)) : std::nullopt,
        .item_tax_template = std::move(item->item_tax_template),
        .code = barcodes.empty() ? std::nullopt : std::optional<std::string>(std::move(barcodes.front().barcode)),
        .sold_out = false,
        .image_version = version == image_versions.end() ? std::nullopt : std::optional<std::string>(version->second),
    });
  }
  return entries;
}

Result<std::vector<ItemGroup>> list_item_groups(pos::Connection& db) { return load_item_group_tree(db); }

JsonValue item_group_json(const ItemGroup& group) {
  JsonValue out = JsonValue::object();
  out.set("name", group.name);
  out.set("itemGroupNameAr", json_or_null(group.name_ar));
  out.set("parentItemGroup", json_or_null(group.parent_item_group));
  out.set("lft", group.lft);
  out.set("rgt", group.rgt);
  return out;
}

// Picks one restaurant role from the highest down, and the first match wins: a user with both
// "Restaurant Captain" and "System Manager" becomes "manager". Someone with none of the named
// roles, or missing from the map, becomes "cashier". The full role list stays in the entry beside
// it.
StaffEntry restaurant_staff_entry(std::string_view user, std::string_view full_name, bool has_pin,
                                  const std::map<std::string, std::vector<std::string>>& roles) {
  StaffEntry entry;
  entry.user = std::string(user);
  entry.full_name = std::string(pos::is_blank(full_name) ? user : full_name);
  if (const auto found = roles.find(entry.user); found != roles.end()) entry.roles = found->second;
  if (has_role(entry.roles, "Restaurant Manager") || has_role(entry.roles, "System Manager")) {
    entry.role = "manager";
  } else if (has_role(entry.roles, "Restaurant Captain")) {
    entry.role = "captain";
  } else if (has_role(entry.roles, "Restaurant Kitchen")) {
    entry.role = "kitchen";
  } else {
    entry.role = "cashier";
  }
  entry.has_pin = has_pin;
  return entry;
}

namespace {

// The flag needs both an enabled cashier and a usable hash; a hash stored for a disabled cashier
// does not count.
StaffEntry staff_entry_of(const pos::Cashier& cashier, const std::map<std::string, std::vector<std::string>>& roles) {
  const bool has_pin = cashier.enabled && pos::pin_hash_is_usable(cashier.pin_hash);
  return restaurant_staff_entry(cashier.user, cashier.full_name, has_pin, roles);
}

}  // namespace

Result<std::vector<StaffEntry>> load_staff_entries(pos::Connection& db) {
  TRY_ASSIGN(auto cashiers, from_core(pos::enabled_cashiers(db)));
  std::map<std::string, std::vector<std::string>> roles;
  // Only the roles are moved out; user, name and PIN hash must remain for the second loop. If a
  // user were listed twice, the later roles would stand in both entries.
  for (pos::Cashier& cashier : cashiers) roles.insert_or_assign(cashier.user, std::move(cashier.roles));
  std::vector<StaffEntry> entries;
  entries.reserve(cashiers.size());
  for (const pos::Cashier& cashier : cashiers) entries.push_back(staff_entry_of(cashier, roles));
  return entries;
}

Result<std::optional<StaffEntry>> load_staff_entry(pos::Connection& db, std::string_view user) {
  TRY_ASSIGN(std::optional<pos::Cashier> cashier, from_core(pos::enabled_cashier_by_user(db, user)));
  // No such user is a success without an entry, which keeps it apart from a failed read.
  if (!cashier) return std::nullopt;
  const std::map<std::string, std::vector<std::string>> roles{{cashier->user, std::move(cashier->roles)}};
  return staff_entry_of(*cashier, roles);
}

// The lambda borrows `user`, so the job has to be finished before this returns; the entry handed
// back is the job's own result.
Result<std::optional<StaffEntry>> load_staff_entry(pos::PosApp& app, std::string_view user) {
  return job_result(app.db_task([&](pos::Connection& db) { return load_staff_entry(db, user); }));
}

}  // namespace restaurant
