#pragma once

// A menu item created or changed from the outlet admin screen: the form
// checked against what this outlet has, written to the till's own item
// tables and queued for the back office as a "Tovira Menu Item" upsert, in
// one transaction.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/repo/sync/document_kind_registry.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"

namespace restaurant {

// A price of the form: none when absent or blank, else the trimmed text
// unchanged once it reads as a decimal of at least 0 with at most
// `precision` decimals (trailing zeros not counted); validation "{label}: {}
// is not a price", "{label}: a price is 0 or more" or "{label}: a price has
// at most {precision} decimals" otherwise.
Result<std::optional<std::string>> parse_admin_price(std::string_view label, std::uint32_t precision,
                                                     const std::optional<std::string>& text);

// The groups an outlet item may use: the profile's item groups that the
// tree has, with everything below them; none (no limit) when it names none
// of the tree's groups.
std::optional<std::set<std::string>> allowed_menu_groups(const std::vector<ItemGroup>& tree,
                                                         const std::vector<pos::JsonValue>& profile_groups);

// Whether `uom` has a unit of exactly this name.
Result<bool> unit_exists(pos::Connection& db, std::string_view unit);

// The edit's own flag when it has one, else the stored item's, else none.
Result<std::optional<bool>> resolve_item_disabled(const pos::JsonValue* edit_disabled, pos::Connection& db,
                                                  std::string_view item_code);

// The job of admin_save_item: the item's code (a new one "M-{short}-{n}"
// for a new item); one outbox event queued. Nothing is kept on a failure,
// the code counter included.
Result<std::string> save_admin_item(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                                    const AdminItemInput& input, std::string_view approver, const pos::Clock& clock);

}  // namespace restaurant
