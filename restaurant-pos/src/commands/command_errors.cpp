/*
 * Logs internal command failures and writes a failed command's error as JSON for the pages.
 */
#include "restaurant-pos/src/commands/command_errors.hpp"

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/json/write.hpp"

namespace tovira {

const restaurant::RestaurantError& log_command_error(const restaurant::RestaurantError& error) {
  if (error.code == restaurant::ErrorCode::internal) {
    pos::log_event(pos::LogLevel::error, fmt::format("command failed: {}", error.message));
  }
  return error;
}

std::string command_failure_json(const restaurant::RestaurantError& error, const restaurant::KnownSites& sites,
                                 FailurePath path) {
  // A copy, taken after logging: masking below changes neither the caller's error nor the logged
  // text, which keeps its addresses.
  restaurant::RestaurantError shown = log_command_error(error);
  if (path == FailurePath::common) shown.message = restaurant::mask_site_urls(sites, shown.message);
  return pos::write_json(shown.to_ui_json());
}

}  // namespace tovira
