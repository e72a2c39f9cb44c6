/*
 * Decides who may change the prices that a provider shares with the company, and works out an
 * item's channel prices before and after an edit. Both apply_price_edit and channel_price_texts
 * take the providers and price records from the caller's ChannelPriceSources and read the current
 * price through current_channel_price, so they agree on what counts as current. The only thing
 * changed here is the payload handed to apply_price_edit.
 */
#include "restaurant-core/src/outlet_edit/channel_prices.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/bootstrap/switches.hpp"
#include "restaurant-core/src/bills/menu_prices.hpp"
#include "restaurant-core/src/bills/service_providers.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/outlet_edit/menu_item_edit.hpp"
#include "restaurant-core/src/records/menu/item_sizes.hpp"

namespace restaurant {

namespace {

using pos::JsonValue;

// An edited shared price: only a text that reads as a decimal is a price.
std::optional<pos::Decimal> edited_price(const JsonValue& value) {
  // A JSON number such as 12.5 counts as no price, while the text " 12.5 " is trimmed and read.
  if (!value.is_string()) return std::nullopt;
  const auto price = pos::Decimal::parse(pos::trim(value.as_string()));
  if (!price) return std::nullopt;
  return *price;
}

// Accepts a null or non-object parent and answers null, which lets lookups be nested without a
// check between them. The pointer refers into the parent's member list, so it must not be used
// after that list changes.
JsonValue* mutable_member(JsonValue* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  for (auto& [name, value] : object->members()) {
    if (name == key) return &value;
  }
  return nullptr;
}

}  // namespace

// Either place can switch this on, but the settings cannot switch it off: a false there still
// falls through to the profile.
bool shared_prices_editable_setting(const pos::Bootstrap& profile, const JsonValue& settings) {
  constexpr std::string_view kKey = "shared_prices_editable";
  if (const JsonValue* in_settings = settings.is_object() ? settings.find(kKey) : nullptr;
      in_settings != nullptr && pos::json_flag(*in_settings)) {
    return true;
  }
  const JsonValue* top = profile.extension(kKey);
  return top != nullptr && pos::json_flag(*top);
}

// The setting is tested first, so the roles are read only when it is off. Role names are trimmed,
// then compared with exact case.
Result<bool> may_edit_shared_prices(pos::Connection& db, const pos::Bootstrap& profile, const JsonValue& settings,
                                    std::string_view user) {
  if (shared_prices_editable_setting(profile, settings)) return true;
  TRY_ASSIGN(const std::vector<std::string> roles, enabled_cashier_roles(db, user));
  return std::ranges::any_of(roles, [](const std::string& role) { return pos::trim(role) == "System Manager"; });
}

std::optional<pos::Decimal> current_channel_price(std::span<const JsonValue> records, std::string_view price_list,
                                                  std::string_view item_code) {
  for (const JsonValue& record : records) {
    if (!channel_price_matches(record, item_code, price_list)) continue;
    // A matching record that does not read as a price is skipped rather than ending the search, so
    // a later match can still supply the rate.
    if (auto price = parse_channel_price(record)) return price->rate;
  }
  return std::nullopt;
}

// Works in three stages: leave early when nothing is shared or the approver may edit, refuse the
// first shared price that differs, and strip the shared prices that are unchanged. A refusal can
// come after earlier providers were stripped, so a caller must not go on with the payload after an
// error.
Result<void> apply_price_edit(pos::Connection& db, const pos::Bootstrap& profile, const JsonValue& settings,
                              std::string_view item_code, std::string_view approver, JsonValue& payload,
                              const ChannelPriceSources& sources) {
  std::vector<const ServiceProvider*> shared;
  for (const ServiceProvider& provider : sources.providers) {
    if (provider.shared) shared.push_back(&provider);
  }
  if (shared.empty()) return {};
  TRY_ASSIGN(const bool may_edit, may_edit_shared_prices(db, profile, settings, approver));
  if (may_edit) return {};
  JsonValue* edited = mutable_member(mutable_member(&payload, "prices"), "providers");
  if (edited == nullptr || !edited->is_object()) return {};
  for (const ServiceProvider* provider : shared) {
    const JsonValue* entry = edited->find(provider->name);
    if (entry == nullptr) continue;
    const auto wanted = edited_price(*entry);
    const auto current = current_channel_price(sources.records, provider->price_list, item_code);
    // Having a price on one side only is a change too. With a current price of 10, "10" passes,
    // while "12" and null are refused; null with no current price passes.
    if (wanted.has_value() != current.has_value() || (wanted && *wanted != *current)) {
      return std::unexpected(RestaurantError(
          ErrorCode::validation, fmt::format("{} is shared by the company: only a System Manager changes its prices",
                                             provider->provider_name)));
    }
    // Ends the life of what entry points to, so this stays the last step for the provider.
    std::erase_if(edited->members(), [&](const auto& member) { return member.first == provider->name; });
  }
  return {};
}

std::vector<std::string> channel_price_texts(const ChannelPriceSources& sources, std::string_view item_code,
                                             const JsonValue* prices) {
  std::vector<std::string> texts;
  for (const std::string_view order_type : {"dine_in", "takeaway", "delivery"}) {
    if (auto text = channel_price_text(prices, order_type)) texts.push_back(std::move(*text));
  }
  const JsonValue* edited = prices != nullptr && prices->is_object() ? prices->find("providers") : nullptr;
  for (const ServiceProvider& provider : sources.providers) {
    // The presence of the key decides, not its value: a provider named in the edit never falls
    // back to its current price, even when its entry yields no text. A null prices pointer leaves
    // every provider on its current price.
    if (edited != nullptr && edited->is_object() && edited->find(provider.name) != nullptr) {
      if (auto text = channel_price_text(prices, fmt::format("{}{}", kProviderChannelPrefix, provider.name))) {
        texts.push_back(std::move(*text));
      }
    } else if (const auto current = current_channel_price(sources.records, provider.price_list, item_code)) {
      texts.push_back(current->to_string());
    }
  }
  return texts;
}

}  // namespace restaurant
