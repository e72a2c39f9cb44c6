#pragma once

// What a till's links upward are built from: the connector's options and the
// server credential kept in the credential store.

#include <optional>
#include <string>

#include "pos-core/src/app/config.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/repo/device.hpp"

namespace pos {

class PosApp;

// The options of the till's links upward: its connector's, the defaults
// without one.
ErpHttpOptions link_options(const PosApp& app);

// The stored server credential of a device that names its server. Every
// problem only logs: the caller goes on without a credential.
std::optional<ApiCredential> stored_credential(SecretStore& store, const DeviceProfile& device);

// The stored form `split_api_token` reads back.
std::string join_api_token(const ApiCredential& credential);

}  // namespace pos
