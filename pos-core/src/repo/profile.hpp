#pragma once

// The outlet profile the device last received, kept in the single
// `profile_cache` row so that the till starts, sells and prints while the
// server is away, and the site's time zone that goes with it. Bootstrap::load_cached
// reads it back.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace pos {

// Whether the POS Profile can work offline; the first failed check as a
// validation error.
Result<void> check_pos_profile(const Bootstrap& bootstrap);

// Checks the profile and replaces the cached row with it: the downloaded
// document it was read from as compact text without the terminals' security
// tokens (their stored flags stay), and the site zone, which is the profile's
// own known zone, else the one the server last reported, else the previous
// cache's. A document that is not a JSON object is refused and nothing is
// written, since it could not be read back.
Result<void> save_profile_cache(Connection& connection, const Bootstrap& bootstrap, const JsonValue& document,
                                Instant now);
Result<void> save_profile_cache_job(Database& database, const Bootstrap& bootstrap, const JsonValue& document,
                                    Instant now);

// The cached document text as stored; none when nothing is cached.
// The cached profile's stored text; none before the first download.
Result<std::optional<std::string>> cached_profile_json(Connection& connection);
Result<std::optional<std::string>> load_bootstrap_json_job(Database& database);

// Keeps the zone the server reports, when it is a known one, on the device
// row, and on the cached row too unless the cached document names a known
// zone of its own.
Result<void> refresh_site_timezone(Connection& connection, std::optional<std::string_view> reported, Instant now);

// Bootstrap::load_required's profile, shared with every other reader of the
// same cached row rather than copied.
Result<std::shared_ptr<const Bootstrap>> load_required_profile(Connection& connection);

// The cached profile's currency precision held to 0..6; none before a profile
// is cached.
Result<std::optional<std::uint32_t>> cached_currency_precision(Connection& connection);

Result<void> clear_profile_cache(Connection& connection);

}  // namespace pos
