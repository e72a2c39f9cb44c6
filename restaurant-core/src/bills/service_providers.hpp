#pragma once

// The outlet's service providers (delivery partners) read from their cached
// master records. Reads only, on the caller's connection.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/setup_sections.hpp"

namespace restaurant {

// The records that read, by sort order, then name.
Result<std::vector<ServiceProvider>> load_service_providers(pos::Connection& db);

// The display names (name, Arabic name) of the provider an order's text
// names: its cached record's, else the trimmed text itself; none for no or a
// blank text. Only a failed read of the cache fails.
struct ProviderNames {
  std::string name;
  std::optional<std::string> name_ar;

  bool operator==(const ProviderNames&) const = default;
};
Result<std::optional<ProviderNames>> find_service_provider(pos::Connection& db, std::optional<std::string_view> text);

std::map<std::string, bool> provider_enabled(std::span<const ServiceProvider> providers);

// The first provider named exactly `name` (no trimming), or none.
const ServiceProvider* provider_by_name(std::span<const ServiceProvider> providers, std::string_view name);

}  // namespace restaurant
