#pragma once

// The one mode of payment that settles orders of service providers, named
// by the outlet's restaurant setting "service_provider_mode": usable only
// when it names a payment method of the outlet that is no cash mode. Read
// inside the caller's database job.

#include <optional>
#include <string>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// The setting trimmed when it names a payment method whose type is not
// "Cash" and which is not the till's cash mode; none otherwise.
std::optional<std::string> service_provider_payment_mode(const pos::Bootstrap& profile);

// The same of the cached profile. Fails only when it cannot be read.
Result<std::optional<std::string>> service_provider_payment_mode(pos::Connection& db);

}  // namespace restaurant
