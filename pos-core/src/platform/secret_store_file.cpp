#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <span>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/base/os_random.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/platform/private_folder.hpp"
#include "pos-core/src/platform/secret_store.hpp"

namespace pos {

namespace fs = std::filesystem;

namespace {

// A hashed entry's file keeps the whole name, so names stay bounded.
constexpr std::size_t kLongestEntryName = 4096;
// How much of a long name's escaped form stays readable in its file name.
constexpr std::size_t kReadablePrefix = 128;
// Escaping puts two hex digits after every '_', never a 'z', so no escaped
// name looks like a hashed one.
constexpr std::string_view kHashMarker = "_z";
// Partial files: this prefix and 16 hex digits; earlier builds made the
// mkostemp form, ".partial-" and six letters or digits.
constexpr std::string_view kPartialPrefix = ".secret-partial-";
constexpr std::size_t kPartialDigits = 16;
constexpr std::string_view kOldPartialPrefix = ".partial-";
constexpr std::size_t kOldPartialDigits = 6;

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_kept(char c) { return is_alnum(c) || c == '-'; }

// '_' only ever starts an escape, so two names never share an escaped form,
// and '.' is escaped, so no name is hidden or climbs out of the folder. Stops
// before the escape that would pass `budget` bytes.
std::string escaped(std::string_view user, std::size_t budget) {
  std::string name;
  for (const char c : user) {
    const std::size_t width = is_kept(c) ? 1 : 3;
    if (name.size() + width > budget) break;
    if (width == 1) {
      name += c;
    } else {
      name += fmt::format("_{:02x}", static_cast<unsigned char>(c));
    }
  }
  return name;
}

// Names that fit keep the file names stores already hold; longer ones are
// filed under their SHA-256.
std::string file_name_of(std::string_view user) {
  std::string name = escaped(user, SIZE_MAX);
  if (name.size() <= NAME_MAX) return name;
  return fmt::format("{}{}{}", escaped(user, kReadablePrefix), kHashMarker, sha256_hex(user));
}

bool is_hashed(const fs::path& path) { return path.filename().native().find(kHashMarker) != std::string::npos; }

// A hashed file name does not say whose the file is, so the file opens with
// its entry's name and a NUL, which no name holds.
std::string name_header(std::string_view user) {
  std::string header(user);
  header += '\0';
  return header;
}

bool is_partial_name(std::string_view name) {
  const auto has_form = [name](std::string_view prefix, std::size_t digits, auto is_digit) {
    return name.size() == prefix.size() + digits && name.starts_with(prefix) &&
           std::ranges::all_of(name.substr(prefix.size()), is_digit);
  };
  return has_form(kPartialPrefix, kPartialDigits,
                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }) ||
         has_form(kOldPartialPrefix, kOldPartialDigits, is_alnum);
}

std::string partial_name() {
  std::array<unsigned char, kPartialDigits / 2> random{};
  fill_os_random(std::as_writable_bytes(std::span(random)));
  return fmt::format("{}{}", kPartialPrefix, lower_hex(random));
}

CoreError system_failure(std::string_view action, const fs::path& path, int error) {
  return credential_store_error(fmt::format("cannot {} {}: {}", action, path.string(),
                                            std::error_code(error, std::generic_category()).message()));
}

std::unexpected<CoreError> refusal(const fs::path& path, std::string_view what) {
  return std::unexpected(credential_store_error(fmt::format("{} {}", path.string(), what)));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The store's folder, checked on every call: a symbolic link or another
// user's folder is refused, and one open to others is brought back to 0700,
// as making it always did. Nothing when it does not exist.
Result<std::optional<Fd>> open_folder(const fs::path& folder, std::string_view action) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) return refusal(folder, "is a symbolic link, not a folder");
      if (!S_ISDIR(info.st_mode)) return refusal(folder, "is not a folder");
    }
    if (error == ENOENT) return std::nullopt;
    return std::unexpected(system_failure(action, folder, error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_failure(action, folder, errno));
  if (info.st_uid != ::geteuid()) return refusal(folder, "belongs to another user");
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    return std::unexpected(system_failure("protect", folder, errno));
  }
  return std::optional<Fd>(std::move(fd));
}

// Writers hold a shared lock on the folder from creating their partial file
// to renaming it, and a killed writer's lock dies with it: while the exclusive
// lock is free, every partial file is a leftover that may hold a secret.
void remove_leftovers(int folder) {
  if (::flock(folder, LOCK_EX | LOCK_NB) != 0) return;
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing)) {
    while (const dirent* entry = ::readdir(dir)) {
      struct stat info {};
      if (is_partial_name(entry->d_name) && ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        ::unlinkat(folder, entry->d_name, 0);
      }
    }
    ::closedir(dir);
  } else if (listing >= 0) {
    ::close(listing);
  }
  ::flock(folder, LOCK_UN);
}

// The folder ready for a call, after the leftovers of killed writes are gone.
Result<std::optional<Fd>> open_store(const fs::path& folder, std::string_view action) {
  TRY_ASSIGN(auto fd, open_folder(folder, action));
  if (fd) remove_leftovers(fd->get());
  return fd;
}

Result<std::optional<std::string>> read_file(int folder, const fs::path& path) {
  Fd fd(::openat(folder, path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(system_failure("read", path, errno));
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(system_failure("read", path, errno));
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The value in an entry's file. A hashed file that opens with another name is
// refused rather than read, replaced or deleted, so two names never share one.
Result<std::string> value_in(std::string bytes, std::string_view user, const fs::path& path) {
  if (!is_hashed(path)) return bytes;
  const std::string header = name_header(user);
  if (!bytes.starts_with(header)) return refusal(path, "holds another entry");
  return bytes.substr(header.size());
}

Result<void> check_not_anothers(int folder, const fs::path& path, std::string_view user) {
  if (!is_hashed(path)) return {};
  TRY_ASSIGN(const auto bytes, read_file(folder, path));
  if (bytes) TRY(value_in(*bytes, user, path));
  return {};
}

Result<void> write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_failure("write", path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return std::unexpected(system_failure("write", path, errno));
  return {};
}

}  // namespace

Result<fs::path> FileSecretStore::entry_path(std::string_view user) const {
  TRY(check_entry_name(user));
  if (user.size() > kLongestEntryName) {
    return std::unexpected(credential_store_error("the entry name is too long for a file name"));
  }
  const std::string name = file_name_of(user);
  const fs::path leaf(name);
  if (name.starts_with('.') || leaf.has_root_path() || leaf.has_parent_path()) {
    return std::unexpected(credential_store_error("the entry name leaves the store's folder"));
  }
  return folder_ / leaf;
}

Result<std::optional<std::string>> FileSecretStore::get_secret(std::string_view user) {
  TRY_ASSIGN(const fs::path path, entry_path(user));
  TRY_ASSIGN(const auto folder, open_store(folder_, "read"));
  if (!folder) return std::nullopt;
  TRY_ASSIGN(auto bytes, read_file(folder->get(), path));
  if (!bytes) return std::nullopt;
  TRY_ASSIGN(std::string value, value_in(std::move(*bytes), user, path));
  TRY(check_secret_text(value));
  return value;
}

Result<void> FileSecretStore::set_secret(std::string_view user, std::string_view value) {
  TRY_ASSIGN(const fs::path path, entry_path(user));
  TRY(check_secret_text(value));
  TRY_ASSIGN(auto opened, open_store(folder_, "make"));
  if (!opened) {
    if (const std::error_code error = make_private_folder(folder_)) {
      return std::unexpected(
          credential_store_error(fmt::format("cannot make {}: {}", folder_.string(), error.message())));
    }
    TRY_ASSIGN(opened, open_folder(folder_, "make"));
    if (!opened) return std::unexpected(system_failure("make", folder_, ENOENT));
  }
  const int folder = opened->get();
  TRY(check_not_anothers(folder, path, user));
  while (::flock(folder, LOCK_SH) != 0) {
    if (errno != EINTR) return std::unexpected(system_failure("lock", folder_, errno));
  }
  // A leading '.' keeps the partial file apart from every entry's name.
  const std::string partial = partial_name();
  const int fd = ::openat(folder, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(system_failure("write", path, errno));
  const std::string bytes = is_hashed(path) ? name_header(user).append(value) : std::string(value);
  auto written = write_all(fd, bytes, path);
  if (::close(fd) != 0 && written) written = std::unexpected(system_failure("write", path, errno));
  if (written && ::renameat(folder, partial.c_str(), folder, path.filename().c_str()) != 0) {
    written = std::unexpected(system_failure("write", path, errno));
  }
  if (!written) {
    ::unlinkat(folder, partial.c_str(), 0);
    return written;
  }
  // Makes the rename itself durable.
  ::fsync(folder);
  return {};
}

Result<void> FileSecretStore::delete_secret(std::string_view user) {
  TRY_ASSIGN(const fs::path path, entry_path(user));
  TRY_ASSIGN(const auto opened, open_store(folder_, "delete"));
  if (!opened) return {};
  const int folder = opened->get();
  TRY(check_not_anothers(folder, path, user));
  if (::unlinkat(folder, path.filename().c_str(), 0) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(system_failure("delete", path, errno));
  }
  ::fsync(folder);
  return {};
}

}  // namespace pos
