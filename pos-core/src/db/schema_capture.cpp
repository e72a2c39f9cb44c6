#include "pos-core/src/db/schema_capture.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

namespace {

const char kEntriesSql[] = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid";

using Entry = std::tuple<std::string, std::string, std::string, std::optional<std::string>>;

std::string quoted_name(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

bool drawn_hex(std::string_view literal) {
  // A text literal as quote() writes it: 'xxxx'.
  if (literal.size() != 34 || literal.front() != '\'' || literal.back() != '\'') return false;
  return std::ranges::all_of(literal.substr(1, 32),
                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The first clock read or random() in `sql`, read as SQL tokens (comments
// and quoted names skipped): a date/time function called, a CURRENT_* value,
// or the text 'now'. Any call is refused, not only one without a time: a
// migration has no use for them.
std::optional<std::string> unrepeatable_use(std::string_view sql) {
  constexpr std::string_view kFunctions[] = {"date",      "time",     "datetime", "julianday",
                                             "unixepoch", "strftime", "random"};
  constexpr std::string_view kValues[] = {"current_date", "current_time", "current_timestamp"};
  std::size_t i = 0;
  auto skip_to = [&](std::string_view end) {
    const auto found = sql.find(end, i);
    i = found == std::string_view::npos ? sql.size() : found + end.size();
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (sql.substr(i, 2) == "--") {
      skip_to("\n");
    } else if (sql.substr(i, 2) == "/*") {
      i += 2;
      skip_to("*/");
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // A doubled quote inside is read as two adjacent quoted parts, which
      // is all a name or 'now' needs.
      const std::size_t begin = ++i;
      skip_to(c == '[' ? "]" : std::string_view(&c, 1));
      if (c == '\'' && ascii_lower(sql.substr(begin, i - begin - 1)) == "now") return "'now'";
    } else if (word_char(c)) {
      const std::size_t begin = i;
      while (i < sql.size() && word_char(sql[i])) ++i;
      const std::string word = ascii_lower(sql.substr(begin, i - begin));
      if (std::ranges::find(kValues, word) != std::end(kValues)) return word;
      std::size_t next = i;
      while (next < sql.size() && (sql[next] == ' ' || sql[next] == '\t' || sql[next] == '\n' || sql[next] == '\r')) {
        ++next;
      }
      if (next < sql.size() && sql[next] == '(' && std::ranges::find(kFunctions, word) != std::end(kFunctions)) {
        return word + "()";
      }
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// The clock and random() give each run its own value, which a second run at
// build time cannot be trusted to show.
Result<void> refuse_unrepeatable(const SchemaLists& lists) {
  auto check = [](const Migration& migration) -> Result<void> {
    if (const auto use = unrepeatable_use(migration.sql)) {
      return std::unexpected(CoreError::database(
          fmt::format("migration {} uses {}, which a capture cannot repeat", migration.name, *use)));
    }
    return {};
  };
  for (const auto& migration : lists.core) TRY(check(migration));
  for (const auto& module : lists.modules) {
    for (const auto& migration : module.migrations) TRY(check(migration));
  }
  return {};
}

struct Table {
  std::string name;
  std::vector<std::string> columns;  // as written in the INSERT
  std::string select;                // quote() and typeof() of each column
};

// The columns a row is written back with: the stored ones, and the rowid of a
// rowid table that has no INTEGER PRIMARY KEY naming it.
Table table_of(Connection& connection, const std::string& name, bool without_rowid) {
  Table table{.name = name, .columns = {}, .select = {}};
  bool rowid_named = false;
  const auto columns = connection.query<std::string, std::string, std::int64_t, std::int64_t>(
      "SELECT name, upper(type), pk, hidden FROM pragma_table_xinfo(?1) ORDER BY cid", name);
  const auto keys = std::ranges::count_if(columns, [](const auto& column) { return std::get<2>(column) > 0; });
  for (const auto& [column, type, pk, hidden] : columns) {
    if (hidden != 0) continue;
    if (!without_rowid && keys == 1 && pk == 1 && type == "INTEGER") rowid_named = true;
    table.columns.push_back(quoted_name(column));
  }
  if (!without_rowid && !rowid_named) table.columns.insert(table.columns.begin(), "rowid");
  std::vector<std::string> parts;
  for (const auto& column : table.columns) parts.push_back(fmt::format("quote({0}), typeof({0})", column));
  table.select = fmt::format("SELECT {} FROM {}{}", fmt::join(parts, ", "), quoted_name(name),
                             without_rowid ? "" : " ORDER BY rowid");
  return table;
}

using Cells = std::vector<std::vector<std::pair<std::string, std::string>>>;

Cells read_cells(Connection& connection, const Table& table) {
  Cells rows;
  auto statement = connection.prepare(table.select);
  while (statement.step()) {
    auto& row = rows.emplace_back();
    const auto fields = statement.row();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      row.emplace_back(fields.get<std::string>(static_cast<int>(2 * i)),
                       fields.get<std::string>(static_cast<int>(2 * i + 1)));
    }
  }
  return rows;
}

// A cell the capture draws again: its table, row and column.
using Drawn = std::set<std::tuple<std::string, std::size_t, std::size_t>, std::less<>>;

// The values the migrations drew, each with the parameter that draws it again:
// a value copied into several cells stays one value.
using Draws = std::map<std::string, int, std::less<>>;

bool history_column(std::string_view table, std::string_view column) {
  return (table == "migration_history" || table == "module_migration_history") && column == "\"applied_at\"";
}

// The INSERTs that write `table`'s rows back: what both runs agree on as it
// is, the history's time as the open's, a drawn value drawn again.
Result<void> capture_rows(Connection& first, Connection& second, const Table& table, Instant first_time,
                          Instant second_time, std::vector<std::string>& statements, Drawn& drawn, Draws& draws) {
  const Cells a = read_cells(first, table);
  const Cells b = read_cells(second, table);
  if (a.size() != b.size()) {
    return std::unexpected(CoreError::database(fmt::format("table {} differs between two runs", table.name)));
  }
  const std::string first_stamp = fmt::format("'{}'", format_utc_millis(first_time));
  const std::string second_stamp = fmt::format("'{}'", format_utc_millis(second_time));
  for (std::size_t r = 0; r < a.size(); ++r) {
    std::vector<std::string> values;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      const auto& [literal, type] = a[r][c];
      if (type == "real") {
        return std::unexpected(CoreError::database(fmt::format("table {} holds a REAL value", table.name)));
      }
      const std::string& other = b[r][c].first;
      if (literal == other) {
        values.push_back(literal);
      } else if (history_column(table.name, table.columns[c]) && literal == first_stamp && other == second_stamp) {
        values.emplace_back("?1");
      } else if (drawn_hex(literal) && drawn_hex(other)) {
        const auto draw = draws.try_emplace(literal, static_cast<int>(draws.size()) + 2).first;
        values.push_back(fmt::format("?{}", draw->second));
        drawn.emplace(table.name, r, c);
      } else {
        return std::unexpected(
            CoreError::database(fmt::format("column {} of {} differs between two runs", table.columns[c], table.name)));
      }
    }
    statements.push_back(fmt::format("INSERT INTO {} ({}) VALUES ({})", quoted_name(table.name),
                                     fmt::join(table.columns, ", "), fmt::join(values, ", ")));
  }
  return {};
}

Result<CapturedSchema> capture_open(const SchemaLists& lists, Connection& first, Connection& second, Instant first_time,
                                    Instant second_time, Drawn& drawn) {
  Draws draws;
  const auto entries = first.query<std::string, std::string, std::string, std::optional<std::string>>(kEntriesSql);
  if (entries != second.query<std::string, std::string, std::string, std::optional<std::string>>(kEntriesSql)) {
    return std::unexpected(CoreError::database("the schema differs between two runs"));
  }
  // name -> (type, without rowid); shadow tables belong to their virtual
  // table, which makes them again itself.
  std::map<std::string, std::pair<std::string, bool>, std::less<>> kinds;
  for (auto& [name, type, without_rowid] : first.query<std::string, std::string, bool>(
           "SELECT name, type, wr FROM pragma_table_list WHERE schema = 'main'")) {
    kinds.emplace(std::move(name), std::pair(std::move(type), without_rowid));
  }
  auto kind_of = [&](const std::string& name) {
    const auto found = kinds.find(name);
    return found == kinds.end() ? std::string() : found->second.first;
  };

  std::vector<std::string> statements;
  std::vector<std::string> tables;
  bool sequence = false;
  for (const auto& [type, name, table, sql] : entries) {
    if (name.starts_with("sqlite_")) {
      // The autoindexes come with their tables. SQLite makes sqlite_sequence
      // with the first AUTOINCREMENT table, which need not come before it
      // once such a table has been made anew: one made and dropped here puts
      // it where the migrations left it.
      if (name == "sqlite_sequence") {
        sequence = true;
        statements.emplace_back("CREATE TABLE capture_sequence_place (id INTEGER PRIMARY KEY AUTOINCREMENT)");
        statements.emplace_back("DROP TABLE capture_sequence_place");
      } else if (type != "index") {
        return std::unexpected(CoreError::database(fmt::format("the migrations made {}", name)));
      }
      continue;
    }
    if (!sql || kind_of(table) == "shadow") continue;
    statements.push_back(*sql);
    if (type == "table" && kind_of(name) == "table") tables.push_back(name);
  }

  for (const auto& name : tables) {
    TRY(capture_rows(first, second, table_of(first, name, kinds.find(name)->second.second), first_time, second_time,
                     statements, drawn, draws));
  }
  if (sequence) {
    // The inserts above moved it; it is set as the migrations left it.
    const std::size_t before = statements.size();
    TRY(capture_rows(first, second, table_of(first, "sqlite_sequence", false), first_time, second_time, statements,
                     drawn, draws));
    if (statements.size() > before) {
      statements.insert(statements.begin() + static_cast<std::ptrdiff_t>(before), "DELETE FROM sqlite_sequence");
    }
  }
  for (const std::string_view pragma : {"user_version", "application_id"}) {
    const auto value = first.query_row<std::int64_t>(fmt::format("PRAGMA {}", pragma));
    if (value && std::get<0>(*value) != 0)
      statements.push_back(fmt::format("PRAGMA {} = {}", pragma, std::get<0>(*value)));
  }

  std::vector<CapturedSchema::HistoryRow> history;
  auto add = [&](std::string_view module, std::optional<std::string_view> key) {
    for (auto& row : read_history(first, key)) {
      history.push_back({std::string(module), row.version, std::move(row.name), std::move(row.checksum)});
    }
  };
  add({}, std::nullopt);
  for (const auto& module : lists.modules) add(module.name, module.name);
  return CapturedSchema(std::move(history), std::move(statements));
}

// Every table that holds rows, shadow tables and sqlite_sequence included:
// name -> without rowid.
std::map<std::string, bool, std::less<>> stored_tables(Connection& connection) {
  std::map<std::string, bool, std::less<>> tables;
  for (auto& [name, without_rowid] : connection.query<std::string, bool>(
           "SELECT name, wr FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', 'shadow') "
           "AND name <> 'sqlite_schema'")) {
    tables.emplace(std::move(name), without_rowid);
  }
  return tables;
}

// Whether `made`, made from the capture, holds what `migrated` holds: the
// schema, the header values, every cell, the drawn ones apart.
Result<void> check_made(Connection& migrated, Connection& made, const Drawn& drawn) {
  auto entries = [](Connection& db) {
    return db.query<std::string, std::string, std::string, std::optional<std::string>>(kEntriesSql);
  };
  auto fault = [](std::string_view what) {
    return std::unexpected(CoreError::database(fmt::format("the capture does not make {}", what)));
  };
  if (entries(migrated) != entries(made)) return fault("the schema");
  for (const std::string_view pragma : {"user_version", "application_id"}) {
    const auto sql = fmt::format("PRAGMA {}", pragma);
    if (migrated.query_row<std::int64_t>(sql) != made.query_row<std::int64_t>(sql)) return fault(pragma);
  }
  // Each drawn value is drawn again once, wherever it was copied.
  std::map<std::string, std::string, std::less<>> redrawn;
  std::set<std::string, std::less<>> new_values;
  const auto tables = stored_tables(migrated);
  if (tables != stored_tables(made)) return fault("the same tables");
  for (const auto& [name, without_rowid] : tables) {
    const Table table = table_of(migrated, name, without_rowid);
    const Cells expected = read_cells(migrated, table);
    const Cells got = read_cells(made, table);
    if (expected.size() != got.size()) return fault(fmt::format("the rows of {}", name));
    for (std::size_t r = 0; r < expected.size(); ++r) {
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const bool is_drawn = drawn.contains(std::tuple(name, r, c));
        if (!is_drawn && expected[r][c] == got[r][c]) continue;
        const auto& value = got[r][c].first;
        const auto [at, first_seen] = redrawn.try_emplace(expected[r][c].first, value);
        if (!is_drawn || !drawn_hex(value) || at->second != value || (first_seen && !new_values.insert(value).second)) {
          return fault(fmt::format("column {} of {}", table.columns[c], name));
        }
      }
    }
  }
  return {};
}

}  // namespace

CapturedSchema::CapturedSchema(std::vector<HistoryRow> history, std::vector<std::string> statements)
    : owned_history_(std::move(history)), owned_statements_(std::move(statements)) {
  for (const auto& row : owned_history_) history_.push_back({row.module, row.version, row.name, row.checksum});
  statements_.assign(owned_statements_.begin(), owned_statements_.end());
}

Result<CapturedSchema> capture_schema(const SchemaLists& lists, Instant first, Instant second) {
  TRY(refuse_unrepeatable(lists));
  TRY_ASSIGN(auto a, open_database(":memory:", {}, lists, first));
  TRY_ASSIGN(auto b, open_database(":memory:", {}, lists, second));
  return sqlite_guarded([&]() -> Result<CapturedSchema> {
    Drawn drawn;
    TRY_ASSIGN(auto captured, capture_open(lists, a, b, first, second, drawn));
    auto made = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    set_up_connection(made);
    if (!make_from_capture(made, captured.view(), first))
      return std::unexpected(CoreError::database("the capture was not applied to an empty database"));
    TRY(check_made(a, made, drawn));
    return captured;
  });
}

std::string capture_source(const SchemaCapture& capture, std::string_view header, std::string_view name_space,
                           std::string_view function) {
  std::string delimiter = "sql";
  for (int n = 0; std::ranges::any_of(
           capture.statements,
           [&](std::string_view sql) { return sql.find(fmt::format("){}\"", delimiter)) != std::string_view::npos; });
       ++n) {
    delimiter = fmt::format("sql{}", n);
  }
  std::string source = fmt::format(
      "// Made by the build from the migrations, by running them; never edited.\n"
      "#include \"{}\"\n\nnamespace {} {{\n\nnamespace {{\n\nconstexpr pos::CapturedMigration kHistory[] = {{\n",
      header, name_space);
  for (const auto& row : capture.history) {
    source += fmt::format("    {{\"{}\", {}, \"{}\", \"{}\"}},\n", row.module, row.version, row.name, row.checksum);
  }
  source += "};\n\nconstexpr std::string_view kStatements[] = {\n";
  for (const auto sql : capture.statements) source += fmt::format("    R\"{0}({1}){0}\",\n", delimiter, sql);
  source += fmt::format(
      "}};\n\n}}  // namespace\n\npos::SchemaCapture {}() {{ return {{kHistory, kStatements}}; }}\n\n}}  // namespace "
      "{}\n",
      function, name_space);
  return source;
}

}  // namespace pos
