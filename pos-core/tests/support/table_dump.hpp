#pragma once

// Every row of every table of a database as text, for checking that a failed
// write left the file as it was: read through our connection, or by the
// sqlite3 tool as an independent reader; no test framework here.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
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

// What a shell command prints on its standard output.
inline std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(not run: " + command + ")";
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The text as one word of a shell command.
inline std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What the sqlite3 tool dumps of the whole file.
inline std::string sqlite3_dump(const std::filesystem::path& file) {
  return command_output(fmt::format("sqlite3 -readonly {} .dump", shell_quoted(file.string())));
}

// What the sqlite3 tool prints for `sql` on the file, read-only.
inline std::string sqlite3_query(const std::filesystem::path& file, std::string_view sql) {
  return command_output(fmt::format("sqlite3 -readonly {} {}", shell_quoted(file.string()), shell_quoted(sql)));
}

}  // namespace pos::testing
