/*
 * Takes an exclusive, non-blocking flock on a file in the data folder and hands it back as an
 * object that owns the descriptor. Closing that descriptor releases the lock, so the caller must
 * keep the object for as long as the folder is in use.
 */
#include "restaurant-pos/src/shell/instance_lock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#include <fmt/core.h>

#include "pos-core/src/platform/private_folder.hpp"

namespace tovira {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<InstanceLock, LockFailure> lock_data_folder(const std::filesystem::path& data) {
  if (const std::error_code error = pos::make_private_folder(data)) {
    return std::unexpected(LockFailure{LockRefusal::failed, fmt::format("io error: {}", error.message())});
  }
  const std::filesystem::path file = data / "tovira-restaurant.lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(
        LockFailure{LockRefusal::failed, fmt::format("the data folder cannot be locked: {}", std::strerror(errno))});
  }
  // Owned from here on, so the failure returns below close the descriptor too.
  InstanceLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Another open descriptor holds the lock; other errors are real failures.
    if (errno == EWOULDBLOCK) return std::unexpected(LockFailure{LockRefusal::already_running, kAlreadyRunning});
    return std::unexpected(
        LockFailure{LockRefusal::failed, fmt::format("the data folder cannot be locked: {}", std::strerror(errno))});
  }
  return lock;
}

}  // namespace tovira
