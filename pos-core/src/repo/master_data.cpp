/*
 * Writes pulled pages of pricing rules, cashiers, item groups and units into SQLite, one upsert
 * per record keyed on its trimmed name, so a page that arrives twice overwrites its own rows
 * instead of adding new ones. Each apply function formats `now` once for the page, then reads,
 * checks and stores one record at a time; a failure returns at once, with the earlier rows already
 * written for the caller to roll back. Tombstones run after the records, so a name found in both
 * ends up removed. Pricing rules and cashiers pass through helpers that check, convert or seal
 * their values before the upsert.
 */
#include "pos-core/src/repo/master_data.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/masters/item_group.hpp"
#include "pos-core/src/records/masters/pricing_rule.hpp"
#include "pos-core/src/records/masters/uom.hpp"
#include "pos-core/src/records/staff/cashier_record.hpp"
#include "pos-core/src/repo/page_record.hpp"

namespace pos {

namespace {

// Far beyond any real rule or user; a longer list is refused, not cut.
constexpr std::size_t kMaxListEntries = 10'000;
// Measured in bytes after trimming, so non-ASCII names reach it with fewer characters. A name of
// 140 bytes is kept; one of 141 is left out without refusing the record, unlike a list that is too
// long.
constexpr std::size_t kMaxRoleBytes = 140;

// Counts the entries as sent, before blank or repeated ones are dropped. Exactly 10,000 pass and
// 10,001 refuse the whole record, which ends the page.
Result<void> check_list_size(std::string_view entity, std::string_view list, std::size_t size) {
  if (size <= kMaxListEntries) return {};
  return std::unexpected(
      invalid_page_record(entity, fmt::format("more than {} entries in `{}`", kMaxListEntries, list)));
}

// Writes the texts just as they come, blanks and repeats included; a caller that wants them
// filtered does it first, as the cashier page does with `kept_roles`. An empty list is still an
// array, not a NULL column.
std::string text_list_json(const std::vector<std::string>& texts) {
  JsonValue list = JsonValue::array();
  for (const auto& text : texts) list.push_back(JsonValue(text));
  return write_json(list);
}

// The stored list can be shorter than the one sent, because a row whose code is blank after
// trimming is skipped. A kept row has both keys even without a unit, so " A1 " without one is
// stored under the code "A1" with an empty `uom` value.
std::string items_json(const std::vector<PricingRuleItemRow>& items) {
  JsonValue list = JsonValue::array();
  for (const auto& item : items) {
    const auto code = trim(item.item_code);
    if (code.empty()) continue;
    JsonValue row = JsonValue::object();
    row.set("item_code", JsonValue(code));
    const auto uom = trimmed_or_none(item.uom);
    row.set("uom", uom ? JsonValue(*uom) : JsonValue());
    list.push_back(std::move(row));
  }
  return write_json(list);
}

// The 42 placeholders are bound by position in `store_pricing_rule`, so a new column has to be
// added to the column list, the values, the update list and that call, at the same place. The
// update covers every column but the key, so a rule disabled by a tombstone takes its `disabled`
// value from the record when it is sent again.
constexpr std::string_view kUpsertPricingRule = R"sql(
INSERT INTO pricing_rule (name, title, disabled, priority, apply_on, items_json, item_groups_json, brands_json,
  mixed_conditions, is_cumulative, applicable_for, customer, customer_group, min_qty, max_qty, min_amt_minor,
  max_amt_minor, valid_from, valid_upto, price_or_product_discount, rate_or_discount, rate_minor,
  discount_percentage, discount_amount_minor, apply_discount_on_rate, apply_multiple_pricing_rules, for_price_list,
  warehouse, threshold_percentage, same_item, free_item, free_qty, free_item_uom, free_item_rate_minor,
  round_free_qty, is_recursive, recurse_for, apply_recursion_over, promotional_scheme, rule_description,
  modified_server, updated_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23,
  ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42)
ON CONFLICT (name) DO UPDATE SET title = excluded.title, disabled = excluded.disabled,
  priority = excluded.priority, apply_on = excluded.apply_on, items_json = excluded.items_json,
  item_groups_json = excluded.item_groups_json, brands_json = excluded.brands_json,
  mixed_conditions = excluded.mixed_conditions, is_cumulative = excluded.is_cumulative,
  applicable_for = excluded.applicable_for, customer = excluded.customer, customer_group = excluded.customer_group,
  min_qty = excluded.min_qty, max_qty = excluded.max_qty, min_amt_minor = excluded.min_amt_minor,
  max_amt_minor = excluded.max_amt_minor, valid_from = excluded.valid_from, valid_upto = excluded.valid_upto,
  price_or_product_discount = excluded.price_or_product_discount, rate_or_discount = excluded.rate_or_discount,
  rate_minor = excluded.rate_minor, discount_percentage = excluded.discount_percentage,
  discount_amount_minor = excluded.discount_amount_minor, apply_discount_on_rate = excluded.apply_discount_on_rate,
  apply_multiple_pricing_rules = excluded.apply_multiple_pricing_rules, for_price_list = excluded.for_price_list,
  warehouse = excluded.warehouse, threshold_percentage = excluded.threshold_percentage,
  same_item = excluded.same_item, free_item = excluded.free_item, free_qty = excluded.free_qty,
  free_item_uom = excluded.free_item_uom, free_item_rate_minor = excluded.free_item_rate_minor,
  round_free_qty = excluded.round_free_qty, is_recursive = excluded.is_recursive,
  recurse_for = excluded.recurse_for, apply_recursion_over = excluded.apply_recursion_over,
  promotional_scheme = excluded.promotional_scheme, rule_description = excluded.rule_description,
  modified_server = excluded.modified_server, updated_at = excluded.updated_at
)sql";

// All checks and conversions come before the single statement, so a refused rule leaves its stored
// row untouched.
Result<void> store_pricing_rule(Connection& connection, const PricingRuleRecord& r, std::uint32_t precision,
                                const std::string& now) {
  TRY(check_list_size("pricing_rule", "items", r.items.size()));
  TRY(check_list_size("pricing_rule", "item_groups", r.item_groups.size()));
  TRY(check_list_size("pricing_rule", "brands", r.brands.size()));
  // Amounts are stored as integers at the currency's precision: 12.50 at precision 2 becomes 1250.
  // An amount that cannot be converted fails the page here.
  TRY_ASSIGN(const auto min_amt, to_minor_units(r.min_amt, precision));
  TRY_ASSIGN(const auto max_amt, to_minor_units(r.max_amt, precision));
  TRY_ASSIGN(const auto rate, to_minor_units(r.rate, precision));
  TRY_ASSIGN(const auto discount_amount, to_minor_units(r.discount_amount, precision));
  TRY_ASSIGN(const auto free_item_rate, to_minor_units(r.free_item_rate, precision));
  // Quantities and percentages do not depend on the currency, so they are kept as decimal text and
  // not as minor units.
  const auto decimal = [](const Decimal& value) { return value.to_normalized_string(); };
  connection.execute(
      kUpsertPricingRule, trim(r.name), trimmed_or_none(r.title), r.disabled, r.priority, trim(r.apply_on),
      items_json(r.items), text_list_json(r.item_groups), text_list_json(r.brands), r.mixed_conditions, r.is_cumulative,
      trimmed_or_none(r.applicable_for), trimmed_or_none(r.customer), trimmed_or_none(r.customer_group),
      decimal(r.min_qty), decimal(r.max_qty), min_amt, max_amt, trimmed_or_none(r.valid_from),
      trimmed_or_none(r.valid_upto), trim(r.price_or_product_discount), trimmed_or_none(r.rate_or_discount), rate,
      decimal(r.discount_percentage), discount_amount, r.apply_discount_on_rate, r.apply_multiple_pricing_rules,
      trimmed_or_none(r.for_price_list), trimmed_or_none(r.warehouse), decimal(r.threshold_percentage), r.same_item,
      trimmed_or_none(r.free_item), decimal(r.free_qty), trimmed_or_none(r.free_item_uom), free_item_rate,
      r.round_free_qty, r.is_recursive, decimal(r.recurse_for), decimal(r.apply_recursion_over),
      trimmed_or_none(r.promotional_scheme), trimmed_or_none(r.rule_description), r.modified, now);
  return {};
}

// What goes into a cashier's two PIN columns. `source` is set only next to a sealed `hash`; a
// plain hash has none, and both are empty for a cashier without a PIN.
struct StoredPin {
  std::optional<std::string> hash;
  std::optional<std::string> source;
};

// A seal already stored for the same server hash under the current key is
// kept, so a PIN the till re-hashed meanwhile survives a re-sent record.
StoredPin pin_to_store(Connection& connection, std::string_view user, const std::optional<std::string>& sent,
                       const PinKey* key) {
  // A missing or blank hash gives an empty pair, and the upsert then clears the PIN stored
  // earlier.
  const auto server_hash = trimmed_or_none(sent);
  if (!server_hash) return StoredPin{};
  if (key == nullptr) return StoredPin{server_hash, std::nullopt};
  // The digest stands for the server's text, so a later page can tell whether that text has
  // changed without comparing it to the stored hash, which may differ from it.
  std::string source = pin_source_digest(*key, *server_hash);
  // Both the user and the digest must match. After a change of the server hash no row is found,
  // and the new hash is sealed below.
  const auto stored = connection.query_row<std::optional<std::string>>(
      "SELECT pin_hash FROM cashier WHERE user = ?1 AND pin_source = ?2", user, source);
  if (stored && std::get<0>(*stored)) {
    // A matching digest is not enough: the stored text must also parse as a sealed hash carrying
    // the current key's id. Otherwise the code goes on to seal the server hash anew.
    const auto parsed = parse_pin_hash(*std::get<0>(*stored));
    const auto* sealed = parsed ? std::get_if<SealedPinHash>(&*parsed) : nullptr;
    if (sealed != nullptr && sealed->key_id == key->id()) return StoredPin{std::get<0>(*stored), std::move(source)};
  }
  // When no seal can be made, the server hash is stored without a source. The lookup above then
  // finds no match on the next page, so sealing is tried again.
  if (auto sealed = pin_seal_digest(*server_hash, *key)) return StoredPin{std::move(sealed), std::move(source)};
  return StoredPin{server_hash, std::nullopt};
}

// Trimmed, blanks, over-long and repeated names dropped, first order kept; a
// disabled cashier holds none.
std::vector<std::string> kept_roles(const CashierRecord& r) {
  std::vector<std::string> roles;
  if (!r.enabled) return roles;
  for (const auto& role : r.roles) {
    const auto name = trim(role);
    if (name.empty() || name.size() > kMaxRoleBytes) continue;
    // The comparison is exact, so names that differ only in case are both kept. For example "
    // Manager", "", "Manager", "Cashier" gives "Manager", "Cashier". The scan grows with the kept
    // list, which the caller's size check bounds.
    if (std::find(roles.begin(), roles.end(), name) != roles.end()) continue;
    roles.emplace_back(name);
  }
  return roles;
}

}  // namespace

Result<void> apply_pricing_rule_page(Connection& connection, std::span<const JsonValue> records,
                                     std::span<const std::string> tombstones,
                                     std::optional<std::int64_t> currency_precision, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    const std::string at = format_utc_millis(now);
    for (const JsonValue& value : records) {
      TRY_ASSIGN(const auto rule,
                 read_named_page_record<PricingRuleRecord>("pricing_rule", value, read_pricing_rule_record));
      // Checked inside the loop, so a page with only tombstones still goes through without a
      // cached profile; the first record is what needs the precision.
      if (!currency_precision) {
        return std::unexpected(CoreError::database("pricing_rule needs the POS Profile, which is not cached"));
      }
      const auto precision = held_currency_precision(*currency_precision);
      TRY(store_pricing_rule(connection, rule, precision, at));
    }
    for (const auto& name : tombstones) {
      // Only the flag and the time change, the rest of the rule stays readable. A name that is not
      // stored matches no row and is no error.
      connection.execute("UPDATE pricing_rule SET disabled = 1, updated_at = ?2 WHERE name = ?1", name, at);
    }
    return {};
  });
}

Result<void> apply_cashier_page(Connection& connection, std::span<const JsonValue> records,
                                std::span<const std::string> tombstones, const PinKey* pin_key, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    const std::string at = format_utc_millis(now);
    for (const JsonValue& value : records) {
      TRY_ASSIGN(const auto cashier, read_named_page_record<CashierRecord>("cashier", value, read_cashier_record));
      // Runs on the raw list before `kept_roles`, whose search for repeats gets slower with each
      // kept role.
      TRY(check_list_size("cashier", "roles", cashier.roles.size()));
      // The same trimmed text serves as the key for the PIN lookup and for the upsert; if they
      // differed, a stored seal would not be found.
      const std::string user(trim(cashier.name));
      const auto full_name = trim(cashier.full_name);
      // Has to come before the upsert, which overwrites the very PIN columns this reads.
      const auto pin = pin_to_store(connection, user, cashier.pin_hash, pin_key);
      // A blank full name is replaced by the user name, so the column does not end up blank.
      connection.execute(
          "INSERT INTO cashier (user, full_name, enabled, pin_hash, modified_server, updated_at, roles_json, "
          "pin_source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
          "ON CONFLICT (user) DO UPDATE SET full_name = excluded.full_name, enabled = excluded.enabled, "
          "pin_hash = excluded.pin_hash, modified_server = excluded.modified_server, "
          "updated_at = excluded.updated_at, roles_json = excluded.roles_json, "
          "pin_source = excluded.pin_source",
          user, full_name.empty() ? std::string_view(user) : full_name, cashier.enabled, pin.hash, cashier.modified, at,
          text_list_json(kept_roles(cashier)), pin.source);
    }
    for (const auto& user : tombstones) {
      // Clearing `pin_source` along with the hash means a cashier who is sent again later matches
      // no old seal and gets a new one.
      connection.execute(
          "UPDATE cashier SET enabled = 0, pin_hash = NULL, pin_source = NULL, roles_json = '[]', updated_at = ?2 "
          "WHERE user = ?1",
          user, at);
    }
    return {};
  });
}

Result<void> apply_item_group_page(Connection& connection, std::span<const JsonValue> records,
                                   std::span<const std::string> tombstones, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    const std::string at = format_utc_millis(now);
    for (const JsonValue& value : records) {
      TRY_ASSIGN(const auto group,
                 read_named_page_record<ItemGroupRecord>("item_group", value, read_item_group_record));
      // `lft` and `rgt` are stored as sent. Nothing here works out tree positions again when a
      // group is added or deleted, so they are only as current as the pulled records.
      connection.execute(
          "INSERT INTO item_group (name, parent_item_group, lft, rgt, modified_server, updated_at, name_ar) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
          "ON CONFLICT (name) DO UPDATE SET parent_item_group = excluded.parent_item_group, lft = excluded.lft, "
          "rgt = excluded.rgt, modified_server = excluded.modified_server, updated_at = excluded.updated_at, "
          "name_ar = excluded.name_ar",
          trim(group.name), trimmed_or_none(group.parent_item_group), group.lft, group.rgt, group.modified, at,
          trimmed_or_none(group.item_group_name_ar));
    }
    for (const auto& name : tombstones) connection.execute("DELETE FROM item_group WHERE name = ?1", name);
    return {};
  });
}

Result<void> apply_uom_page(Connection& connection, std::span<const JsonValue> records,
                            std::span<const std::string> tombstones, Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    const std::string at = format_utc_millis(now);
    for (const JsonValue& value : records) {
      TRY_ASSIGN(const auto uom, read_named_page_record<UomRecord>("uom", value, read_uom_record));
      connection.execute(
          "INSERT INTO uom (name, must_be_whole_number, modified, updated_at) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT (name) DO UPDATE SET must_be_whole_number = excluded.must_be_whole_number, "
          "modified = excluded.modified, updated_at = excluded.updated_at",
          trim(uom.name), uom.must_be_whole_number, uom.modified, at);
    }
    // Units are stored under trimmed names, so the tombstone is trimmed too: " Box " deletes the
    // row "Box".
    for (const auto& name : tombstones) connection.execute("DELETE FROM uom WHERE name = ?1", trim(name));
    return {};
  });
}

Result<void> clear_pricing_rules_and_groups(Connection& connection) {
  return sqlite_guarded([&]() -> Result<void> {
    // Unlike a tombstone, this really deletes the rules. The two deletes are separate statements,
    // so they take effect together only inside a transaction of the caller.
    connection.execute_batch("DELETE FROM pricing_rule; DELETE FROM item_group;");
    return {};
  });
}

}  // namespace pos
