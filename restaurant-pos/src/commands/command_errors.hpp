#pragma once

// How a command's failure reaches the pages: an internal failure is logged
// with its full text, the message is stripped of server addresses, and the
// pages receive {"code", "message"}.

#include <string>

#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/setup/known_sites.hpp"
#include "restaurant-pos/src/commands/command_table.hpp"

namespace tovira {

// Logs an internal failure at error level, "command failed: {}", and gives
// the error back unchanged; other codes pass unlogged.
const restaurant::RestaurantError& log_command_error(const restaurant::RestaurantError& error);

// The failure's JSON text for the pages by its path: on the common one
// logged and its message masked with the known sites, its code kept.
std::string command_failure_json(const restaurant::RestaurantError& error, const restaurant::KnownSites& sites,
                                 FailurePath path = FailurePath::common);

}  // namespace tovira
