#pragma once

// What a kitchen ticket's layout needs besides the ticket: the station's name
// and second language, the table's label, the print fonts, the second-language
// names of items and modifier options and the fixed words a ticket prints;
// with the kitchen's order-type label and the copies of a finished job.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/escpos/raster_text.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/printing/print_labels.hpp"

namespace restaurant {

// The words a kitchen ticket prints besides its lines; the layout decides
// where each goes.
struct KitchenTicketWords {
  std::string_view table = "Table";
  std::string_view rush = "RUSH";
  std::string_view refire = "REFIRE";
  std::string_view void_mark = "VOID";
  std::string_view seat = "Seat";
  std::string_view course = "Course";
  std::string_view cancel_banner = "CANCELLED - DO NOT PREPARE";
  std::string_view void_banner = "VOID - STOP, DO NOT PREPARE";
  std::string_view offline_change = "Not on the order: it was changed at the till while the outlet hub was down";
  std::string_view reprint = "REPRINT";

  bool operator==(const KitchenTicketWords&) const = default;
};

// Second-language names for a ticket.
struct TicketTranslations {
  std::map<std::string, std::string> items;                            // item code -> name
  std::map<std::pair<std::string, std::string>, std::string> options;  // (group name, option id) -> name

  bool operator==(const TicketTranslations&) const = default;
};

// The names in `language` from the "item_translation" records ({"item_code",
// "translations": {language: name}}) and the options of the "modifier_group"
// records ({"name", "options": [{"id", "translations", "name_ar"}]}). For
// "ar", items without a translation take their Arabic catalogue name and
// options their "name_ar".
TicketTranslations item_translation_map(std::string_view language, std::span<const pos::JsonValue> item_translations,
                                        std::span<const pos::JsonValue> modifier_groups,
                                        const std::map<std::string, std::string>& arabic_item_names);

// The cached records the second-language names come from.
struct ItemNameRecords {
  std::span<const pos::JsonValue> item_translations;
  std::span<const pos::JsonValue> modifier_groups;
  const std::map<std::string, std::string>& arabic_item_names;  // item code -> Arabic name
};

struct KotTicketContext {
  std::string station_name;  // empty when the station has none
  std::optional<std::string> table_label;
  std::shared_ptr<const pos::PrintFonts> fonts;  // null when none were loaded
  std::optional<std::string> second_language;
  KitchenTicketWords words;
  TicketTranslations translations;  // empty without a second language
  bool arabic = false;              // the stored second language is exactly "ar"
};

// From the station's master record ("station_name", "second_language") and
// the label of the order's table among the outlet's table records.
KotTicketContext build_kot_ticket_context(std::shared_ptr<const pos::PrintFonts> fonts, const OrderState& order,
                                          const OutletEnv& env, const ItemNameRecords& names,
                                          const pos::JsonValue& station);

// "Dine in", "Takeaway" and "Delivery" with their Arabic forms; any other
// type as words ("quick_sale" is "Quick sale") without a second text.
BilingualText kitchen_order_type_label(std::string_view order_type);

// The name given for the second language, else the one stored under the key
// (an item code, or a modifier group and option id), else none.
template <typename Key>
std::optional<std::string> second_name_for(const std::optional<std::string>& second_name,
                                           const std::map<Key, std::string>& translations, const Key& key) {
  if (second_name && !pos::is_blank(*second_name)) return second_name;
  const auto found = translations.find(key);
  if (found == translations.end()) return std::nullopt;
  return found->second;
}

// The bytes `copies` times over, in one job; 0 or 1 copy leaves them as they are.
std::string repeat_copies(std::string bytes, std::uint32_t copies);

}  // namespace restaurant
