#include "pos-core/src/db/checkpoint.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pos-core/src/db/open.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;

// Polls until `done` holds; false if it still does not after a long while.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool logged(const testing::LogCapture& capture, std::string_view text) {
  const auto lines = capture.lines();
  return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class CheckpointTest : public ::testing::Test {
 protected:
  CheckpointTest() {
    auto opened = open_database(file, dir / "backups", {}, Instant{});
    EXPECT_TRUE(opened) << opened.error().message;
    db = std::make_shared<Database>(std::move(*opened));
    EXPECT_TRUE(db->run([](Connection& c) { c.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)"); }));
  }

  std::unique_ptr<WalCheckpointer> start(CheckpointSettings settings) {
    auto started = WalCheckpointer::start(db, file, settings);
    EXPECT_TRUE(started) << started.error().message;
    return std::move(*started);
  }

  void insert_rows(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(
          db->run([](Connection& c) { c.execute("INSERT INTO t (body) VALUES (?1)", std::string(1500, 'x')); }));
    }
  }

  std::int64_t autocheckpoint() {
    return *db->run([](Connection& c) { return std::get<0>(*c.query_row<std::int64_t>("PRAGMA wal_autocheckpoint")); });
  }

  std::uintmax_t wal_bytes() const {
    std::error_code missing;
    const auto size = fs::file_size(fs::path(file).concat("-wal"), missing);
    return missing ? 0 : size;
  }

  // The rows the database file itself holds, without its WAL; none when a
  // copy of it taken while a checkpoint writes it cannot be read yet.
  std::optional<std::int64_t> rows_in_file_alone() const {
    const testing::TempDir copy;
    fs::copy_file(file, copy / "pos.db");
    try {
      auto alone = Connection::open(copy / "pos.db", SQLITE_OPEN_READONLY);
      return std::get<0>(*alone.query_row<std::int64_t>("SELECT COUNT(*) FROM t"));
    } catch (const SqliteError&) {
      return std::nullopt;
    }
  }

  testing::TempDir dir;
  const fs::path file = dir / "pos.db";
  std::shared_ptr<Database> db;
};

TEST_F(CheckpointTest, KeepsAStreamOfCommitsWithinTheBound) {
  constexpr std::uint64_t kBound = 1 << 20;
  // Woken often, or only by the commits themselves.
  for (const auto interval : {std::chrono::milliseconds(1), std::chrono::milliseconds(std::chrono::hours(24))}) {
    ASSERT_TRUE(db->run([](Connection& c) { c.execute_batch("DELETE FROM t"); }));
    const auto checkpointer =
        start({.wal_threshold_bytes = 64 << 10, .wal_bound_bytes = kBound, .sync_interval = interval});
    // About 24 MiB of WAL, committed back to back, so the WAL is never wholly
    // copied between two commits and never starts over by itself.
    std::uintmax_t largest = 0;
    bool cut = false;
    for (int i = 0; i < 3000; ++i) {
      insert_rows(1);
      const std::uintmax_t now = wal_bytes();
      cut = cut || now < largest;
      largest = std::max(largest, now);
    }
    EXPECT_LE(largest, kBound);
    // Rewound, not cut: a commit writes into pages the file already has.
    EXPECT_FALSE(cut);

    auto fresh = Connection::open(file, SQLITE_OPEN_READONLY);
    EXPECT_EQ(std::get<0>(*fresh.query_row<std::int64_t>("SELECT COUNT(*) FROM t")), 3000);
    EXPECT_EQ(std::get<0>(*fresh.query_row<std::string>("PRAGMA integrity_check")), "ok");
  }
}

TEST_F(CheckpointTest, CopiesAFewCommitsWithinTheSyncInterval) {
  // Far below the threshold: only the interval brings the checkpoint, which
  // syncs the WAL before it copies it into the file.
  const auto checkpointer = start({.sync_interval = std::chrono::milliseconds(10)});
  insert_rows(3);
  EXPECT_TRUE(eventually([&] { return rows_in_file_alone() == 3; }));
}

TEST_F(CheckpointTest, AWriterPastTheBoundGoesOnWhenTheWalCannotBeEmptied) {
  const testing::LogCapture capture;
  constexpr std::uint64_t kBound = 256 << 10;
  const auto checkpointer = start({.wal_threshold_bytes = 64 << 10,
                                   .wal_bound_bytes = kBound,
                                   .sync_interval = std::chrono::hours(24),
                                   .busy_timeout = std::chrono::milliseconds(10)});
  {
    // A reader elsewhere holds the WAL as it is.
    auto reader = Connection::open(file, SQLITE_OPEN_READONLY);
    reader.execute_batch("BEGIN");
    reader.query_row<std::int64_t>("SELECT COUNT(*) FROM t");
    insert_rows(300);
    EXPECT_GT(wal_bytes(), kBound);
    EXPECT_TRUE(logged(capture, "warning wal checkpoint failed"));
  }
  // Once it is gone the bound holds again.
  EXPECT_TRUE(eventually([&] {
    insert_rows(1);
    return wal_bytes() <= kBound;
  })) << wal_bytes();
}

TEST_F(CheckpointTest, TakesTheAutomaticCheckpointOffTheJobConnectionWhileAttached) {
  ASSERT_EQ(autocheckpoint(), 1000);
  {
    const auto checkpointer = start({});
    EXPECT_EQ(autocheckpoint(), 0);
  }
  EXPECT_EQ(autocheckpoint(), 1000);
}

TEST_F(CheckpointTest, StopsWithoutWaitingForItsInterval) {
  // A stop that waited for the interval would hang the test past its time-out.
  auto checkpointer = start({.sync_interval = std::chrono::hours(24)});
  ASSERT_NE(checkpointer, nullptr);
  checkpointer.reset();
}

TEST_F(CheckpointTest, LogsAFailedCheckpointAndTriesAgain) {
  const testing::LogCapture capture;
  // Another connection holds the checkpoint lock, as a checkpoint of another
  // process does.
  auto other = Connection::open(file, SQLITE_OPEN_READWRITE);
  other.query_row<std::int64_t>("SELECT COUNT(*) FROM t");
  sqlite3_file* handle = nullptr;
  ASSERT_EQ(sqlite3_file_control(other.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &handle), SQLITE_OK);
  constexpr int kCheckpointLock = 1;
  ASSERT_EQ(handle->pMethods->xShmLock(handle, kCheckpointLock, 1, SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE), SQLITE_OK);

  const auto checkpointer = start({.wal_threshold_bytes = 1, .sync_interval = std::chrono::milliseconds(1)});
  insert_rows(10);
  EXPECT_TRUE(eventually([&] { return logged(capture, "warning wal checkpoint failed"); }));
  EXPECT_FALSE(logged(capture, "wal checkpointed"));

  ASSERT_EQ(handle->pMethods->xShmLock(handle, kCheckpointLock, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE),
            SQLITE_OK);
  EXPECT_TRUE(eventually([&] { return logged(capture, "wal checkpointed"); }));
}

}  // namespace
}  // namespace pos
