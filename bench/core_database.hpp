#pragma once

// A benchmark's database: a file with the real core schema (WAL, synchronous
// NORMAL), opened with logging silenced.

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"

namespace bench {

inline pos::Connection open_core_database(const std::filesystem::path& file) {
  spdlog::set_level(spdlog::level::off);
  auto opened = pos::open_database(file, file.parent_path() / "backups", {pos::core_migrations(), {}},
                                   std::chrono::system_clock::now());
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::move(*opened);
}

}  // namespace bench
