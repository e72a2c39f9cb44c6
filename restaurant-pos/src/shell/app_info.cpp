/*
 * Collects the addresses and the update key from build-time macros into one value, so callers need
 * not name the macros.
 */
#include "restaurant-pos/src/shell/app_info.hpp"

namespace tovira {

BuiltInSettings built_in_settings() {
  return {
      .server_directory_url = TOVIRA_SERVER_DIRECTORY_URL,
      .sign_in_gateway_url = TOVIRA_SIGN_IN_GATEWAY_URL,
      .default_server_url = TOVIRA_DEFAULT_SERVER_URL,
      .updater_public_key = TOVIRA_UPDATER_PUBLIC_KEY,
  };
}

}  // namespace tovira
