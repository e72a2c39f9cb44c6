#pragma once

// Schema migrations as data: one step, and a module's own numbered list.

#include <cstdint>
#include <span>
#include <string_view>

namespace pos {

// One step of a schema: its version (from 1, unique in its list), its name
// ("0001_initial") and its SQL, run as one batch. Once a migration has been
// released its SQL never changes: databases in the field record its checksum.
struct Migration {
  std::int64_t version;
  std::string_view name;
  std::string_view sql;
};

// A list of migrations with its own version numbering, recorded under the
// module's name.
struct MigrationModule {
  std::string_view name;
  std::span<const Migration> migrations;
};

}  // namespace pos
