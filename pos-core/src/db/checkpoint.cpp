#include "pos-core/src/db/checkpoint.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/core.h>
#include <sqlite3.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

// The file must exist already: a checkpointer never creates a database.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
constexpr std::int64_t kFrameHeaderBytes = 24;

void set_journal_size_limit(Connection& connection, std::uint64_t bytes) {
  connection.query_row<std::int64_t>(fmt::format("PRAGMA journal_size_limit = {}", bytes));
}

void log_failure(std::string_view message) { log_warn("wal checkpoint failed", {{"error", message}}); }

// How much the WAL grows between two wake-ups of the thread: a threshold, and
// a quarter of one once the WAL is within two thresholds of where a commit
// waits for the rewind, so that the rewind finds little left to copy.
std::uint64_t wake_step(const CheckpointSettings& settings, std::uint64_t size, std::uint64_t overrun) {
  if (size + 2 * settings.wal_threshold_bytes >= settings.wal_bound_bytes + overrun)
    return settings.wal_threshold_bytes / 4;
  return settings.wal_threshold_bytes;
}

}  // namespace

Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::start(std::shared_ptr<Database> database,
                                                                std::filesystem::path path,
                                                                CheckpointSettings settings) {
  TRY_ASSIGN(auto opened, sqlite_guarded([&]() -> Result<std::pair<Connection, std::int64_t>> {
               auto own = Connection::open(path, kOpenFlags);
               sqlite3_busy_timeout(own.handle(), static_cast<int>(settings.busy_timeout.count()));
               own.query_row<std::string>("PRAGMA journal_mode = WAL");
               own.execute_batch("PRAGMA synchronous = NORMAL");
               set_journal_size_limit(own, settings.wal_bound_bytes);
               const auto page = own.query_row<std::int64_t>("PRAGMA page_size");
               return std::pair(std::move(own), std::get<0>(page.value()) + kFrameHeaderBytes);
             }));
  std::unique_ptr<WalCheckpointer> self(
      new WalCheckpointer(std::move(database), std::move(opened.first), settings, opened.second));
  self->thread_ = std::thread([raw = self.get()] { raw->loop(); });
  if (auto attached = self->attach(); !attached) return std::unexpected(attached.error());
  return self;
}

WalCheckpointer::WalCheckpointer(std::shared_ptr<Database> database, Connection own, CheckpointSettings settings,
                                 std::int64_t frame_bytes)
    : database_(std::move(database)), own_(std::move(own)), settings_(settings), frame_bytes_(frame_bytes) {}

WalCheckpointer::~WalCheckpointer() {
  // First, so that no commit waits for the thread once it is gone.
  detach();
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  rewound_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Counts the commit and, each time the WAL has grown by the threshold, wakes
// the thread: a few atomics, and a wake-up now and then. Near the bound the
// commit waits for the WAL to be emptied; it holds its job's turn, so no
// other commit comes in between.
int WalCheckpointer::on_commit(void* raw, sqlite3*, const char*, int frames) {
  auto& self = *static_cast<WalCheckpointer*>(raw);
  // The writer started the WAL over.
  if (frames < self.hook_frames_) self.hook_mark_ = 0;
  self.hook_frames_ = frames;
  self.commits_.fetch_add(1, std::memory_order_relaxed);
  try {
    if (self.bytes(frames) + self.settings_.wal_threshold_bytes >= self.settings_.wal_bound_bytes + self.overrun_) {
      // A WAL held by a reader elsewhere cannot be emptied: the commits after
      // wait again only once it has grown by another threshold.
      self.overrun_ = self.rewind_for_writer() ? 0 : self.overrun_ + self.settings_.wal_threshold_bytes;
    } else if (self.bytes(frames - self.hook_mark_) >= wake_step(self.settings_, self.bytes(frames), self.overrun_)) {
      self.hook_mark_ = frames;
      {
        const std::lock_guard lock(self.mutex_);
        self.woken_ = true;
      }
      self.wake_.notify_one();
    }
  } catch (const std::exception& error) {
    // The commit stands; the next one or the thread's own round tries again.
    log_failure(error.what());
  }
  return SQLITE_OK;
}

bool WalCheckpointer::rewind_for_writer() {
  std::unique_lock lock(mutex_);
  const std::uint64_t mine = rewinds_ + 1;
  rewind_asked_ = true;
  wake_.notify_one();
  rewound_.wait(lock, [&] { return stopping_ || rewinds_ >= mine; });
  return rewinds_ >= mine && rewound_ok_;
}

Result<void> WalCheckpointer::attach() {
  return database_->run([&](Connection& connection) {
    const int previous =
        static_cast<int>(std::get<0>(connection.query_row<std::int64_t>("PRAGMA wal_autocheckpoint").value()));
    // A WAL let grow past the bound, while a reader kept it from being
    // rewound, is cut back to it by the commit after it is.
    set_journal_size_limit(connection, settings_.wal_bound_bytes);
    // A WAL hook of our own replaces SQLite's automatic checkpoint, which is
    // itself a WAL hook run inside COMMIT.
    sqlite3_wal_hook(connection.handle(), on_commit, this);
    previous_autocheckpoint_ = previous;
  });
}

void WalCheckpointer::detach() {
  if (!previous_autocheckpoint_) return;
  const auto restored = database_->run([&](Connection& connection) {
    // Puts SQLite's own hook back in place of ours.
    sqlite3_wal_autocheckpoint(connection.handle(), *previous_autocheckpoint_);
  });
  if (!restored) log_warn("wal autocheckpoint not restored", {{"error", restored.error().message}});
}

// A checkpoint syncs the WAL before it copies it, so the rounds that run once
// per sync interval while commits arrive are what bound the loss of a power
// cut.
void WalCheckpointer::loop() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  auto sync_due = Clock::now() + settings_.sync_interval;
  while (true) {
    wake_.wait_until(lock, sync_due, [&] { return stopping_ || woken_ || rewind_asked_; });
    if (stopping_) return;
    const bool rewind = std::exchange(rewind_asked_, false);
    const bool grown = std::exchange(woken_, false);
    lock.unlock();
    const auto now = Clock::now();
    bool checkpointed = false;
    if (rewind || grown || now >= sync_due) {
      sync_due = now + settings_.sync_interval;
      const std::uint64_t commits = commits_.exchange(0, std::memory_order_relaxed);
      if (rewind || grown || commits > 0) {
        checkpointed = checkpoint(rewind ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE);
        // Commits it did not sync are left for the next round.
        if (!checkpointed) commits_.fetch_add(std::max<std::uint64_t>(commits, 1), std::memory_order_relaxed);
      }
    }
    lock.lock();
    if (rewind) {
      rewound_ok_ = checkpointed;
      ++rewinds_;
      rewound_.notify_all();
    }
  }
}

std::uint64_t WalCheckpointer::bytes(int frames) const {
  return static_cast<std::uint64_t>(std::max(frames, 0)) * static_cast<std::uint64_t>(frame_bytes_);
}

// A passive checkpoint never waits for the writer and never blocks it; it
// copies what no reader still needs, and once the whole WAL is copied, the
// writer's next transaction starts it over. A restarting one waits for
// readers (up to the busy timeout) and leaves the WAL wholly copied, so the
// next commit writes its frames from the start of the file again, into pages
// the file has: cutting the file instead would have every later frame
// written into pages it must allocate anew, which costs a commit about twice
// as much per frame.
bool WalCheckpointer::checkpoint(int mode) {
  int log_frames = 0;
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, mode, &log_frames, &copied);
  if (rc != SQLITE_OK) {
    log_failure(sqlite3_errmsg(own_.handle()));
    return false;
  }
  log_event(LogLevel::debug, "wal checkpointed",
            {{"frames", std::to_string(log_frames)}, {"copied", std::to_string(copied)}});
  return true;
}

}  // namespace pos
