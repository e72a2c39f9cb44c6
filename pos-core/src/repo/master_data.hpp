#pragma once

// Pages of pulled master data applied to their tables, inside the caller's
// transaction: the records in order, then the tombstones (names the back
// office removed). The first failure ends the page; the caller rolls back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"

namespace pos {

// A removed rule stays, disabled. `currency_precision` is the cached outlet
// profile's, none when no profile is cached; amounts go to minor units at it,
// held to 0..6.
Result<void> apply_pricing_rule_page(Connection& connection, std::span<const JsonValue> records,
                                     std::span<const std::string> tombstones,
                                     std::optional<std::int64_t> currency_precision, Instant now);

// With a PIN key a plain server hash is stored sealed, with the source digest
// of the server text, and a stored seal of the same server hash under the same
// key is kept; otherwise the server hash is stored trimmed, without source. A
// removed cashier stays, disabled, without PIN or roles.
Result<void> apply_cashier_page(Connection& connection, std::span<const JsonValue> records,
                                std::span<const std::string> tombstones, const PinKey* pin_key, Instant now);

// A removed group is deleted.
Result<void> apply_item_group_page(Connection& connection, std::span<const JsonValue> records,
                                   std::span<const std::string> tombstones, Instant now);

// A removed unit is deleted by its trimmed name.
Result<void> apply_uom_page(Connection& connection, std::span<const JsonValue> records,
                            std::span<const std::string> tombstones, Instant now);

// Every pricing rule, then every item group.
Result<void> clear_pricing_rules_and_groups(Connection& connection);

}  // namespace pos
