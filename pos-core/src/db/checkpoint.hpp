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
  // A passive checkpoint runs once the WAL has grown past this.
  std::uint64_t wal_threshold_bytes = std::uint64_t{4} << 20;
  // The WAL's bound: the journal size limit a WAL started over is cut back
  // to, and the size past which a checkpoint takes one short turn of the job
  // runner so that a steady stream of commits lets the WAL start over.
  std::uint64_t wal_limit_bytes = std::uint64_t{64} << 20;
  // How often the WAL's size is looked at.
  std::chrono::milliseconds interval{100};
  // The checkpoint connection's busy timeout.
  std::chrono::milliseconds busy_timeout{5000};
};

// Attached to the job runner of one database file for its lifetime. A failed
// checkpoint is logged as a warning and the next interval tries again.
class WalCheckpointer {
 public:
  // Turns the automatic checkpoint of `database`'s connection off and sets its
  // journal size limit (one job), opens a connection of its own to `path`
  // and starts the thread.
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

  Result<void> attach();
  void detach();
  void loop();
  void check_once();
  void checkpoint_passive();

  const std::shared_ptr<Database> database_;
  Connection own_;
  const CheckpointSettings settings_;
  // A WAL frame: a page and its header.
  const std::int64_t frame_bytes_;
  // Frames in the WAL after the job connection's last commit, set by its WAL
  // hook: the one thing a commit pays for.
  std::atomic<int> wal_frames_ = 0;
  // Frames of the current WAL copied back by the last checkpoint.
  int copied_frames_ = 0;
  std::optional<int> previous_autocheckpoint_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pos
