#pragma once

// A core facade on a database file of a scratch folder, configured as the
// restaurant till is, for benchmarks.

#include <chrono>
#include <memory>
#include <stdexcept>

#include "pos-core/src/app.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"

namespace pos::bench {

// The restaurant's profile, an in-memory credential store and the system
// clock; callers add what their benchmark needs.
inline CoreConfig bench_config() {
  CoreConfig config;
  config.profile = restaurant::restaurant_profile();
  config.secret_store = std::make_shared<MemorySecretStore>();
  config.clock = std::make_shared<SystemClock>();
  return config;
}

inline std::shared_ptr<PosApp> open_bench_app(const testing::TempDir& dir, CoreConfig config = bench_config()) {
  auto app = PosApp::build(testing::open_core_database(dir / "app.db", std::chrono::system_clock::now()),
                           StartupEnv{dir.path(), "bench", "linux", std::nullopt}, std::move(config));
  if (!app) throw std::runtime_error(app.error().message);
  return *app;
}

}  // namespace pos::bench
