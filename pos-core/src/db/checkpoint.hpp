#pragma once

// WAL checkpoints kept off the job connection: a thread with a connection of
// its own copies the WAL back into the database file while jobs go on, so no
// commit pays for a checkpoint. The same checkpoints sync the WAL, which
// synchronous NORMAL leaves unsynced at each commit: while commits arrive, one
// runs at least once per sync interval, so a power cut loses at most about
// that much of committed work.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/database.hpp"
#include "pos-core/src/db/sqlite.hpp"

namespace pos {

struct CheckpointSettings {
  // Each growth of the WAL by this much wakes the thread for a checkpoint; near the bound, each quarter of it.
  std::uint64_t wal_threshold_bytes = std::uint64_t{16} << 20;
  // The WAL never passes this: the commit that leaves it within one threshold
  // of the bound waits for a checkpoint that copies it all and rewinds it.
  // A steady stream of commits needs this, since the writer starts the WAL
  // over only when it finds it wholly copied.
  std::uint64_t wal_bound_bytes = std::uint64_t{64} << 20;
  // How long a commit may stay in an unsynced WAL.
  std::chrono::milliseconds sync_interval{1000};
  // The checkpoint connection's busy timeout.
  std::chrono::milliseconds busy_timeout{5000};
};

// Attached to the job runner of one database file for its lifetime. A failed
// checkpoint is logged as a warning and the next one tries again.
class WalCheckpointer {
 public:
  // Turns the automatic checkpoint of `database`'s connection off and sets its
  // journal size limit (one job), opens a connection of its own to `path` and
  // starts the thread.
  static Result<std::unique_ptr<WalCheckpointer>> start(std::shared_ptr<Database> database, std::filesystem::path path,
                                                        CheckpointSettings settings = {});

  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;
  // Gives the job connection its automatic checkpoint back (one job), then
  // stops and joins the thread at once (a checkpoint under way is finished).
  ~WalCheckpointer();

 private:
  WalCheckpointer(std::shared_ptr<Database> database, Connection own, CheckpointSettings settings,
                  std::int64_t frame_bytes);

  // The job connection's WAL hook, run inside each of its commits, after the
  // commit has given up its locks.
  static int on_commit(void* self, sqlite3*, const char*, int frames);
  // In a commit: hands the thread a restarting checkpoint and waits for it.
  // False when it failed.
  bool rewind_for_writer();

  Result<void> attach();
  void detach();
  void loop();
  // False when the checkpoint failed.
  bool checkpoint(int mode);
  std::uint64_t bytes(int frames) const;

  const std::shared_ptr<Database> database_;
  Connection own_;
  const CheckpointSettings settings_;
  // A WAL frame: a page and its header.
  const std::int64_t frame_bytes_;
  // The hook's own: the WAL's frames after the last commit, and when the
  // hook last woke the thread.
  int hook_frames_ = 0;
  int hook_mark_ = 0;
  // How far past the bound the WAL has been let grow since a restarting
  // checkpoint last failed.
  std::uint64_t overrun_ = 0;
  // Commits since the thread last checkpointed.
  std::atomic<std::uint64_t> commits_ = 0;
  std::optional<int> previous_autocheckpoint_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable rewound_;
  bool stopping_ = false;
  bool woken_ = false;
  bool rewind_asked_ = false;
  // Restarting checkpoints finished, to tell a waiting writer its own is.
  std::uint64_t rewinds_ = 0;
  bool rewound_ok_ = false;
  std::thread thread_;
};

}  // namespace pos
