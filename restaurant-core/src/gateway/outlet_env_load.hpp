#pragma once

// Builds the outlet environment from the local database, inside the caller's
// database job; reads only. A till never set up for an outlet is refused here.
// The environment read last is kept and handed out again (with the job's user
// and time) while the outlet environment version in `rest_meta` is unchanged.

#include <optional>
#include <string>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

inline constexpr std::string_view kNoOutletMessage = "Set up this till with an outlet first";

// not_configured kNoOutletMessage without a cached outlet profile or a
// registered device row.
Result<OutletEnv> load_outlet_env(pos::Connection& db, std::optional<std::string> acting_user, const pos::Clock& clock);

// The object under the cached outlet profile's "restaurant" member; none
// without a cached profile or when the member is no object.
Result<std::optional<pos::JsonValue>> load_restaurant_extension(pos::Connection& db);

}  // namespace restaurant
