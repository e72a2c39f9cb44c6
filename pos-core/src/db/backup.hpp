#pragma once

// Backup copies of the live database in the backups folder, such as the one
// taken before a migration changes a database that already held data.

#include <filesystem>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

// Copies the live database into a new "tovira-pos-{stamp}.db" in
// `backups_dir` (made when missing, 0700) and returns its path. The copy is
// written under a temporary name and renamed when complete, so a backup file
// is always whole; it is readable by the owner only. A failed copy takes its
// temporary files with it.
Result<std::filesystem::path> backup_database(Connection& connection, const std::filesystem::path& backups_dir,
                                              Instant now);

// Deletes what a backup killed half-way left in `backups_dir`: its temporary
// copy and the journal beside it. Copies still being written by a live
// process, and every other file, are left alone; a missing folder is fine.
void remove_stale_backup_partials(const std::filesystem::path& backups_dir);

}  // namespace pos
