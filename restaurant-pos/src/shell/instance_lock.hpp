#pragma once

// One till per data folder: kitchen-ticket claims are held inside one
// process, so a second process on the same database could print a ticket
// twice. The lock is the system's lock on a file in the data folder, which
// ends with the process however it ends; no stale file can hold it.

#include <expected>
#include <filesystem>
#include <string>

namespace tovira {

inline constexpr char kAlreadyRunning[] = "Tovira Restaurant is already running for this data folder";

// Held for the life of the process; a new program image started by exec does
// not inherit it.
class InstanceLock {
 public:
  explicit InstanceLock(int fd) : fd_(fd) {}
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  int fd_;
};

enum class LockRefusal { already_running, failed };

struct LockFailure {
  LockRefusal refusal;
  std::string text;  // kAlreadyRunning, or why the lock could not be taken
};

// Makes the data folder (private) when missing and takes the lock on its
// "tovira-restaurant.lock" without waiting.
std::expected<InstanceLock, LockFailure> lock_data_folder(const std::filesystem::path& data);

}  // namespace tovira
