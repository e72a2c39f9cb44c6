#pragma once

// The restaurant's core opened at start, in a fixed order: the data folder,
// the database opened and migrated, the restaurant outbox rules and chain,
// the charge problems counted, then the core facade on that connection.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/error.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"

namespace restaurant {

// The charge checks in state 'gap' at the open are in the shared state's
// charge-problem count (the relay hook counts them as the core opens).
struct OpenedCore {
  std::shared_ptr<pos::PosApp> app;
};

// Runs once on the start-up thread, before any job or task exists, so it uses
// the connection directly until the facade takes it over. The first failing
// step ends it with its error and drops what was built; migrations committed
// before stay applied.
pos::Result<OpenedCore> open_restaurant_core(const AppConfig& config, const std::filesystem::path& data_folder);

}  // namespace restaurant
