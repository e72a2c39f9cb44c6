#pragma once

// The outlet version the screens poll to know when to reload the outlet's
// data, and the clean-up of provisional items the back office accepted. Each
// call runs on the caller's connection; callers own the transaction.

#include <cstdint>
#include <span>
#include <string>

#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// SipHash-1-3 (one compression round, three finalisation rounds) of `data`
// under the 128-bit key (k0, k1).
std::uint64_t siphash13(std::span<const unsigned char> data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// 16 lower-case hex digits that change whenever the counts or latest
// `updated_at` of the outlet's tables, an item picture's version, or the
// cached outlet profile (its "server_time" aside) change.
Result<std::string> outlet_data_version(pos::Connection& db);

// For each item the back office accepted ("provisional:{code}" = 'accepted'
// in `rest_meta`): deletes the price rows the till made for it (`item_price`
// and "channel_price" records named "LOCAL-{code}-…", matched as a literal
// prefix) and its `rest_meta` mark. Stops at the first failing statement.
Result<void> clear_accepted_provisional_prices(pos::Connection& db);

}  // namespace restaurant
