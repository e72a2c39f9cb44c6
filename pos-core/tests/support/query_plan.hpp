#pragma once

// The steps of SQLite's plan for a statement, for checking which index a read
// goes through.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace pos::testing
