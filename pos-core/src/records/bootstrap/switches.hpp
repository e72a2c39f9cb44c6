#pragma once

// Switches read from a cached outlet profile, and the site's date. None
// touches the database.

#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"

namespace pos {

// A switch's value: booleans as they are, integers within int64 on when not
// 0, strings on when trimmed they are exactly "true" or "1"; anything else,
// other numbers included, is off.
bool json_flag(const JsonValue& value);

// The switch of that name in the profile's "credit" object; off when the
// profile has no such object.
bool credit_flag(const Bootstrap& bootstrap, std::string_view key);

// The "enabled" switch of the profile's "credit" object.
bool house_account_enabled(const Bootstrap& bootstrap);

// Both the "enabled" and "new_customer_facility" switches of its "credit"
// object.
bool allows_new_customer_facility(const Bootstrap& bootstrap);

// The switch of that exact name in the profile's "features" object.
bool server_feature_enabled(const Bootstrap& bootstrap, std::string_view feature);

// The date at `now` in the site's zone, "YYYY-MM-DD"; in the computer's own
// zone when the profile names no known zone, and in UTC when the computer has
// none either.
std::string site_date_text(const Bootstrap& bootstrap, Instant now);

}  // namespace pos
