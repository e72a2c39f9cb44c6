#include "pos-core/src/db/checkpoint.hpp"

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

int on_commit(void* frames, sqlite3*, const char*, int pages) {
  static_cast<std::atomic<int>*>(frames)->store(pages, std::memory_order_relaxed);
  return SQLITE_OK;
}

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

Result<void> WalCheckpointer::attach() {
  return database_->run([&](Connection& connection) {
    const int previous =
        static_cast<int>(std::get<0>(connection.query_row<std::int64_t>("PRAGMA wal_autocheckpoint").value()));
    // The writer cuts the WAL back to this on the commit after it rewinds.
    set_journal_size_limit(connection, settings_.wal_limit_bytes);
    // A WAL hook of our own replaces SQLite's automatic checkpoint, which is
    // itself a WAL hook run inside COMMIT; ours only notes the WAL's size.
    sqlite3_wal_hook(connection.handle(), on_commit, &wal_frames_);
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
  while (!wake_.wait_for(lock, settings_.interval, [&] { return stopping_; })) {
    lock.unlock();
    try {
      check_once();
    } catch (const std::exception& error) {
      log_failure(error.what());
    }
    lock.lock();
  }
}

void WalCheckpointer::check_once() {
  const auto frames = [&] {
    const int now = wal_frames_.load(std::memory_order_relaxed);
    // Fewer frames than were copied: the writer has started the WAL over since.
    if (now < copied_frames_) copied_frames_ = 0;
    return now;
  };
  // Past the threshold, each look copies what came since, until a copy that
  // catches up lets the writer start the WAL over.
  if (const int now = frames();
      static_cast<std::uint64_t>(now) * frame_bytes_ >= settings_.wal_threshold_bytes && now > copied_frames_) {
    checkpoint_passive();
  }
  // A writer that commits more often than a checkpoint takes never finds the
  // WAL wholly copied, so it never starts it over. Past the bound, the last
  // frames are copied during one turn of the job runner, when no commit can
  // come in between; the passive checkpoint before has copied all the rest,
  // so the turn is short, and it never waits for anyone.
  if (const int now = frames();
      static_cast<std::uint64_t>(now) * frame_bytes_ >= settings_.wal_limit_bytes && now > copied_frames_) {
    const auto done = database_->run([&](Connection&) { checkpoint_passive(); });
    if (!done) log_failure(done.error().message);
  }
}

// Never waits for the writer and never blocks it; copies what no reader still
// needs. Once the whole WAL is copied, the writer's next transaction starts
// it over from its beginning, and cuts the file back to the size limit.
void WalCheckpointer::checkpoint_passive() {
  int log_frames = 0;
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames, &copied);
  if (rc != SQLITE_OK) {
    log_failure(sqlite3_errmsg(own_.handle()));
    return;
  }
  copied_frames_ = copied;
  log_event(LogLevel::debug, "wal checkpointed",
            {{"frames", std::to_string(log_frames)}, {"copied", std::to_string(copied)}});
}

}  // namespace pos
