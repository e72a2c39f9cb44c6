/*
 * Gathers what a ticket needs beyond the order itself: station name, table label, fonts and
 * second-language names. The context builder reads the station record first, as its second
 * language decides whether the translation maps are built at all. JSON records are read leniently:
 * one of the wrong shape is passed over rather than reported.
 */
#include "restaurant-core/src/printing/kot_ticket_context.hpp"

#include <algorithm>

#include "pos-core/src/base/char_class.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {
namespace {

using pos::JsonValue;

// Lets callers chain lookups without checking types: a value that is not an object answers like an
// object without the key.
const JsonValue* member(const JsonValue& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

std::optional<std::string> translated(const JsonValue& record, std::string_view language) {
  const JsonValue* translations = member(record, "translations");
  if (translations == nullptr || !translations->is_object()) return std::nullopt;
  return json_text(translations->find(language));
}

// `env.tables` is dereferenced only for an order with a table, and must be set then. An unknown
// table gives no label.
std::optional<std::string> table_label_of(const OrderState& order, const OutletEnv& env) {
  if (!order.table) return std::nullopt;
  const auto label = env.tables->first_labels.find(*order.table);
  return label == env.tables->first_labels.end() ? std::nullopt : label->second;
}

}  // namespace

// Builds the item and option names for one language. Nothing is overwritten: emplace keeps the
// first name stored, so the order of the sources is their priority.
TicketTranslations item_translation_map(std::string_view language, std::span<const JsonValue> item_translations,
                                        std::span<const JsonValue> modifier_groups,
                                        const std::map<std::string, std::string>& arabic_item_names) {
  const bool arabic = language == "ar";
  TicketTranslations out;
  for (const JsonValue& record : item_translations) {
    const auto code = json_text(member(record, "item_code"));
    const auto name = translated(record, language);
    if (code && name) out.items.emplace(*code, *name);
  }
  if (arabic) {
    // Runs after the translation records, so these names fill only the codes that have none yet.
    for (const auto& [code, name] : arabic_item_names) out.items.emplace(code, name);
  }
  for (const JsonValue& group : modifier_groups) {
    const auto group_name = json_text(member(group, "name"));
    const JsonValue* options = member(group, "options");
    // A group without a name is skipped whole, because the name is half of each option's key.
    if (!group_name || options == nullptr || !options->is_array()) continue;
    for (const JsonValue& option : options->items()) {
      const auto id = json_text(member(option, "id"));
      if (!id) continue;
      auto name = translated(option, language);
      // For Arabic, an option without a translation falls back to its own `name_ar`; other
      // languages have no fallback.
      if (!name && arabic) name = json_text(member(option, "name_ar"));
      if (name) out.options.emplace(std::pair{*group_name, *id}, std::move(*name));
    }
  }
  return out;
}

KotTicketContext build_kot_ticket_context(std::shared_ptr<const pos::PrintFonts> fonts, const OrderState& order,
                                          const OutletEnv& env, const ItemNameRecords& names,
                                          const JsonValue& station) {
  KotTicketContext context;
  const JsonValue* station_name = member(station, "station_name");
  if (station_name != nullptr && station_name->is_string()) context.station_name = station_name->as_string();
  context.table_label = table_label_of(order, env);
  context.fonts = std::move(fonts);
  const JsonValue* second_language = member(station, "second_language");
  context.second_language = json_text(second_language);
  // Without a second language the translations stay unset.
  if (context.second_language) {
    context.translations = item_translation_map(*context.second_language, names.item_translations,
                                                names.modifier_groups, names.arabic_item_names);
  }
  // Arabic only for the stored text "ar" exactly, not for " ar " or "AR".
  context.arabic = second_language != nullptr && second_language->is_string() && second_language->as_string() == "ar";
  return context;
}

// The three known types have fixed pairs. Another type gets an English text only, made from its
// code: "pick_up" becomes "Pick up".
BilingualText kitchen_order_type_label(std::string_view order_type) {
  if (order_type == "takeaway") return bilingual_pair("Takeaway", "سفري");
  if (order_type == "delivery") return bilingual_pair("Delivery", "توصيل");
  if (order_type == "dine_in") return bilingual_pair("Dine in", "داخل المطعم");
  std::string words(order_type);
  std::ranges::replace(words, '_', ' ');
  if (!words.empty()) words.front() = pos::ascii_upper(words.front());
  return {std::move(words), std::nullopt};
}

// Zero copies still gives one, the same as a count of 1. The full size is reserved up front: 3
// copies of 200 bytes reserve 600.
std::string repeat_copies(std::string bytes, std::uint32_t copies) {
  if (copies <= 1) return bytes;
  std::string out;
  out.reserve(bytes.size() * copies);
  for (std::uint32_t n = 0; n < copies; ++n) out += bytes;
  return out;
}

}  // namespace restaurant
