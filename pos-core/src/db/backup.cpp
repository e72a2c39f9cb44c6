#include "pos-core/src/db/backup.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/platform/private_folder.hpp"

namespace pos {

namespace fs = std::filesystem;

namespace {

// "20240501T093000123Z": no separators, so the names sort in time order.
std::string backup_stamp(Instant now) {
  const std::string text = format_utc_millis(now);  // 2024-05-01T09:30:00.123Z
  return text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) + "T" + text.substr(11, 2) + text.substr(14, 2) +
         text.substr(17, 2) + text.substr(20, 3) + "Z";
}

fs::path free_backup_path(const fs::path& folder, const std::string& stamp) {
  std::error_code unreadable;
  fs::path path = folder / fmt::format("tovira-pos-{}.db", stamp);
  for (int n = 1; fs::exists(path, unreadable); ++n) path = folder / fmt::format("tovira-pos-{}-{}.db", stamp, n);
  return path;
}

Result<void> create_private_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // The destination not opening is a database failure; only the folder is I/O.
  if (fd < 0) return std::unexpected(database_error(std::error_code(errno, std::generic_category()).message()));
  ::close(fd);
  return {};
}

}  // namespace

Result<fs::path> backup_database(Connection& connection, const fs::path& backups_dir, Instant now) {
  if (const std::error_code error = make_private_folder(backups_dir)) return std::unexpected(io_error(error));
  const fs::path path = free_backup_path(backups_dir, backup_stamp(now));
  const fs::path partial = fs::path(path).concat(".partial");
  std::error_code error;
  fs::remove(partial, error);
  TRY(create_private_file(partial));
  try {
    backup_database_file(connection, partial);
  } catch (const SqliteError& failure) {
    fs::remove(partial, error);
    return std::unexpected(database_error(failure.what()));
  }
  fs::rename(partial, path, error);
  if (error) {
    const auto failure = io_error(error);
    fs::remove(partial, error);
    return std::unexpected(failure);
  }
  log_info("database backup written", {{"path", path.string()}});
  return path;
}

}  // namespace pos
