#include "pos-core/src/db/checkpoint.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/platform/disk_interrupts.hpp"

namespace pos {

namespace {

// The file must exist already: a checkpointer never creates a database.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
constexpr std::int64_t kFrameHeaderBytes = 24;
// Before its turn of the job runner, a checkpoint catches up with the writer
// for at most this many rounds, or until no more than kTurnBytes of the WAL
// are left to copy during the turn.
constexpr int kCatchUpRounds = 2;
constexpr std::uint64_t kTurnBytes = std::uint64_t{256} << 10;

void set_journal_size_limit(Connection& connection, std::uint64_t bytes) {
  connection.query_row<std::int64_t>(fmt::format("PRAGMA journal_size_limit = {}", bytes));
}

void log_failure(std::string_view message) { log_warn("wal checkpoint failed", {{"error", message}}); }

}  // namespace

Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::start(std::shared_ptr<Database> database,
                                                                std::filesystem::path path,
                                                                CheckpointSettings settings) {
  TRY_ASSIGN(auto opened, sqlite_guarded([&]() -> Result<std::pair<Connection, std::int64_t>> {
               auto own = Connection::open(path, kOpenFlags);
               sqlite3_busy_timeout(own.handle(), static_cast<int>(settings.busy_timeout.count()));
               own.query_row<std::string>("PRAGMA journal_mode = WAL");
               own.execute_batch("PRAGMA synchronous = NORMAL");
               set_journal_size_limit(own, settings.wal_limit_bytes);
               const auto page = own.query_row<std::int64_t>("PRAGMA page_size");
               return std::pair(std::move(own), std::get<0>(page.value()) + kFrameHeaderBytes);
             }));
  std::unique_ptr<WalCheckpointer> self(
      new WalCheckpointer(std::move(database), std::move(opened.first), settings, opened.second));
  TRY(self->attach());
  // The flushes complete on the CPUs that take the disk's interrupts, and take
  // their time from whatever runs there.
  if (auto disk_cpus = disk_interrupt_cpus(path); !disk_cpus.empty()) {
    const CpuSet allowed = thread_cpus();
    if (const CpuSet kept = cpus_kept(allowed, disk_cpus); kept != allowed) {
      log_info("database job threads keep off the disk's interrupt cpus",
               {{"disk_cpus", fmt::format("{}", fmt::join(disk_cpus, ","))},
                {"job_cpus", fmt::format("{}", fmt::join(kept, ","))}});
    }
    TRY(self->database_->keep_job_threads_off(std::move(disk_cpus)));
  }
  self->thread_ = std::thread([raw = self.get()] { raw->loop(); });
  return self;
}

WalCheckpointer::WalCheckpointer(std::shared_ptr<Database> database, Connection own, CheckpointSettings settings,
                                 std::int64_t frame_bytes)
    : database_(std::move(database)), own_(std::move(own)), settings_(settings), frame_bytes_(frame_bytes) {}

WalCheckpointer::~WalCheckpointer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  detach();
}

// Notes the WAL's size, counts the times the writer started it over (a WAL
// smaller than after the last commit), and wakes the thread each time the WAL
// has grown by the threshold: a few atomics, and a wake-up now and then.
int WalCheckpointer::on_commit(void* raw, sqlite3*, const char*, int frames) {
  auto& self = *static_cast<WalCheckpointer*>(raw);
  if (frames < self.wal_frames_.load(std::memory_order_relaxed)) {
    self.wal_restarts_.fetch_add(1, std::memory_order_relaxed);
    self.hook_mark_ = 0;
  }
  self.wal_frames_.store(frames, std::memory_order_release);
  if (self.bytes(frames - self.hook_mark_) >= self.settings_.wal_threshold_bytes) {
    self.hook_mark_ = frames;
    {
      const std::lock_guard lock(self.mutex_);
      self.woken_ = true;
    }
    self.wake_.notify_one();
  }
  return SQLITE_OK;
}

Result<void> WalCheckpointer::attach() {
  return database_->run([&](Connection& connection) {
    const int previous =
        static_cast<int>(std::get<0>(connection.query_row<std::int64_t>("PRAGMA wal_autocheckpoint").value()));
    // The writer cuts the WAL back to this on the commit after it rewinds.
    set_journal_size_limit(connection, settings_.wal_limit_bytes);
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

void WalCheckpointer::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait_for(lock, settings_.interval, [&] { return stopping_ || woken_; });
    if (stopping_) return;
    woken_ = false;
    lock.unlock();
    try {
      check_once();
    } catch (const std::exception& error) {
      log_failure(error.what());
    }
    lock.lock();
  }
}

std::uint64_t WalCheckpointer::bytes(int frames) const {
  return static_cast<std::uint64_t>(std::max(frames, 0)) * static_cast<std::uint64_t>(frame_bytes_);
}

// An estimate that errs high: a WAL started over since the last checkpoint
// counts as wholly uncopied.
int WalCheckpointer::uncopied_frames() const {
  const int now = wal_frames_.load(std::memory_order_acquire);
  if (wal_restarts_.load(std::memory_order_relaxed) != copied_restarts_) return now;
  return now - copied_frames_;
}

void WalCheckpointer::check_once() {
  int left = uncopied_frames();
  if (bytes(left) < settings_.wal_threshold_bytes) return;
  // Copies in the background, flushing what each round copied, until caught
  // up with the writer or no longer gaining on it.
  for (int round = 0; round < kCatchUpRounds; ++round) {
    if (!copy_and_flush()) return;
    const int before = left;
    left = uncopied_frames();
    if (bytes(left) <= kTurnBytes || left > before / 2) break;
  }
  // Wholly copied: the writer's next transaction starts the WAL over. A
  // writer that commits more often than a checkpoint takes never finds the WAL
  // so, and never starts it over: the last frames are then copied during one
  // turn of the job runner, when no commit can come in between. The rounds
  // before leave the turn only the commits made during the last of them to
  // copy and flush, so it is short, and it never waits for anyone.
  if (left <= 0) return;
  const auto done = database_->run([&](Connection&) { checkpoint_passive(); });
  if (!done) log_failure(done.error().message);
}

// The flush leaves the checkpoint that finally catches up little of the
// database file to write to disk, and needs no lock: the writer only appends
// to the WAL.
bool WalCheckpointer::copy_and_flush() {
  if (!checkpoint_passive()) return false;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(own_.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr) {
    return true;
  }
  if (const int rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL); rc != SQLITE_OK) {
    log_failure(sqlite3_errstr(rc));
  }
  return true;
}

// Never waits for the writer and never blocks it; copies what no reader still
// needs. Once the whole WAL is copied, the writer's next transaction starts
// it over from its beginning, and cuts the file back to the size limit.
bool WalCheckpointer::checkpoint_passive() {
  const std::uint64_t restarts = wal_restarts_.load(std::memory_order_relaxed);
  int log_frames = 0;
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames, &copied);
  if (rc != SQLITE_OK) {
    log_failure(sqlite3_errmsg(own_.handle()));
    return false;
  }
  copied_frames_ = copied;
  copied_restarts_ = restarts;
  log_event(LogLevel::debug, "wal checkpointed",
            {{"frames", std::to_string(log_frames)}, {"copied", std::to_string(copied)}});
  return true;
}

}  // namespace pos
