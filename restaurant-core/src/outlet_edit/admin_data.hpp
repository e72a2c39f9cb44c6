#pragma once

// The outlet's choices the administration forms offer, in one answer: floors
// with their sections, item groups, units, the usual unit, item tax
// templates, the price lists per channel, the providers and the currency.
// Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/setup_sections.hpp"
#include "restaurant-core/src/records/value_readers.hpp"

namespace restaurant {

struct AdminItemGroup {
  std::string name;
  std::optional<std::string> name_ar;

  bool operator==(const AdminItemGroup&) const = default;
};

struct AdminUom {
  std::string name;
  bool whole_number = false;

  bool operator==(const AdminUom&) const = default;
};

struct AdminData {
  std::vector<FloorEntry> floors;
  std::vector<AdminItemGroup> item_groups;
  std::vector<AdminUom> uoms;
  std::optional<std::string> default_uom;
  std::vector<std::string> tax_templates;
  OrderTypePriceLists price_lists;
  std::vector<ServiceProvider> providers;
  std::string currency;
  std::uint32_t currency_precision = 2;

  bool operator==(const AdminData&) const = default;
};

Result<AdminData> admin_data_job(pos::Connection& db, const pos::Clock& clock);

// Keys in field order ("floors" ... "currencyPrecision").
pos::JsonValue admin_data_json(const AdminData& data);

}  // namespace restaurant
