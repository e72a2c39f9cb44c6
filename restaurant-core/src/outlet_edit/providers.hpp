#pragma once

// Service providers saved on the till: the checks of the form, the record
// written at once to the master cache with its pending marker, the outlet
// edit queued in the same transaction, and the administration list. The
// save opens its own transaction; the writer runs in its caller's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/repo/sync/document_kind_registry.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"

namespace restaurant {

struct CheckedProviderInput {
  std::string provider_name;
  std::optional<std::string> provider_name_ar;
  std::string commission_percent;  // without trailing zeros; "0" when not given

  bool operator==(const CheckedProviderInput&) const = default;
};

// The names and the percentage of the form, or the validation error of the
// first problem.
Result<CheckedProviderInput> check_provider_input(const AdminProviderInput& input);

// The payload's "name" trimmed, else its "provider_name" trimmed, else "".
std::string provider_record_name(const pos::JsonValue& payload);

// The event's local id of a provider: its name when that is an editable
// code, else "P-" and the name's FNV-1a hash in 16 hex digits.
std::string provider_local_id(std::string_view name);

// Writes the provider of an outlet-edit payload over its cached record and
// marks it pending.
Result<void> upsert_outlet_provider(pos::Connection& db, const pos::JsonValue& payload, pos::Instant time);

// Saves the provider in one transaction with its outlet-edit event; the
// provider's name.
Result<std::string> save_provider_job(pos::Connection& db, const pos::DocumentKindRegistry& registry,
                                      const AdminProviderInput& input, std::string_view approver,
                                      const pos::Clock& clock);

// One provider of the administration list.
struct ProviderListEntry {
  std::string name;
  std::string provider_name;
  std::optional<std::string> provider_name_ar;
  std::string price_list;
  bool enabled = true;
  std::int64_t sort_order = 0;
  std::string commission_percent;
  bool fixed = false;  // "fixed", else "percent"
  std::string commission_amount;
  bool pending = false;

  bool operator==(const ProviderListEntry&) const = default;
};

// The cached providers by sort order, then name; reads only.
Result<std::vector<ProviderListEntry>> provider_list_job(pos::Connection& db);

// The list as the interface reads it, keys in field order.
pos::JsonValue provider_list_json(const std::vector<ProviderListEntry>& providers);

}  // namespace restaurant
