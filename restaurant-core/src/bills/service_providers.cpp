/*
 * Turns cached service_provider records into provider values and answers lookups on them by name.
 * Records that from_record cannot read are dropped from the loaded list, and a lookup of display
 * names then falls back to the order's own text.
 */
#include "restaurant-core/src/bills/service_providers.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/masters.hpp"

namespace restaurant {
Result<std::vector<ServiceProvider>> load_service_providers(pos::Connection& db) {
  TRY_ASSIGN(const auto records, load_master_records(db, "service_provider"));
  std::vector<ServiceProvider> providers;
  for (const pos::JsonValue& record : records) {
    if (auto provider = ServiceProvider::from_record(record)) providers.push_back(std::move(*provider));
  }
  // Names break ties in sort order; records equal in both keep the order they were loaded in.
  std::ranges::stable_sort(providers, [](const ServiceProvider& a, const ServiceProvider& b) {
    return std::tie(a.sort_order, a.name) < std::tie(b.sort_order, b.name);
  });
  return providers;
}

Result<std::optional<ProviderNames>> find_service_provider(pos::Connection& db, std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view name = pos::trim(*text);
  if (name.empty()) return std::nullopt;
  TRY_ASSIGN(const auto record, read_master_record(db, "service_provider", name));
  if (record) {
    if (auto provider = ServiceProvider::from_record(*record)) {
      return ProviderNames{std::move(provider->provider_name), std::move(provider->provider_name_ar)};
    }
  }
  return ProviderNames{std::string(name), std::nullopt};
}

std::map<std::string, bool> provider_enabled(std::span<const ServiceProvider> providers) {
  std::map<std::string, bool> enabled;
  // With duplicate names the last one wins, whereas provider_by_name returns the first.
  for (const ServiceProvider& provider : providers) enabled.insert_or_assign(provider.name, provider.enabled);
  return enabled;
}

// The pointer refers into the caller's span, so it is valid only while that storage lives
// unchanged.
const ServiceProvider* provider_by_name(std::span<const ServiceProvider> providers, std::string_view name) {
  const auto found = std::ranges::find(providers, name, &ServiceProvider::name);
  return found == providers.end() ? nullptr : &*found;
}

}  // namespace restaurant
