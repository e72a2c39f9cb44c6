#pragma once

// The restaurant layer's schema migrations.

#include "pos-core/src/db/migration.hpp"

namespace restaurant {

// The restaurant tables (`rest_*`), migrated after the core as the module
// "tovira_restaurant", versions 1 to 18.
pos::MigrationModule restaurant_module();

}  // namespace restaurant
