#pragma once

// The answer of server_directory: the servers a new till may connect to and
// where the list came from.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "restaurant-core/src/records/setup/server_directory.hpp"

namespace tovira::commands {

// "servers" (each "name", "url", in the directory's order), "source"
// ("online", "cached" or "builtin"), then "fetchedAt" (null when the list was
// never fetched), in that order.
std::string server_directory_answer(std::span<const restaurant::ServerEntry> servers, std::string_view source,
                                    const std::optional<std::string>& fetched_at);

}  // namespace tovira::commands
