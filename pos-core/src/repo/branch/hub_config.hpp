#pragma once

// The branch master's own settings (`hub_config`, one row). Its key column
// stays empty: the key lives in the credential store. Runs in the caller's job.

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

struct HubConfigRow {
  std::uint16_t port = 0;
  std::string cert_pem;
  std::string fingerprint;  // stored form, upper case
};

// None when this till was never made the branch master.
Result<std::optional<HubConfigRow>> load_hub_config(Connection& connection);

}  // namespace pos
