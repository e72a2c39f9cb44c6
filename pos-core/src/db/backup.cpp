#include "pos-core/src/db/backup.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/platform/private_folder.hpp"

namespace pos {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartialSuffix = ".partial";
// What SQLite may keep beside the copy while it writes it.
constexpr std::string_view kCompanions[] = {"-journal", "-wal", "-shm"};

// "20240501T093000123Z": no separators, so the names sort in time order.
std::string backup_stamp(Instant now) {
  const std::string text = format_utc_millis(now);  // 2024-05-01T09:30:00.123Z
  return text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) + "T" + text.substr(11, 2) + text.substr(14, 2) +
         text.substr(17, 2) + text.substr(20, 3) + "Z";
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) { return fs::path(path).concat(suffix); }

bool digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool consume(std::string_view& text, std::string_view part, bool at_end = false) {
  if (at_end ? !text.ends_with(part) : !text.starts_with(part)) return false;
  text = at_end ? text.substr(0, text.size() - part.size()) : text.substr(part.size());
  return true;
}

// The temporary name of a copy, "tovira-pos-{stamp}[-{n}].db.partial", for
// that name or one of its companions; anything else in the folder is not ours.
std::optional<std::string> partial_of(std::string_view name) {
  const std::string_view whole = name;
  for (const auto companion : kCompanions) {
    if (consume(name, companion, true)) break;
  }
  const std::size_t partial_size = name.size();
  if (!consume(name, ".db.partial", true) || !consume(name, "tovira-pos-")) return std::nullopt;
  constexpr std::size_t kStampSize = 19;  // 20240501T093000123Z
  if (name.size() < kStampSize) return std::nullopt;
  const std::string_view stamp = name.substr(0, kStampSize);
  if (!digits(stamp.substr(0, 8)) || stamp[8] != 'T' || !digits(stamp.substr(9, 9)) || stamp[18] != 'Z') {
    return std::nullopt;
  }
  std::string_view number = name.substr(kStampSize);
  if (!number.empty() && (!consume(number, "-") || !digits(number) || number.front() == '0')) return std::nullopt;
  return std::string(whole.substr(0, partial_size));
}

void remove_with_companions(const fs::path& partial) {
  std::error_code ignored;
  for (const auto companion : kCompanions) fs::remove(with_suffix(partial, companion), ignored);
  fs::remove(partial, ignored);
}

bool same_file(int fd, const fs::path& path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

// The copy being written. Its writer holds an flock on it from creation to
// rename, which is how a cleaner in another process tells it from the
// leftover of a writer that died. Unless kept, it goes with its companions.
class PartialCopy {
 public:
  PartialCopy() = default;
  PartialCopy(const PartialCopy&) = delete;
  PartialCopy& operator=(const PartialCopy&) = delete;
  ~PartialCopy() {
    if (fd_ < 0) return;
    // Removed while still locked, so no cleaner takes the name meanwhile;
    // closed only now, as closing it while SQLite had the file open would
    // drop SQLite's POSIX locks on it.
    if (!kept_) remove_with_companions(path_);
    ::close(fd_);
  }

  const fs::path& path() const { return path_; }
  const fs::path& final_path() const { return final_path_; }

  // The first free name of the stamp: neither the backup nor its partial
  // exists (a partial of a live writer keeps its name). Created 0600
  // whatever the umask.
  Result<void> create(const fs::path& folder, const std::string& stamp) {
    for (int n = 0;; ++n) {
      final_path_ =
          folder / (n == 0 ? fmt::format("tovira-pos-{}.db", stamp) : fmt::format("tovira-pos-{}-{}.db", stamp, n));
      path_ = with_suffix(final_path_, kPartialSuffix);
      std::error_code unreadable;
      if (fs::exists(final_path_, unreadable)) continue;
      const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 && errno == EEXIST) continue;
      // The destination not opening is a database failure; only the folder is I/O.
      if (fd < 0) return std::unexpected(database_error(std::error_code(errno, std::generic_category()).message()));
      if (::flock(fd, LOCK_EX) != 0 || ::fchmod(fd, 0600) != 0) {
        const std::error_code error(errno, std::generic_category());
        fd_ = fd;  // the destructor removes it
        return std::unexpected(database_error(error.message()));
      }
      // A cleaner may have taken the new file for a leftover before the lock.
      if (!same_file(fd, path_)) {
        ::close(fd);
        continue;
      }
      fd_ = fd;
      return {};
    }
  }

  Result<void> keep() {
    std::error_code error;
    fs::rename(path_, final_path_, error);
    if (error) return std::unexpected(io_error(error));
    kept_ = true;
    return {};
  }

 private:
  fs::path final_path_;
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

void remove_stale_backup_partials(const fs::path& backups_dir) {
  std::error_code error;
  std::set<std::string> partials;
  for (fs::directory_iterator entry(backups_dir, error), end; !error && entry != end; entry.increment(error)) {
    if (auto partial = partial_of(entry->path().filename().native())) partials.insert(std::move(*partial));
  }
  if (error && error != std::errc::no_such_file_or_directory) {
    log_warn("backup folder not cleaned", {{"path", backups_dir.string()}, {"error", error.message()}});
  }
  for (const auto& name : partials) {
    const fs::path partial = backups_dir / name;
    const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Locked: its writer is alive. Missing: only companions are left.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    remove_with_companions(partial);
    if (fd >= 0) ::close(fd);
    log_info("stale backup partial removed", {{"path", partial.string()}});
  }
}

Result<fs::path> backup_database(Connection& connection, const fs::path& backups_dir, Instant now) {
  if (const std::error_code error = make_private_folder(backups_dir)) return std::unexpected(io_error(error));
  remove_stale_backup_partials(backups_dir);
  PartialCopy copy;
  TRY(copy.create(backups_dir, backup_stamp(now)));
  TRY(sqlite_guarded([&] { backup_database_file(connection, copy.path()); }));
  TRY(copy.keep());
  log_info("database backup written", {{"path", copy.final_path().string()}});
  return copy.final_path();
}

}  // namespace pos
