#pragma once

// A till that is registered and has its POS profile cached, as a till is once
// it has been set up; no test framework here, a failed write throws.

#include <stdexcept>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/profile.hpp"

namespace pos::testing {

// Links the till to "https://erp.example" for the ERP user "erp.user",
// registers it as "T1" and caches `profile`, the text of a profile document.
inline void register_till(Connection& db, std::string_view profile, Instant now) {
  const auto bootstrap = read_bootstrap_text(profile);
  const auto document = parse_json(profile);
  if (!bootstrap || !document) throw std::runtime_error("the profile text does not read");
  if (!save_server_link(db, "https://erp.example", "erp.user", "15", false, false, now) ||
      !save_registration(db, "T1", "Till 1", "Main Street POS", "T1", now) ||
      !save_profile_cache(db, *bootstrap, *document, now)) {
    throw std::runtime_error("registering the till failed");
  }
}

}  // namespace pos::testing
