#pragma once

// The application's fixed configuration, compiled into the executable.

#include <string_view>

namespace tovira {

inline constexpr std::string_view kProductName = "Tovira Restaurant";
inline constexpr std::string_view kAppVersion = TOVIRA_VERSION;
inline constexpr std::string_view kAppIdentifier = "com.tovira.restaurant";
// The platform text of this build, sent to the back office and the interface.
inline constexpr std::string_view kPlatform = "linux";

// The pages are served from this origin; only pages from it may call commands.
inline constexpr std::string_view kAppScheme = "tovira";
inline constexpr std::string_view kAppOrigin = "tovira://app/";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "connect-src 'self'";

// The addresses and the update key chosen when the application was built;
// empty when the build gave none.
struct BuiltInSettings {
  std::string_view server_directory_url;
  std::string_view sign_in_gateway_url;
  std::string_view default_server_url;
  // Base64 of the minisign public key file update packages are signed with.
  std::string_view updater_public_key;
};

BuiltInSettings built_in_settings();

}  // namespace tovira
