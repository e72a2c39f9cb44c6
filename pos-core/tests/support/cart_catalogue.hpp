#pragma once

// A small café catalogue for pricing whole carts, no test framework here:
// items in several units, price-list rates, stock snapshots, batches with
// expiries, two taxes with item templates and a handful of pricing rules
// (line discounts, a rate, free items, a bill discount). Rates are stored in
// minor units, so the same rows read at 2 or 3 decimals.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/tests/support/decimal_text.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {

// Posting date of the catalogue: its batches are expired, near expiry or
// good relative to it.
inline constexpr std::string_view kCatalogueToday = "2026-12-27";

struct CatalogueBatch {
  std::string_view batch_no;
  std::string_view item_code;
  std::optional<std::string_view> expiry_date;
  std::string_view qty;  // in the item's stock unit
  bool disabled = false;
};

// Milk (MILK) and Yoghurt (YOG) are batch-tracked.
inline constexpr std::array<CatalogueBatch, 8> kCatalogueBatches = {{
    {"MILK-OLD", "MILK", "2026-12-20", "5"},  // expired
    {"MILK-DEC", "MILK", "2026-12-30", "4"},  // near expiry
    {"MILK-MAR", "MILK", "2027-03-01", "10"},
    {"MILK-ANY", "MILK", std::nullopt, "3"},
    {"MILK-OFF", "MILK", "2027-01-15", "50", true},
    {"YOG-JAN", "YOG", "2027-01-05", "2.5"},
    {"YOG-FEB", "YOG", "2027-02-01", "6"},
    {"YOG-NONE", "YOG", std::nullopt, "0"},
}};

// The codes a cart may name; OFF is disabled and GHOST unknown.
inline constexpr std::array<std::string_view, 9> kCatalogueItems = {"TEA", "MINT", "CAKE", "RICE", "MILK",
                                                                    "YOG", "CUP",  "OFF",  "GHOST"};

// The units a line of the item may be sold in (the stock unit first); any
// other unit is unknown for it.
inline std::array<std::string_view, 2> catalogue_units(std::string_view item) {
  if (item == "TEA") return {"Nos", "Box"};     // Box: 12, whole boxes only
  if (item == "CAKE") return {"Nos", "Slice"};  // Slice: 0.125
  if (item == "RICE") return {"Kg", "Sack"};    // Sack: 25
  if (item == "MILK") return {"Nos", "Pack"};   // Pack: 6, whole packs only
  return {"Nos", "Nos"};
}

inline void install_cart_catalogue(Connection& db) {
  db.execute(
      "INSERT INTO uom (name, must_be_whole_number, updated_at) VALUES "
      "('Nos', 0, 'x'), ('Box', 1, 'x'), ('Slice', 0, 'x'), ('Kg', 0, 'x'), ('Sack', 0, 'x'), ('Pack', 1, 'x')");
  db.execute(
      "INSERT INTO item (item_code, item_name, stock_uom, is_stock_item, item_tax_template, updated_at) VALUES "
      "('TEA', 'Tea', 'Nos', 1, NULL, 'x'), ('MINT', 'Mint', 'Nos', 0, NULL, 'x'), "
      "('CAKE', 'Cake', 'Nos', 1, 'Reduced', 'x'), ('RICE', 'Rice', 'Kg', 1, 'Zero', 'x'), "
      "('MILK', 'Milk', 'Nos', 1, 'Reduced', 'x'), ('YOG', 'Yoghurt', 'Nos', 1, NULL, 'x'), "
      "('CUP', 'Cup', 'Nos', 0, NULL, 'x'), ('OFF', 'Old tea', 'Nos', 1, NULL, 'x')");
  db.execute("UPDATE item SET disabled = 1 WHERE item_code = 'OFF'");
  db.execute("UPDATE item SET has_batch = 1, has_expiry = 1 WHERE item_code IN ('MILK', 'YOG')");
  db.execute(
      "INSERT INTO item_uom (item_code, uom, conversion_factor) VALUES "
      "('TEA', 'Box', '12'), ('CAKE', 'Slice', '0.125'), ('RICE', 'Sack', '25'), ('MILK', 'Pack', '6')");
  // Tea, Cake and Milk are priced through the stock unit only; Rice's sack has its own rate.
  db.execute(
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, disabled, updated_at) VALUES "
      "('P-TEA', 'TEA', NULL, 1250, 0, 'x'), ('P-MINT', 'MINT', 'Nos', 505, 0, 'x'), "
      "('P-CAKE', 'CAKE', 'Nos', 8333, 0, 'x'), ('P-RICE', 'RICE', 'Kg', 1999, 0, 'x'), "
      "('P-SACK', 'RICE', 'Sack', 45000, 0, 'x'), ('P-MILK', 'MILK', NULL, 2210, 0, 'x'), "
      "('P-YOG', 'YOG', 'Nos', 733, 0, 'x'), ('P-CUP', 'CUP', 'Nos', 300, 0, 'x'), "
      "('P-OFF', 'OFF', 'Nos', 100, 0, 'x')");
  db.execute(
      "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, as_of) VALUES "
      "('S-TEA', 'TEA', 'Stores - TF', '40', '2026-12-27T08:00:00Z'), "
      "('S-CAKE', 'CAKE', 'Stores - TF', '3.5', '2026-12-27T08:00:00Z'), "
      "('S-RICE', 'RICE', 'Stores - TF', '60.25', '2026-12-27T08:00:00Z')");
  for (const CatalogueBatch& batch : kCatalogueBatches) {
    db.execute(
        "INSERT INTO batch (batch_no, item_code, expiry_date, disabled, qty, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'x')",
        batch.batch_no, batch.item_code,
        batch.expiry_date ? std::optional<std::string>(*batch.expiry_date) : std::nullopt, batch.disabled ? 1 : 0,
        batch.qty);
  }
  db.execute(
      "INSERT INTO pricing_rule (name, apply_on, price_or_product_discount, rate_or_discount, discount_percentage, "
      "rate_minor, min_qty, min_amt_minor, items_json, free_item, free_qty, is_recursive, recurse_for, priority, "
      "updated_at) VALUES "
      "('Mint 10%', 'Item Code', 'Price', 'Discount Percentage', '10', 0, '0', 0, "
      "'[{\"item_code\":\"MINT\",\"uom\":null}]', NULL, '0', 0, '0', 1, 'x'), "
      "('Tea 7.5% from 6', 'Item Code', 'Price', 'Discount Percentage', '7.5', 0, '6', 0, "
      "'[{\"item_code\":\"TEA\",\"uom\":null}]', NULL, '0', 0, '0', 1, 'x'), "
      "('Rice by the kilo', 'Item Code', 'Price', 'Rate', '0', 1875, '3', 0, "
      "'[{\"item_code\":\"RICE\",\"uom\":\"Kg\"}]', NULL, '0', 0, '0', 1, 'x'), "
      "('Cup per 3 mint', 'Item Code', 'Product', NULL, '0', 0, '3', 0, "
      "'[{\"item_code\":\"MINT\",\"uom\":null}]', 'CUP', '1', 1, '3', 2, 'x'), "
      "('Milk with cake', 'Item Code', 'Product', NULL, '0', 0, '2', 0, "
      "'[{\"item_code\":\"CAKE\",\"uom\":null}]', 'MILK', '1', 0, '0', 1, 'x'), "
      "('Big bill 4%', 'Transaction', 'Price', 'Discount Percentage', '4', 0, '0', 30000, '[]', NULL, '0', 0, "
      "'0', 1, 'x')");
}

// The outlet profile with the catalogue's taxes (VAT 15% inside the price,
// service 10% on top; Reduced takes VAT to 5%, Zero takes both to 0) at
// `precision` decimals, the grand total rounded to `rounding_unit`, rate and
// discount changes allowed. A profile that does not read throws.
inline Bootstrap cart_catalogue_bootstrap(std::int64_t precision, std::string_view rounding_unit,
                                          bool disable_rounded_total) {
  auto read = read_bootstrap_text(profile_text(
      R"("taxes":[{"charge_type":"On Net Total","account_head":"VAT - TF","description":"VAT 15%","rate":15,)"
      R"("included_in_print_rate":1},{"charge_type":"On Net Total","account_head":"Service - TF",)"
      R"("description":"Service 10%","rate":10,"included_in_print_rate":0}],)"
      R"("item_tax_templates":[{"name":"Reduced","taxes":[{"tax_type":"VAT - TF","tax_rate":5}]},)"
      R"({"name":"Zero","taxes":[{"tax_type":"VAT - TF","tax_rate":0},{"tax_type":"Service - TF","tax_rate":0}]}])"));
  if (!read) throw std::runtime_error(read.error().message);
  Bootstrap bootstrap = std::move(*read);
  bootstrap.profile.currency_precision = precision;
  bootstrap.profile.smallest_currency_fraction_value = dec(rounding_unit);
  bootstrap.profile.disable_rounded_total = disable_rounded_total;
  bootstrap.profile.allow_rate_change = true;
  bootstrap.profile.allow_discount_change = true;
  return bootstrap;
}

}  // namespace pos::testing
