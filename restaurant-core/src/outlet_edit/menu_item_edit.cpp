/*
 * Writes one menu-item edit into the local tables in a fixed order: item, base price, channel
 * prices, sizes, then the pending marker. The stored item is read first, because the payload does
 * not supply its brand, barcodes and extra units and the new record must carry them over. Each
 * step returns its error at once and leaves earlier writes in place, so the caller's transaction
 * has to undo them. Channel prices are matched against records the caller loaded beforehand, while
 * the base price row is looked up in the database by the same query that other code can call.
 */
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/decimal.hpp"
#include "pos-core/src/base/money.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/records/masters/item_record.hpp"
#include "pos-core/src/repo/catalog.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/engine/item_sizes.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/menu/item_sizes.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

constexpr std::string_view kChannelPriceEntity = "channel_price";

// Absent, null and blank text all mean "no date" here, so records from different writers compare
// alike.
bool blank_or_absent(const JsonValue* value) {
  return value == nullptr || value->is_null() || (value->is_string() && pos::is_blank(value->as_string()));
}

RestaurantError core_failure(const pos::CoreError& error) { return RestaurantError::from_core(error); }

// What the tables hold for the item before the edit. Factors stay as text until item_record parses
// them.
struct StoredItem {
  pos::ItemRow row;
  std::vector<std::pair<std::string, std::string>> conversions;  // unit, factor text
  std::vector<pos::BarcodeRow> barcodes;
};

// An unknown code is an empty optional, not an error, since an edit may also create an item.
Result<std::optional<StoredItem>> load_stored_item(pos::Connection& db, std::string_view code) {
  auto row = pos::item_by_code(db, code);
  if (!row) return std::unexpected(core_failure(row.error()));
  if (!*row) return std::nullopt;
  StoredItem item{.row = std::move(**row), .conversions = {}, .barcodes = {}};
  TRY_ASSIGN(auto conversions, store_guarded([&] {
               return db.query<std::string, std::string>(
                   "SELECT uom, conversion_factor FROM item_uom WHERE item_code = ?1 ORDER BY uom", code);
             }));
  for (auto& [uom, factor] : conversions) item.conversions.emplace_back(std::move(uom), std::move(factor));
  auto barcodes = pos::item_barcodes(db, code);
  if (!barcodes) return std::unexpected(core_failure(barcodes.error()));
  item.barcodes = std::move(*barcodes);
  return item;
}

// Builds the whole record to write. Name, group, tax template and disabled state come from the
// payload alone, so a member left out is cleared or takes its fallback; it does not keep the
// stored value.
pos::ItemRecord item_record(const JsonValue& payload, const std::string& code, const std::string& uom,
                            const std::optional<StoredItem>& stored) {
  pos::ItemRecord record;
  record.item_code = code;
  record.item_name = json_text(payload.find("item_name")).value_or(code);
  record.item_name_ar = json_text(payload.find("item_name_ar"));
  record.item_group = json_text(payload.find("item_group"));
  record.stock_uom = uom;
  record.is_stock_item = false;
  record.disabled = edit_whole_number(payload.find("disabled")).value_or(0) != 0;
  record.item_tax_template = json_text(payload.find("item_tax_template"));
  // The item's unit always comes first with factor 1, as the other factors count against it.
  record.uoms.push_back({uom, pos::Decimal::from_int(1)});
  if (stored) {
    record.brand = stored->row.brand;
    record.barcodes = stored->barcodes;
    for (const auto& [unit, factor] : stored->conversions) {
      // The new unit is already in the list, and the former stock unit no longer has a factor of
      // its own. If an item moves from "Nos" to "Box", "Box" stays at 1 and the stored rows for
      // "Nos" and "Box" are both passed over; a third unit keeps its stored factor.
      if (unit == uom || unit == stored->row.stock_uom) continue;
      const auto parsed = pos::Decimal::parse(pos::trim(factor));
      if (!parsed) continue;  // an unreadable stored factor is no conversion
      record.uoms.push_back({unit, *parsed});
    }
  }
  return record;
}

// Reusing the name of the row that find_base_price_row picks makes the save replace the price the
// form showed. Without such a row, an item "TEA" gets "LOCAL-TEA-default", the same name on each
// save.
Result<std::string> base_price_row_name(pos::Connection& db, const std::string& code, const std::string& uom) {
  TRY_ASSIGN(std::optional<BasePriceRow> row, find_base_price_row(db, code, uom));
  if (row) return std::move(row->name);
  return fmt::format("LOCAL-{}-default", code);
}

Result<void> write_base_price(pos::Connection& db, const pos::Bootstrap& profile, const JsonValue& payload,
                              const std::string& code, const std::string& uom, pos::Instant time) {
  const auto text = channel_price_text(payload.find("prices"), "default");
  // An edit without a default price leaves the stored base price as it is. Channel prices differ:
  // there, a missing price deletes the record.
  if (!text) return {};
  const auto rate = pos::Decimal::parse(*text);
  if (!rate) return std::unexpected(RestaurantError(ErrorCode::validation, "price"));
  TRY_ASSIGN(std::string name, base_price_row_name(db, code, uom));
  const pos::ItemPriceRecord record{.name = std::move(name),
                                    .item_code = code,
                                    .uom = uom,
                                    .price_list_rate = *rate,
                                    .currency = profile.profile.currency,
                                    .valid_from = std::nullopt,
                                    .valid_upto = std::nullopt,
                                    .modified = std::nullopt};
  const std::uint32_t precision = pos::held_currency_precision(profile.profile.currency_precision);
  if (auto written = pos::upsert_item_price(db, record, precision, time); !written) {
    return std::unexpected(core_failure(written.error()));
  }
  return {};
}

// Tells whether the payload has a member for the provider at all, whatever its value. This
// separates a price that was cleared from a provider the edit did not mention.
bool names_provider(const JsonValue* prices, std::string_view provider) {
  if (prices == nullptr || !prices->is_object()) return false;
  const JsonValue* providers = prices->find("providers");
  return providers != nullptr && providers->is_object() && providers->find(provider) != nullptr;
}

// Brings the cached records of each channel's price list in line with the payload: a price is
// written, a missing one removes the undated records of the item on that list.
Result<void> write_channel_prices(pos::Connection& db, const pos::Bootstrap& profile, const JsonValue& settings,
                                  const JsonValue& payload, const std::string& code, const std::string& uom,
                                  pos::Instant time, const ChannelPriceSources& sources) {
  const auto pricing = parse_pricing_settings(settings, profile.profile.selling_price_list);
  const JsonValue* prices = payload.find("prices");
  for (const PriceChannel& channel : price_channels(pricing, sources.providers)) {
    if (!channel.price_list) continue;
    // The default list's price is the base price, which write_base_price has handled, so it gets
    // no channel record here.
    if (pricing && *channel.price_list == pricing->default_price_list) continue;
    const bool provider_channel = channel.key.starts_with(kProviderChannelPrefix);
    // A provider the payload does not name keeps its records. Without this check, an edit that
    // leaves a provider out would delete that provider's price. Order types have no such check, so
    // leaving "takeaway" out clears its price.
    if (provider_channel && !names_provider(prices, channel.key.substr(kProviderChannelPrefix.size()))) continue;
    // These pointers refer to elements of sources.records, which must stay unchanged while the
    // loop runs.
    std::vector<const JsonValue*> matching;
    for (const JsonValue& record : sources.records) {
      if (channel_price_matches(record, code, *channel.price_list)) matching.push_back(&record);
    }
    const auto text = channel_price_text(prices, channel.key);
    if (!text) {
      for (const JsonValue* record : matching) {
        // Deletion goes by record name, so a match without a readable name is passed over.
        if (const auto name = json_text(record->find("name"))) {
          TRY(delete_master_record(db, kChannelPriceEntity, *name));
        }
      }
      continue;
    }
    // Starting from the first match keeps its name and any further members; unit and rate are then
    // set below for old and new records alike.
    JsonValue record = new_channel_price_record(matching.empty() ? nullptr : matching.front(), code,
                                                *channel.price_list, profile.profile.currency);
    record.set("uom", uom);
    record.set("price_list_rate", *text);
    TRY(upsert_master_record(db, kChannelPriceEntity, record, time));
  }
  return {};
}

}  // namespace

Result<ChannelPriceSources> load_channel_price_sources(pos::Connection& db) {
  ChannelPriceSources sources;
  TRY_ASSIGN(sources.providers, load_service_providers(db));
  TRY_ASSIGN(sources.records, load_master_records(db, kChannelPriceEntity));
  return sources;
}

Result<std::optional<BasePriceRow>> find_base_price_row(pos::Connection& db, std::string_view item_code,
                                                        std::string_view uom) {
  // The sort compares the unit first, then the origin, then the name. For the unit "Nos", a "Nos"
  // row called "LOCAL-TEA-default" therefore wins over a row without a unit under any other name.
  // The final sort by name makes the choice repeatable.
  TRY_ASSIGN(auto row, store_guarded([&] {
               return db.query_row<std::string, std::int64_t>(
                   "SELECT name, price_list_rate_minor FROM item_price WHERE item_code = ?1 AND disabled = 0 AND "
                   "(uom = ?2 OR uom IS NULL OR uom = '') AND (valid_from IS NULL OR valid_from = '') AND "
                   "(valid_upto IS NULL OR valid_upto = '') ORDER BY CASE WHEN uom = ?2 THEN 0 ELSE 1 END, "
                   "CASE WHEN name LIKE 'LOCAL-%' THEN 1 ELSE 0 END, name LIMIT 1",
                   item_code, uom);
             }));
  if (!row) return std::nullopt;
  auto& [name, rate_minor] = *row;
  return BasePriceRow{.name = std::move(name), .rate_minor = rate_minor};
}

// Compares bytes with fixed ASCII ranges, so the locale plays no part and any byte of a multi-byte
// UTF-8 character fails.
bool is_editable_code(std::string_view code) {
  if (code.empty() || code.size() > 64) return false;
  return std::ranges::all_of(code, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Booleans are tested before integers and texts. A number with a fraction such as 1.5 gives none,
// as do null, arrays and objects.
std::optional<std::int64_t> edit_whole_number(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_bool()) return value->as_bool() ? 1 : 0;
  if (value->is_integer()) return value->as_int64();
  if (value->is_string()) return pos::lenient_integer(*value);
  return std::nullopt;
}

std::string provisional_marker_key(std::string_view item_code) { return fmt::format("provisional:{}", item_code); }

// A channel without a price list is still returned, with an empty list, so callers must test
// price_list before using it.
std::vector<PriceChannel> price_channels(const std::optional<PricingSettings>& pricing,
                                         std::span<const ServiceProvider> providers) {
  std::vector<PriceChannel> channels;
  for (const std::string_view order_type : {"dine_in", "takeaway", "delivery"}) {
    channels.push_back({std::string(order_type), order_type_price_list(pricing, order_type)});
  }
  for (const ServiceProvider& provider : providers) {
    channels.push_back({fmt::format("{}{}", kProviderChannelPrefix, provider.name),
                        provider.price_list.empty() ? std::nullopt : std::optional(provider.price_list)});
  }
  return channels;
}

// Trims the stored texts but not the arguments: a stored " TEA " matches "TEA", while an argument
// " TEA " matches nothing. Callers pass trimmed values.
bool channel_price_matches(const JsonValue& record, std::string_view item_code, std::string_view price_list) {
  if (!record.is_object()) return false;
  const JsonValue* list = record.find("price_list");
  const JsonValue* code = record.find("item_code");
  if (list == nullptr || !list->is_string() || pos::trim(list->as_string()) != price_list) return false;
  if (code == nullptr || !code->is_string() || pos::trim(code->as_string()) != item_code) return false;
  return blank_or_absent(record.find("valid_from")) && blank_or_absent(record.find("valid_upto"));
}

JsonValue new_channel_price_record(const JsonValue* first_match, std::string_view item_code,
                                   std::string_view price_list, std::string_view currency) {
  if (first_match != nullptr) return *first_match;
  JsonValue record = JsonValue::object();
  record.set("name", fmt::format("LOCAL-{}-{}", item_code, price_list));
  record.set("price_list", price_list);
  record.set("item_code", item_code);
  record.set("currency", currency);
  // Null dates let channel_price_matches find this record again on the next edit.
  record.set("valid_from", nullptr);
  record.set("valid_upto", nullptr);
  return record;
}

Result<void> upsert_outlet_item(pos::Connection& db, const pos::Bootstrap& profile, const JsonValue& settings,
                                const JsonValue& payload, pos::Instant time, const ChannelPriceSources& sources) {
  const auto code = json_text(payload.find("local_id"));
  if (!code) return std::unexpected(RestaurantError(ErrorCode::validation, "local_id is required"));
  const std::string uom = json_text(payload.find("uom")).value_or("");

  // Must come before upsert_item, which writes the item that these stored values are read from.
  TRY_ASSIGN(const auto stored, load_stored_item(db, *code));
  if (auto written = pos::upsert_item(db, item_record(payload, *code, uom, stored), time); !written) {
    return std::unexpected(core_failure(written.error()));
  }
  TRY(write_base_price(db, profile, payload, *code, uom, time));
  TRY(write_channel_prices(db, profile, settings, payload, *code, uom, time, sources));
  TRY(apply_item_sizes(db, payload, *code, pos::held_currency_precision(profile.profile.currency_precision), time));
  // Written last, so a code is marked as pending after all its tables have been updated.
  return rest_meta_set(db, provisional_marker_key(*code), "pending");
}

}  // namespace restaurant
