/*
 * Builds the update check's endpoint from the stored device profile and the credential kept for
 * its server. The profile is read first, because its server URL is the key to the credential. A
 * missing piece gives an empty result, while a failed database or credential job is passed on as
 * an error.
 */
#include "pos-core/src/sync/update.hpp"

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

namespace {

bool is_unreserved(char byte) {
  return is_ascii_alnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

std::string percent_encoded(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain `char` may be signed, and a negative value would index outside the hex table. A space
    // (0x20) becomes "%20", and the UTF-8 bytes C3 A9 become "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(c)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

bool has_text(const std::optional<std::string>& value) { return value && !is_blank(*value); }

}  // namespace

std::string update_check_url(std::string_view server_url, std::string_view method, std::string_view device_id) {
  while (server_url.ends_with('/')) server_url.remove_suffix(1);
  // Each "{{{{" in the format string comes out as "{{", which leaves the updater's markers in the
  // URL. Only the device id is encoded; server and method go in as given.
  return fmt::format(
      "{}/api/method/{}?target={{{{target}}}}-{{{{arch}}}}&current_version={{{{current_version}}}}"
      "&device_id={}",
      server_url, method, percent_encoded(device_id));
}

Result<std::optional<UpdateEndpoint>> erp_token_header(PosApp& app) {
  TRY_ASSIGN(const std::optional<DeviceProfile> profile,
             app.db_task([](Connection& db) { return load_device_profile(db); }));
  if (!profile || !has_text(profile->server_url) || !has_text(profile->device_short) ||
      !has_text(profile->pos_profile) || !has_text(profile->offline_prefix)) {
    return std::nullopt;
  }
  const std::string& server_url = *profile->server_url;
  SecretStore& store = *app.config().secret_store;
  // The lookup uses the URL exactly as the profile stores it; trailing slashes are dropped only in
  // the check URL.
  TRY_ASSIGN(const std::optional<std::string> stored,
             app.credential_task([&] { return store.get_secret(server_url); }));
  // No secret, one that does not split into key and secret, and one that gives no valid header
  // value all end in the same empty result.
  if (!stored) return std::nullopt;
  const std::optional<ApiCredential> credential = split_api_token(*stored);
  if (!credential) return std::nullopt;
  const auto authorization = AuthorizationValue::token(credential->key, credential->secret);
  if (!authorization) return std::nullopt;
  UpdateEndpoint endpoint{
      .url = update_check_url(server_url, app.config().profile.update_check_method, profile->device_id),
      .authorization = authorization->header_value(),
      .hub_fingerprint = std::nullopt,
  };
  if (profile->role == DeviceRole::terminal && has_text(profile->hub_fingerprint)) {
    endpoint.hub_fingerprint = profile->hub_fingerprint;
  }
  return endpoint;
}

}  // namespace pos
