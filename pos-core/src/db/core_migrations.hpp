#pragma once

// The core's schema migrations: its own list, and the modules of the hub's push
// channel and of the branch.

#include <span>

#include "pos-core/src/db/migration.hpp"

namespace pos {

// The core schema, versions 1 to 29 in order.
std::span<const Migration> core_migrations();

// "pos_core_hub_push": the hub's push channel and its paired clients.
MigrationModule hub_push_module();

// "pos_core_branch": relay results, terminal bootstraps and the branch device directory.
MigrationModule branch_module();

}  // namespace pos
