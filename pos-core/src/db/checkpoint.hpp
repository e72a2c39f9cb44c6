#pragma once

// WAL checkpoints kept off the job connection: a thread with a connection of
// its own copies the WAL back into the database file while jobs go on, so no
// commit pays for a checkpoint, and the WAL stays bounded.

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
  // Once this much of the WAL has come since the last checkpoint copied it,
  // passive checkpoints copy it back until they catch up with the writer, and
  // one short turn of the job runner copies what a steady stream of commits
  // keeps adding, so that the WAL starts over: the WAL stays within about
  // twice this. Each growth of the WAL by this much wakes the thread.
  std::uint64_t wal_threshold_bytes = std::uint64_t{16} << 20;
  // The journal size limit a WAL started over is cut back to.
  std::uint64_t wal_limit_bytes = std::uint64_t{32} << 20;
  // How often the WAL's size is looked at besides.
  std::chrono::milliseconds interval{100};
  // The checkpoint connection's busy timeout.
  std::chrono::milliseconds busy_timeout{5000};
};

// Attached to the job runner of one database file for its lifetime. A failed
// checkpoint is logged as a warning and the next interval tries again.
class WalCheckpointer {
 public:
  // Turns the automatic checkpoint of `database`'s connection off and sets its
  // journal size limit (one job), opens a connection of its own to `path`,
  // keeps the threads that run jobs off the CPUs that take the interrupts of
  // the disk `path` is on from then on, and starts the thread.
  static Result<std::unique_ptr<WalCheckpointer>> start(std::shared_ptr<Database> database, std::filesystem::path path,
                                                        CheckpointSettings settings = {});

  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;
  // Stops and joins the thread at once (a checkpoint under way is finished),
  // then gives the job connection its automatic checkpoint back.
  ~WalCheckpointer();

 private:
  WalCheckpointer(std::shared_ptr<Database> database, Connection own, CheckpointSettings settings,
                  std::int64_t frame_bytes);

  // The job connection's WAL hook, run inside each of its commits.
  static int on_commit(void* self, sqlite3*, const char*, int frames);

  Result<void> attach();
  void detach();
  void loop();
  void check_once();
  // Frames committed to the WAL and not yet copied back.
  int uncopied_frames() const;
  std::uint64_t bytes(int frames) const;
  // A passive checkpoint, then the copied pages flushed to disk. False when
  // the checkpoint failed.
  bool copy_and_flush();
  bool checkpoint_passive();

  const std::shared_ptr<Database> database_;
  Connection own_;
  const CheckpointSettings settings_;
  // A WAL frame: a page and its header.
  const std::int64_t frame_bytes_;
  // Written by the WAL hook: the frames in the WAL after the job connection's
  // last commit, and how often the writer has started the WAL over.
  std::atomic<int> wal_frames_ = 0;
  std::atomic<std::uint64_t> wal_restarts_ = 0;
  // The WAL's size when the hook last woke the thread; the hook's own.
  int hook_mark_ = 0;
  // What the last checkpoint copied: frames of the WAL as it was after
  // `copied_restarts_` restarts.
  int copied_frames_ = 0;
  std::uint64_t copied_restarts_ = 0;
  std::optional<int> previous_autocheckpoint_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool woken_ = false;
  std::thread thread_;
};

}  // namespace pos
