#pragma once

// What a set of migration lists leaves on an empty database, captured when
// the program is built and written out as C++ source, and a new database made
// from it at the open. The migrations stay the one source of the schema: the
// capture is made by running them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/migration.hpp"
#include "pos-core/src/db/open.hpp"

namespace pos {

// One history row a capture holds: `module` is empty for the core's list.
struct CapturedMigration {
  std::string_view module;
  std::int64_t version;
  std::string_view name;
  std::string_view checksum;
};

// What running a set of lists on an empty database left: the history it
// recorded (the core's list, then each module's, in order), and the
// statements that make the same database in one go. They run in order: every
// schema entry as SQLite stored it, then every row the migrations wrote, then
// the header values they set. Parameter ?1 is the open's time (the
// history's `applied_at`); ?2 and on each stand for a value the migrations
// drew at random, drawn again once for each database, however many cells
// hold it.
struct SchemaCapture {
  std::span<const CapturedMigration> history;
  std::span<const std::string_view> statements;
};

// `open_database`, except that a database with nothing in it yet is made
// from `capture` in one transaction instead, when the capture was taken of
// exactly `lists`. A capture that fails to apply is logged and the database
// migrated instead, unless another connection holds it.
Result<Connection> open_database(const std::filesystem::path& path, const std::filesystem::path& backups_dir,
                                 const SchemaLists& lists, Instant now, const SchemaCapture* capture);

// Makes an untouched database from `capture` in one transaction; false, with
// nothing written, when the database is not untouched. A statement that fails
// throws SqliteError, with nothing of the capture kept.
bool make_from_capture(Connection& connection, const SchemaCapture& capture, Instant now);

// The migrator's history rows of the core's list (`module` absent) or of one module's,
// in version order.
std::vector<AppliedMigration> read_history(Connection& connection, std::optional<std::string_view> module);

// Refuses a module name that is not snake_case.
Result<void> check_module_names(std::span<const MigrationModule> modules);

// Whether `capture` recorded exactly the migrations of `lists`, in order and
// with the same checksums.
bool capture_of(const SchemaCapture& capture, const SchemaLists& lists);

// A capture that owns its texts. Movable, not copyable: the view points into
// it.
class CapturedSchema {
 public:
  struct HistoryRow {
    std::string module;
    std::int64_t version = 0;
    std::string name;
    std::string checksum;
  };

  CapturedSchema(std::vector<HistoryRow> history, std::vector<std::string> statements);
  CapturedSchema(CapturedSchema&&) = default;
  CapturedSchema& operator=(CapturedSchema&&) = default;
  CapturedSchema(const CapturedSchema&) = delete;
  CapturedSchema& operator=(const CapturedSchema&) = delete;

  SchemaCapture view() const { return {history_, statements_}; }

 private:
  std::vector<HistoryRow> owned_history_;
  std::vector<std::string> owned_statements_;
  std::vector<CapturedMigration> history_;
  std::vector<std::string_view> statements_;
};

// Runs `lists` on two empty in-memory databases, at the times `first` and
// `second`, and captures the first. A value that differs between the two is
// either the history's `applied_at` (taken from the open's time) or a value
// drawn as lower(hex(randomblob(16))) (drawn again for each database, one
// new value for each value drawn); any
// other difference, a REAL value, an internal table other than
// sqlite_sequence, or a migration that reads the clock or random() is refused.
// The capture is then applied to a third empty database, which must hold
// every schema entry and cell the first holds (virtual tables' own tables
// too), the drawn values apart.
Result<CapturedSchema> capture_schema(const SchemaLists& lists, Instant first, Instant second);

// C++ source that defines `SchemaCapture <function>()` in `name_space`,
// including `header` for its declaration.
std::string capture_source(const SchemaCapture& capture, std::string_view header, std::string_view name_space,
                           std::string_view function);

}  // namespace pos
