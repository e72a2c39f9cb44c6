#include "restaurant-core/src/masters.hpp"

#include <tuple>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/cashier.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

Result<std::vector<pos::JsonValue>> load_master_records(pos::Connection& db, std::string_view entity) {
  TRY_ASSIGN(auto rows, store_guarded([&] {
               return db.query<std::string>(
                   "SELECT record_json FROM rest_master WHERE entity = ?1 ORDER BY sort_order, name", entity);
             }));
  std::vector<pos::JsonValue> records;
  records.reserve(rows.size());
  for (const auto& [text] : rows) {
    auto record = pos::parse_json(text);
    if (!record) return std::unexpected(serialization_error(record.error().text()));
    records.push_back(std::move(*record));
  }
  return records;
}

Result<std::vector<ItemGroup>> load_item_group_tree(pos::Connection& db) {
  return store_guarded([&] {
    auto rows =
        db.query<std::string, std::optional<std::string>, std::int64_t, std::int64_t, std::optional<std::string>>(
            "SELECT name, parent_item_group, lft, rgt, name_ar FROM item_group ORDER BY lft, name");
    std::vector<ItemGroup> groups;
    groups.reserve(rows.size());
    for (auto& [name, parent, lft, rgt, name_ar] : rows) {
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
  for (pos::Cashier& cashier : *cashiers) names.insert_or_assign(std::move(cashier.user), std::move(cashier.roles));
  return names;
}

}  // namespace restaurant
