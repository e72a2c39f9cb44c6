#pragma once

// The facade's links upward: to the back office directly, or for a terminal
// to its branch master with the master's certificate pinned; and the site
// finder's endpoint.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/app/runtime/config.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

// A link to a branch master and the check that vouches for it, which tells a
// refused certificate from a master that is away.
struct BranchMasterLink {
  ErpClient link;
  std::shared_ptr<PinnedVerifier> verifier;
};

// The master at `address` accepted by its certificate's fingerprint alone
// (HTTP/1.1, no host-name check: a master is reached by whatever address it
// has on the local network). No credential: for pairing, which hands it out.
ErpResult<BranchMasterLink> connect_branch_master(std::string_view address, std::string_view fingerprint,
                                                  const std::optional<ApiCredential>& credential,
                                                  const ApplicationProfile& profile, ErpHttpOptions options = {});

// The device's link: a terminal's goes to its master at `server_url` under
// the stored fingerprint, any other device's through `connector`.
ErpResult<ErpClient> connect_upstream(const ErpConnector& connector, const ApplicationProfile& profile,
                                      const DeviceProfile& device, std::string_view server_url,
                                      const ApiCredential& credential);

// Where the device setup asks which site an outlet belongs to.
struct SiteEndpoint {
  std::string url;
  std::string domain;  // the host without its first label when it has three or more

  bool operator==(const SiteEndpoint&) const = default;
};

// Only an https address on a named host; the parser's message, or "{} is not
// an https:// address on a domain".
std::expected<SiteEndpoint, std::string> find_site_endpoint(std::string_view address);

class PosApp;

// What a till's links upward are built from: the options of its links, its
// connector's (the defaults without one).
ErpHttpOptions link_options(const PosApp& app);

// The stored server credential of a device that names its server. Every
// problem only logs: the caller goes on without a credential.
std::optional<ApiCredential> stored_credential(SecretStore& store, const DeviceProfile& device);

// The stored form `split_api_token` reads back.
std::string join_api_token(const ApiCredential& credential);

}  // namespace pos
