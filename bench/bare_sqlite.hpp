#pragma once

// A plain SQLite connection that writes one autocommitted row at a time: what
// any single write costs on a file, for scale beside a measured operation.

#include <cstdint>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace pos::bench {

class BareSqlite {
 public:
  // `setup` runs once after opening (journal settings); it creates the table
  // `bench_bare` unless it exists.
  BareSqlite(const std::string& path, const std::string& setup) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    const std::string sql = setup + "; CREATE TABLE IF NOT EXISTS bench_bare (v INTEGER)";
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO bench_bare (v) VALUES (?1)", -1, &insert_, nullptr);
  }
  BareSqlite(const BareSqlite&) = delete;
  BareSqlite& operator=(const BareSqlite&) = delete;
  ~BareSqlite() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  bool write(std::int64_t value) {
    sqlite3_bind_int64(insert_, 1, value);
    const bool done = sqlite3_step(insert_) == SQLITE_DONE;
    sqlite3_reset(insert_);
    return done;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

}  // namespace pos::bench
