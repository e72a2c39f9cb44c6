#pragma once

// Names that the cached outlet profile gives, each read in a database job of
// its own.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"

namespace restaurant {

// The cached outlet profile's payment terminal names in order, trimmed, blank
// ones left out; none when no profile is cached.
pos::Result<std::optional<std::vector<std::string>>> cached_payment_terminal_names(pos::PosApp& app);

}  // namespace restaurant
