/*
 * Builds the till's link to whatever stands above it. The stored credential is read and split,
 * then connect_upstream chooses by role: a terminal gets a client pinned to its branch master's
 * certificate, other roles go through the connector. find_site_endpoint stands apart and only
 * examines an address.
 */
#include "pos-core/src/app/upstream.hpp"

#include <utility>

#include <fmt/core.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/erp/server_url.hpp"

namespace pos {

ErpHttpOptions link_options(const PosApp& app) {
  return app.config().connector ? app.config().connector->options() : ErpHttpOptions{};
}

std::optional<ApiCredential> stored_credential(SecretStore& store, const DeviceProfile& device) {
  if (!device.server_url) return std::nullopt;
  const auto text = store.get_secret(*device.server_url);
  // Two layers are told apart: an error means the store could not be read, an empty optional that
  // it holds nothing for this server.
  if (!text) {
    log_warn(fmt::format("credential store unavailable: {}", text.error().message));
    return std::nullopt;
  }
  if (!*text) {
    log_warn("no stored credentials for the configured server");
    return std::nullopt;
  }
  auto credential = split_api_token(**text);
  if (!credential) log_warn("stored credentials are malformed");
  return credential;
}

std::string join_api_token(const ApiCredential& credential) {
  // Nothing is escaped, so a key containing ':' would not come back whole; check_required_text
  // refuses such keys.
  return fmt::format("{}:{}", credential.key, credential.secret);
}

ErpResult<BranchMasterLink> connect_branch_master(std::string_view address, std::string_view fingerprint,
                                                  const std::optional<ApiCredential>& credential,
                                                  const ApplicationProfile& profile, ErpHttpOptions options) {
  auto verifier = PinnedVerifier::pinned(std::string(fingerprint));
  std::optional<std::pair<std::string, std::string>> token;
  // Without a credential the link is still built, just with no token.
  if (credential) token.emplace(credential->key, credential->secret);
  TRY_ASSIGN(auto client, ErpHttpClient::with_token(address, token, hub_tls_client_config(verifier), options));
  // The prefixes have to be set here, because the client is shared as const from the next
  // statement on.
  client.set_prefixes(
      MethodPrefixes{.default_prefix = profile.primary_method_prefix, .further = profile.extra_method_prefixes});
  return BranchMasterLink{.link = ErpClient(std::make_shared<const ErpHttpClient>(std::move(client))),
                          .verifier = std::move(verifier)};
}

ErpResult<ErpClient> connect_upstream(const ErpConnector& connector, const ApplicationProfile& profile,
                                      const DeviceProfile& device, std::string_view server_url,
                                      const ApiCredential& credential) {
  if (device.role != DeviceRole::terminal) return connector.connect(server_url, credential.key, credential.secret);
  // A terminal's link is refused without a fingerprint, as there would be nothing to compare the
  // master's certificate with.
  if (!device.hub_fingerprint || is_blank(*device.hub_fingerprint)) {
    return std::unexpected(ErpError::decode("the branch master's certificate fingerprint is missing"));
  }
  TRY_ASSIGN(auto master,
             connect_branch_master(server_url, *device.hub_fingerprint, credential, profile, connector.options()));
  // Only the client is handed on; a caller that needs the verifier uses connect_branch_master
  // itself.
  return std::move(master.link);
}

std::expected<SiteEndpoint, std::string> find_site_endpoint(std::string_view address) {
  const std::string_view trimmed = trim(address);
  TRY_ASSIGN(auto parsed, parse_url(trimmed));
  if (parsed.scheme != "https" || parsed.host.empty() || is_ip_host(parsed.host)) {
    return std::unexpected(fmt::format("{} is not an https:// address on a domain", trimmed));
  }
  std::string domain = parsed.host;
  // The first label goes only when a second dot follows it: "till.shop.example" gives
  // "shop.example", while "shop.example" stays whole and is not cut down to "example".
  if (const auto first = domain.find('.');
      first != std::string::npos && domain.find('.', first + 1) != std::string::npos) {
    domain.erase(0, first + 1);
  }
  return SiteEndpoint{.url = std::move(parsed.url), .domain = std::move(domain)};
}

}  // namespace pos
