/*
 * Checks that the stored schema capture belongs to the migration lists the till opens with, and
 * that it builds the same database as replaying those migrations. Both tests hand their lists to
 * till_lists as a span, which owns nothing, so the modules sit in a named variable.
 */
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/schema_capture_check.hpp"
#include "restaurant-core/src/migrations.hpp"
#include "restaurant-core/src/service/start/core_config.hpp"
#include "restaurant-core/src/till_schema.hpp"

namespace restaurant {
namespace {

pos::SchemaLists till_lists(std::span<const pos::MigrationModule> modules) { return {pos::core_migrations(), modules}; }

TEST(TillSchemaCapture, IsOfTheListsTheTillOpensWith) {
  AppConfig config;
  config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
  // Taken from the till's own configuration, not written out, so the lists follow what it
  // registers.
  const auto modules = pos::hub_extension_modules(restaurant_core_config(config).extensions);
  EXPECT_TRUE(pos::capture_of(till_schema_capture(), till_lists(modules)));
}

TEST(TillSchemaCapture, MakesTheDatabaseTheMigrationsMake) {
  const pos::MigrationModule modules[] = {pos::hub_push_module(), pos::branch_module(), restaurant_module()};
  const auto drawn = pos::testing::expect_capture_makes_the_replayed_database(
      till_schema_capture(), till_lists(modules),
      "ALTER TABLE sync_lease ADD COLUMN later TEXT;\nUPDATE sync_lease SET later = 'set';\n");
  // The whole set is compared: one entry more or less fails.
  EXPECT_EQ(drawn, (std::set<std::string>{"row pricing_version 1 version"}));
}

}  // namespace
}  // namespace restaurant
