#pragma once

// The server directory's copy kept on the device, in rest_meta under
// "server_directory": read on the caller's connection, and as the site finder
// reads it, on the core's database. Beside it, the site the till was set up
// on, under "setup_site".

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/gateway/site_finder.hpp"
#include "restaurant-core/src/records/setup/known_sites.hpp"
#include "restaurant-core/src/records/setup/server_directory.hpp"

namespace restaurant {

// None when nothing usable is kept; a copy that does not read is logged as
// "server directory kept on the device is unreadable: {}" and counts as none.
// Fails only on the database.
Result<std::optional<KeptServerDirectory>> kept_server_directory(pos::Connection& db);

// The setup site kept on this till; a value that does not read counts as none.
Result<std::optional<KnownSite>> kept_setup_site(pos::Connection& db);
Result<void> keep_setup_site(pos::Connection& db, const KnownSite& site);

// The kept copy's site addresses, read in a database job of the core.
class StoredSiteDirectory final : public KeptSiteDirectory {
 public:
  explicit StoredSiteDirectory(pos::PosApp& app) : app_(app) {}

  Result<std::vector<std::string>> site_addresses() const override;

 private:
  pos::PosApp& app_;
};

}  // namespace restaurant
