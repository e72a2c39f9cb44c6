/*
 * Checks the admin form of a menu item, writes the item with its prices and sizes, and queues the
 * same document as an outlet edit. save_admin_item opens the edit transaction and save_item does
 * the work inside it, so a failure at any step comes back as an error instead of a code. One JSON
 * document travels through the whole job: the form's fields go in first, then the sizes, then the
 * resolved disabled flag, approver and time. The steps that write read that document, so their
 * order relative to its changes matters.
 */
#include "restaurant-core/src/admin/menu_item_save.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "restaurant-core/src/admin/local_codes.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/outlet_edit/channel_prices.hpp"
#include "restaurant-core/src/outlet_edit/edit_job.hpp"
#include "restaurant-core/src/outlet_edit/item_size_rules.hpp"
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

// A parent chain longer than this is taken to loop.
constexpr int kMaxGroupDepth = 65;

RestaurantError invalid(std::string message) { return RestaurantError(ErrorCode::validation, message); }

JsonValue price_value(const std::optional<std::string>& price) { return pos::json_or_null(price); }

// Two tests with separate messages: the group must have a row in item_group and, when the profile
// limits the menu, must lie in the allowed set. An unset result from allowed_menu_groups means no
// limit, not an empty menu.
Result<void> check_item_group(pos::Connection& db, const OutletEnv& env, const std::string& group) {
  TRY_ASSIGN(const auto known, store_guarded([&] {
               return db.query_row<std::int64_t>("SELECT EXISTS (SELECT 1 FROM item_group WHERE name = ?1)", group);
             }));
  if (!known || std::get<0>(*known) == 0) {
    return std::unexpected(invalid(fmt::format("{} is not an item group of this outlet", group)));
  }
  TRY_ASSIGN(const auto tree, load_item_group_tree(db));
  const auto allowed = allowed_menu_groups(tree, env.profile.profile.item_groups);
  if (allowed && !allowed->contains(group)) {
    return std::unexpected(
        invalid(fmt::format("{} is not one of the outlet's item groups: pick one of its menu groups", group)));
  }
  return {};
}

Result<void> check_unit(pos::Connection& db, const std::string& unit) {
  TRY_ASSIGN(const auto units, store_guarded([&] { return db.query_row<std::int64_t>("SELECT COUNT(*) FROM uom"); }));
  // With no units stored there is nothing to compare with, so any unit passes. Once the table has
  // a row, the name must match one exactly.
  if (!units || std::get<0>(*units) == 0) return {};
  TRY_ASSIGN(const bool exists, unit_exists(db, unit));
  if (!exists) return std::unexpected(invalid(fmt::format("{} is not a unit of this outlet", unit)));
  return {};
}

// The prices of the form checked in the order their errors are reported:
// the default, each provider by name, then dine-in, takeaway and delivery.
Result<JsonValue> checked_prices(const AdminItemPrices& prices, std::uint32_t precision) {
  TRY_ASSIGN(const auto default_price, parse_admin_price("Default price", precision, prices.default_price));
  // The default is the one price the form must give. A blank provider, dine-in, takeaway or
  // delivery price is no error and is stored as null under its key.
  if (!default_price) return std::unexpected(invalid("Enter the default price"));
  JsonValue providers = JsonValue::object();
  // The map keeps its names in ascending byte order.
  for (const auto& [name, price] : prices.providers) {
    TRY_ASSIGN(const auto checked, parse_admin_price(name, precision, price));
    providers.set(name, price_value(checked));
  }
  TRY_ASSIGN(const auto dine_in, parse_admin_price("Dine-in price", precision, prices.dine_in));
  TRY_ASSIGN(const auto takeaway, parse_admin_price("Takeaway price", precision, prices.takeaway));
  TRY_ASSIGN(const auto delivery, parse_admin_price("Delivery price", precision, prices.delivery));
  JsonValue out = JsonValue::object();
  out.set("default", *default_price);
  out.set("dine_in", price_value(dine_in));
  out.set("takeaway", price_value(takeaway));
  out.set("delivery", price_value(delivery));
  out.set("providers", std::move(providers));
  return out;
}

Result<std::string> item_code_for(pos::Connection& db, const OutletEnv& env, const std::optional<std::string>& given) {
  // Drawing a new code advances the stored counter: with short code T1 and a counter of 7 the item
  // becomes M-T1-8. A given code is returned as it is, or refused when is_editable_code rejects
  // it.
  if (!given) return next_local_code(db, "M", env.device_short);
  if (!is_editable_code(*given)) {
    return std::unexpected(
        invalid(fmt::format("Item {} cannot be changed from the till (its code); change it in ERPNext", *given)));
  }
  return *given;
}

Result<std::string> save_item(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                              const AdminItemInput& input, std::string_view approver, const pos::Clock& clock) {
  // The time is read once here; env.now then serves the document's "at", the item upsert and the
  // queued edit, so the three agree.
  TRY_ASSIGN(const OutletEnv env, load_outlet_env(db, std::nullopt, clock));
  const std::string at = edit_time_text(env.now);
  const std::string name(pos::trim(input.item_name));
  const std::string group(pos::trim(input.item_group));
  const std::string unit(pos::trim(input.uom));
  if (name.empty()) return std::unexpected(invalid("Enter the item's name"));
  if (group.empty()) return std::unexpected(invalid("Choose the item group"));
  if (unit.empty()) return std::unexpected(invalid("Choose the unit"));
  const std::optional<std::string> tax_template = pos::trimmed_or_none(input.item_tax_template);

  JsonValue document = JsonValue::object();
  document.set("item_name", name);
  document.set("item_name_ar", pos::json_or_null(pos::trimmed_or_none(input.item_name_ar)));
  document.set("item_group", group);
  document.set("uom", unit);
  document.set("item_tax_template", pos::json_or_null(tax_template));
  // Prices take the outlet's money precision but never more than six decimals. The same limit is
  // passed on to the size check.
  const std::uint32_t precision = std::min<std::uint32_t>(env.money_precision, 6);
  TRY_ASSIGN(JsonValue prices, checked_prices(input.prices, precision));
  document.set("prices", std::move(prices));
  const std::optional<std::string> given_code = pos::trimmed_or_none(input.item_code);
  // Both keys are set only when the form gives them. A missing "disabled" therefore stays distinct
  // from 0, which resolve_item_disabled relies on to fall back to the stored item.
  if (given_code) document.set("item_code", *given_code);
  if (input.disabled) document.set("disabled", *input.disabled ? 1 : 0);

  // For a new item this has already moved the counter when the group, unit and tax checks run, so
  // a later failure depends on the surrounding transaction to undo it.
  TRY_ASSIGN(const std::string code, item_code_for(db, env, given_code));
  TRY(check_item_group(db, env, group));
  TRY(check_unit(db, unit));
  if (tax_template && std::ranges::none_of(env.profile.item_tax_templates,
                                           [&](const auto& tax) { return tax.name == *tax_template; })) {
    return std::unexpected(invalid(fmt::format("{} is not a tax template of this outlet", *tax_template)));
  }
  // Resolved before the item is written, because without a flag in the form the answer comes from
  // the item as it is stored now.
  TRY_ASSIGN(const std::optional<bool> disabled, resolve_item_disabled(document.find("disabled"), db, code));
  TRY_ASSIGN(const ChannelPriceSources sources, load_channel_price_sources(db));
  const std::vector<std::string> channel_prices = channel_price_texts(sources, code, document.find("prices"));
  TRY(apply_price_edit(db, env.profile, env.settings, code, approver, document, sources));
  // Absent sizes are left out of the document. With the item_sizes feature on, a given list is
  // checked against the new prices and the channel prices; with it off, an empty list is ignored
  // and a filled one is refused.
  if (input.sizes) {
    if (server_feature_enabled(env.profile, "item_sizes")) {
      TRY_ASSIGN(JsonValue sizes, check_item_sizes(*input.sizes, document.find("prices"), channel_prices, precision));
      document.set("sizes", std::move(sizes));
    } else if (!input.sizes->empty()) {
      return std::unexpected(invalid("Update tovira_restaurant on ERPNext to add sizes from the till"));
    }
  }
  // The code moves from "item_code" to "local_id", which new and changed items both carry from
  // here on. "disabled" becomes 0 or 1 in every case: a form without the flag keeps a stored
  // item's state, and an item with no stored state gets 0.
  document.remove("item_code");
  document.set("local_id", code);
  document.set("disabled", disabled.value_or(false) ? 1 : 0);
  document.set("approved_by", approver);
  document.set("at", at);
  // The item row and the queued edit are made from the same finished document. Any change to it
  // must come before this call, or the two would differ.
  TRY(upsert_outlet_item(db, env.profile, env.settings, document, env.now, sources));
  TRY(queue_outlet_edit(db, registry, "Tovira Menu Item", code, document, env.now));
  return code;
}

}  // namespace

Result<std::optional<std::string>> parse_admin_price(std::string_view label, std::uint32_t precision,
                                                     const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = pos::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  const auto value = pos::Decimal::parse(trimmed);
  if (!value) return std::unexpected(invalid(fmt::format("{}: {} is not a price", label, trimmed)));
  // The coefficient test lets a negative zero such as "-0" through, since it is still zero;
  // "-0.01" is refused.
  if (value->is_negative() && value->coefficient() != 0) {
    return std::unexpected(invalid(fmt::format("{}: a price is 0 or more", label)));
  }
  // Normalizing drops trailing zeros before counting: at precision 2, "1.500" counts one decimal
  // and passes, while "1.234" counts three and fails.
  if (value->normalized().scale() > precision) {
    return std::unexpected(invalid(fmt::format("{}: a price has at most {} decimals", label, precision)));
  }
  return std::string(trimmed);
}

std::optional<std::set<std::string>> allowed_menu_groups(const std::vector<ItemGroup>& tree,
                                                         const std::vector<JsonValue>& profile_groups) {
  // Maps each group to its parent for the upward walk below. emplace keeps the first entry if a
  // name occurs twice.
  std::map<std::string, std::optional<std::string>> parents;
  for (const ItemGroup& group : tree) parents.emplace(group.name, group.parent_item_group);
  std::set<std::string> menu;
  for (const JsonValue& entry : profile_groups) {
    std::optional<std::string> name;
    if (entry.is_string()) {
      name = std::string(pos::trim(entry.as_string()));
    } else if (entry.is_object()) {
      name = json_text(entry.find("item_group"));
      if (!name) name = json_text(entry.find("name"));
    }
    // A profile group missing from the tree is dropped. If that leaves nothing, the result is
    // unset and the caller applies no limit.
    if (name && parents.contains(*name)) menu.insert(*name);
  }
  if (menu.empty()) return std::nullopt;
  const auto under_menu = [&](const std::string& group) {
    std::set<std::string> seen;
    std::optional<std::string> at = group;
    // Climbs from the group towards the root until it meets a menu group. With Drinks on the menu
    // and Cola under Soda under Drinks, Cola passes at the third step. A repeated name, the depth
    // limit or a parent outside the tree ends the climb with false, so a looping chain cannot hang
    // the save.
    for (int depth = 0; at && depth < kMaxGroupDepth && seen.insert(*at).second; ++depth) {
      if (menu.contains(*at)) return true;
      const auto parent = parents.find(*at);
      if (parent == parents.end()) return false;
      at = parent->second;
    }
    return false;
  };
  std::set<std::string> allowed;
  for (const ItemGroup& group : tree) {
    if (under_menu(group.name)) allowed.insert(group.name);
  }
  return allowed;
}

Result<bool> unit_exists(pos::Connection& db, std::string_view unit) {
  TRY_ASSIGN(const auto found, store_guarded([&] {
               return db.query_row<std::int64_t>("SELECT EXISTS (SELECT 1 FROM uom WHERE name = ?1)", unit);
             }));
  return found && std::get<0>(*found) != 0;
}

Result<std::optional<bool>> resolve_item_disabled(const JsonValue* edit_disabled, pos::Connection& db,
                                                  std::string_view item_code) {
  // Any whole number other than 0 in the edit means disabled. The stored item is read only when
  // the edit has no such number.
  if (const auto own = edit_whole_number(edit_disabled)) return *own != 0;
  const auto stored = pos::item_by_code(db, item_code);
  if (!stored || !*stored) return std::nullopt;
  return (*stored)->disabled;
}

Result<std::string> save_admin_item(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                                    const AdminItemInput& input, std::string_view approver, const pos::Clock& clock) {
  // save_item hands its error back through the lambda, which is how in_edit_transaction learns
  // that the job failed.
  return in_edit_transaction(db, [&] { return save_item(db, registry, input, approver, clock); });
}

}  // namespace restaurant
