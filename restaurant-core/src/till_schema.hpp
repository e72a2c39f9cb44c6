#pragma once

// The till's new database, as its migrations leave it.

#include "pos-core/src/db/schema_capture.hpp"

namespace restaurant {

// What the core's list and the modules "pos_core_hub_push", "pos_core_branch"
// and "tovira_restaurant", in that order, leave on a new database: captured
// by the build, which runs them.
pos::SchemaCapture till_schema_capture();

}  // namespace restaurant
