#pragma once

// The steps of SQLite's plan for a statement, for checking which index a read
// goes through, and the steps its program takes, for checking that a write
// visits the rows it names and not the table around them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "pos-core/src/db/sqlite.hpp"

namespace pos::testing {

inline std::vector<std::string> query_plan(Connection& db, std::string_view sql) {
  std::vector<std::string> steps;
  for (auto& [id, parent, unused, detail] :
       db.query<std::int64_t, std::int64_t, std::int64_t, std::string>("EXPLAIN QUERY PLAN " + std::string(sql))) {
    steps.push_back(std::move(detail));
  }
  return steps;
}

// Runs the one statement `sql` to its end and returns the virtual machine
// steps it took, those of the rules it fired included.
inline std::int64_t statement_steps(Connection& db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw SqliteError(sqlite3_errcode(db.handle()), sqlite3_errmsg(db.handle()));
  }
  int result = SQLITE_ROW;
  while (result == SQLITE_ROW) result = sqlite3_step(statement);
  const std::int64_t steps = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0);
  sqlite3_finalize(statement);
  if (result != SQLITE_DONE) throw SqliteError(sqlite3_errcode(db.handle()), sqlite3_errmsg(db.handle()));
  return steps;
}

}  // namespace pos::testing
