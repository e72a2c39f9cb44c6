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

// None for a record without a text name that is not blank. Texts are
// trimmed; "enabled" is off only when it reads as the integer 0.
std::optional<ServiceProvider> read_service_provider(const pos::JsonValue& record);

// The records that read, by sort order, then name.
Result<std::vector<ServiceProvider>> load_service_providers(pos::Connection& db);

std::map<std::string, bool> provider_enabled(std::span<const ServiceProvider> providers);

// The first provider named exactly `name` (no trimming), or none.
const ServiceProvider* provider_by_name(std::span<const ServiceProvider> providers, std::string_view name);

}  // namespace restaurant
