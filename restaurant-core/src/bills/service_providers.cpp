#include "restaurant-core/src/bills/service_providers.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {
namespace {

std::optional<std::string> trimmed_text(const pos::JsonValue& record, std::string_view key) {
  const pos::JsonValue* value = record.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view text = pos::trim(value->as_string());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The back office sends its check values as numbers, booleans or texts.
std::optional<std::int64_t> check_value(const pos::JsonValue& record, std::string_view key) {
  const pos::JsonValue* value = record.find(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_bool()) return value->as_bool() ? 1 : 0;
  return pos::lenient_integer(*value);
}

}  // namespace

std::optional<ServiceProvider> read_service_provider(const pos::JsonValue& record) {
  auto name = trimmed_text(record, "name");
  if (!name) return std::nullopt;
  ServiceProvider provider;
  provider.provider_name = trimmed_text(record, "provider_name").value_or(*name);
  provider.name = std::move(*name);
  provider.provider_name_ar = trimmed_text(record, "provider_name_ar");
  provider.price_list = trimmed_text(record, "price_list").value_or(std::string());
  provider.enabled = check_value(record, "enabled").value_or(1) != 0;
  provider.sort_order = check_value(record, "sort_order").value_or(0);
  provider.shared = check_value(record, "shared").value_or(0) != 0;
  return provider;
}

Result<std::vector<ServiceProvider>> load_service_providers(pos::Connection& db) {
  TRY_ASSIGN(const auto records, load_master_records(db, "service_provider"));
  std::vector<ServiceProvider> providers;
  for (const pos::JsonValue& record : records) {
    if (auto provider = read_service_provider(record)) providers.push_back(std::move(*provider));
  }
  std::ranges::stable_sort(providers, [](const ServiceProvider& a, const ServiceProvider& b) {
    return std::tie(a.sort_order, a.name) < std::tie(b.sort_order, b.name);
  });
  return providers;
}

std::map<std::string, bool> provider_enabled(std::span<const ServiceProvider> providers) {
  std::map<std::string, bool> enabled;
  for (const ServiceProvider& provider : providers) enabled.insert_or_assign(provider.name, provider.enabled);
  return enabled;
}

const ServiceProvider* provider_by_name(std::span<const ServiceProvider> providers, std::string_view name) {
  const auto found = std::ranges::find(providers, name, &ServiceProvider::name);
  return found == providers.end() ? nullptr : &*found;
}

}  // namespace restaurant
