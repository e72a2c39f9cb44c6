#pragma once

// Every row of every table of a database as text, for checking that a failed
// write left the file as it was; no test framework here.

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/db/sqlite.hpp"

namespace pos::testing {

// One line per table, then one per row (each value quoted as SQL writes it),
// rows sorted; tables in name order.
inline std::string dump_tables(Connection& db) {
  std::string out;
  const auto tables = db.query<std::string>(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  for (const auto& [table] : tables) {
    const auto columns = db.query<std::string>("SELECT name FROM pragma_table_info(?1) ORDER BY cid", table);
    std::string select;
    for (const auto& [column] : columns) {
      select += fmt::format("{}quote(\"{}\")", select.empty() ? "" : " || '|' || ", column);
    }
    std::vector<std::string> rows;
    for (auto& [row] : db.query<std::string>(fmt::format("SELECT {} FROM \"{}\"", select, table))) {
      rows.push_back(std::move(row));
    }
    std::ranges::sort(rows);
    out += fmt::format("[{}]\n", table);
    for (const std::string& row : rows) out += row + "\n";
  }
  return out;
}

}  // namespace pos::testing
