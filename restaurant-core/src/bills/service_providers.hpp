#pragma once

// The outlet's service providers (delivery partners) read from their cached
// master records. Reads only, on the caller's connection.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

struct ServiceProvider {
  std::string name;
  std::string provider_name;
  std::optional<std::string> provider_name_ar;
  std::string price_list;  // empty when the record names none
  bool enabled = true;
  std::int64_t sort_order = 0;
  bool shared = false;

  bool operator==(const ServiceProvider&) const = default;
};

// None for a record without a text name that is not blank. Texts are
// trimmed; "enabled" is off only when it reads as the integer 0.
std::optional<ServiceProvider> read_service_provider(const pos::JsonValue& record);

// The records that read, by sort order, then name.
Result<std::vector<ServiceProvider>> load_service_providers(pos::Connection& db);

std::map<std::string, bool> provider_enabled(std::span<const ServiceProvider> providers);

}  // namespace restaurant
