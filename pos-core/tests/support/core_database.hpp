#pragma once

#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/open.hpp"

namespace pos::testing {

// A fresh in-memory database with the core schema.
inline Connection core_connection(Instant now) {
  auto connection = open_database(":memory:", "unused-backups", {core_migrations(), {}}, now);
  EXPECT_TRUE(connection) << connection.error().message;
  return std::move(*connection);
}

}  // namespace pos::testing
