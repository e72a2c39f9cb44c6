#include "restaurant-core/src/service/start/open.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/platform/private_folder.hpp"
#include "restaurant-core/src/outbox.hpp"
#include "restaurant-core/src/till_schema.hpp"

namespace restaurant {

namespace fs = std::filesystem;

pos::Result<OpenedCore> open_restaurant_core(const AppConfig& config, const fs::path& data_folder) {
  if (const std::error_code error = pos::make_private_folder(data_folder)) return std::unexpected(pos::io_error(error));

  pos::CoreConfig derived = restaurant_core_config(config);
  const fs::path database_path = data_folder / derived.profile.database_file_name;
  const fs::path backups_dir = data_folder / "backups";
  // The same list the facade checks again when it is built.
  const std::vector<pos::MigrationModule> modules = pos::hub_extension_modules(derived.extensions);

  // A new till's database is made from the build's capture of these lists.
  const pos::SchemaCapture capture = till_schema_capture();
  TRY_ASSIGN(pos::Connection connection,
             pos::open_database(database_path, backups_dir, {pos::core_migrations(), modules}, derived.clock->now(),
                                &capture));
  // Before the facade exists, so no outbox writer runs without the rules.
  TRY(outbox::ensure(connection));

  pos::StartupEnv env{.data_folder = data_folder,
                      .app_version = config.app_version,
                      .platform = config.platform,
                      .default_server_url = config.default_server_url};
  TRY_ASSIGN(auto app, pos::PosApp::build(std::move(connection), std::move(env), std::move(derived)));
  return OpenedCore{std::move(app)};
}

}  // namespace restaurant
