#pragma once

// The pages the commits of a connection write to its WAL file, named by the
// b-tree (table or index) that owns each page: a WAL hook notes where each
// commit's frames end, and the frames' headers name their pages. The hook
// takes the place of the connection's own hook (its checkpointer's, or
// SQLite's automatic checkpoint) for good: the WAL file only grows while it
// is installed, so every commit's frames stay readable, and a connection
// that had its own checkpointer is left with SQLite's automatic one.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

namespace restaurant::bench {

// The commits of a stretch of work and the frames they wrote, in all and per
// b-tree; page 1 (the database header, "page_1") and free pages ("free") count apart.
struct PageTally {
  int commits = 0;
  int frames = 0;
  std::map<std::string, int> by_tree;
};

class CommitPages {
 public:
  explicit CommitPages(sqlite3* db) : db_(db), wal_(std::string(sqlite3_db_filename(db, "main")) + "-wal") {
    // Emptied first, the WAL file holds from its start the frames of the
    // commits that follow; a checkpoint the till's checkpointer is running
    // holds that off a while.
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < 200 && rc == SQLITE_BUSY; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_wal_hook(db_, &CommitPages::on_commit, this);
  }
  CommitPages(const CommitPages&) = delete;
  CommitPages& operator=(const CommitPages&) = delete;
  ~CommitPages() { sqlite3_wal_autocheckpoint(db_, 1000); }

  // Adds the commits since the hook to `tally`. Run on the connection's
  // thread, after the last of them.
  void add_to(PageTally& tally) const {
    if (ends_.empty()) return;
    const std::map<std::uint32_t, std::string> owners = page_owners();
    std::ifstream in(wal_, std::ios::binary);
    unsigned char header[32];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) throw std::runtime_error("no WAL header");
    const std::uint32_t page_size = be32(header + 8);
    for (int frame = 0; frame < ends_.back(); ++frame) {
      unsigned char frame_header[24];
      in.seekg(32 + static_cast<std::streamoff>(frame) * (24 + page_size));
      if (!in.read(reinterpret_cast<char*>(frame_header), sizeof frame_header)) throw std::runtime_error("short WAL");
      const std::uint32_t page = be32(frame_header);
      const auto owner = owners.find(page);
      ++tally.by_tree[page == 1 ? "page_1" : owner != owners.end() ? owner->second : "free"];
    }
    tally.commits += static_cast<int>(ends_.size());
    tally.frames += ends_.back();
  }

 private:
  static std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }

  static int on_commit(void* self, sqlite3*, const char*, int frames) {
    static_cast<CommitPages*>(self)->ends_.push_back(frames);
    return SQLITE_OK;
  }

  std::map<std::uint32_t, std::string> page_owners() const {
    std::map<std::uint32_t, std::string> owners;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT pageno, name FROM dbstat", -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      owners[static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 0))] =
          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    }
    sqlite3_finalize(stmt);
    return owners;
  }

  sqlite3* db_;
  std::string wal_;
  std::vector<int> ends_;  // the WAL's frames after each commit
};

}  // namespace restaurant::bench
