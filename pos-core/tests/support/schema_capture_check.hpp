#pragma once

// Checks that a database made from a schema capture is the one its
// migrations make: every schema entry in order, every header value, every
// cell of every table (shadow tables and sqlite_sequence too).

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/schema_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {

using Contents = std::map<std::string, std::string>;

inline Contents database_contents(Connection& db) {
  Contents out;
  int entry = 0;
  for (const auto& [type, name, table, sql] :
       db.query<std::string, std::string, std::string, std::optional<std::string>>(
           "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid")) {
    out[fmt::format("schema {:04}", entry++)] = fmt::format("{} {} on {}: {}", type, name, table, sql.value_or("-"));
  }
  for (const std::string_view pragma : {"user_version", "application_id", "page_size", "auto_vacuum", "encoding"}) {
    out[fmt::format("pragma {}", pragma)] =
        std::get<0>(*db.query_row<std::string>(fmt::format("SELECT CAST({0} AS TEXT) FROM pragma_{0}", pragma)));
  }
  for (const auto& [table, without_rowid] : db.query<std::string, bool>(
           "SELECT name, wr FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', 'shadow') "
           "AND name <> 'sqlite_schema'")) {
    const auto columns =
        db.query<std::string>("SELECT name FROM pragma_table_xinfo(?1) WHERE hidden = 0 ORDER BY cid", table);
    std::string select = without_rowid ? "NULL" : "CAST(rowid AS TEXT)";
    for (const auto& [column] : columns) select += fmt::format(", quote(\"{}\")", column);
    int index = 0;
    for (auto statement = db.prepare(fmt::format("SELECT {} FROM \"{}\"", select, table)); statement.step(); ++index) {
      const auto row = statement.row();
      const std::string key = without_rowid ? fmt::format("#{}", index) : row.get<std::string>(0);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        out[fmt::format("row {} {} {}", table, key, std::get<0>(columns[c]))] =
            row.get<std::string>(static_cast<int>(c + 1));
      }
    }
  }
  return out;
}

// The cells two databases hold different values in; any entry one of them
// lacks fails the test.
inline std::set<std::string> differing(const Contents& a, const Contents& b) {
  std::set<std::string> keys_a, keys_b, differ;
  for (const auto& [key, value] : a) keys_a.insert(key);
  for (const auto& [key, value] : b) keys_b.insert(key);
  EXPECT_EQ(keys_a, keys_b);
  for (const auto& [key, value] : a) {
    const auto other = b.find(key);
    if (other != b.end() && other->second != value) differ.insert(key);
  }
  return differ;
}

// Makes two databases from `capture` and two by replaying `lists`, and checks
// that they differ only where two replays differ (the values the migrations
// draw at random), and that a capture-made database differs there from
// another one too. Then one more core migration, `later_sql`, is applied to a
// made one and a replayed one, which must again agree. Returns the cells
// drawn at random.
inline std::set<std::string> expect_capture_makes_the_replayed_database(const SchemaCapture& capture,
                                                                        const SchemaLists& lists,
                                                                        std::string_view later_sql) {
  EXPECT_TRUE(capture_of(capture, lists));
  const TempDir dir;
  const Instant now{std::chrono::milliseconds(1'767'225'600'123)};
  auto open = [&](const std::string& name, const SchemaLists& with, Instant at) {
    auto db = open_database(dir / name, dir / "backups", with, at, &capture);
    EXPECT_TRUE(db) << db.error().message;
    return db ? database_contents(*db) : Contents();
  };
  const auto made = open("made.db", lists, now);
  const auto made_again = open("made-again.db", lists, now);
  auto replay = [&](const std::string& name) {
    auto db = open_database(dir / name, dir / "backups", lists, now);
    EXPECT_TRUE(db) << db.error().message;
    return db ? database_contents(*db) : Contents();
  };
  const auto replayed = replay("replayed.db");
  const auto drawn = differing(replayed, replay("replayed-again.db"));
  EXPECT_EQ(differing(made, replayed), drawn);
  EXPECT_EQ(differing(made, made_again), drawn);

  std::vector<Migration> core(lists.core.begin(), lists.core.end());
  core.push_back({.version = core.back().version + 1, .name = "9999_later", .sql = later_sql});
  const SchemaLists later{core, lists.modules};
  const Instant later_now = now + std::chrono::hours(30);
  const auto made_later = open("made.db", later, later_now);
  EXPECT_EQ(differing(made_later, open("replayed.db", later, later_now)), drawn);
  EXPECT_NE(made_later, made);
  return drawn;
}

}  // namespace pos::testing
