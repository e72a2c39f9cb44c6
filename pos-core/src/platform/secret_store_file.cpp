#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <system_error>
#include <unistd.h>

#include <fmt/core.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/platform/private_folder.hpp"
#include "pos-core/src/platform/secret_store.hpp"

namespace pos {

namespace fs = std::filesystem;

namespace {

bool is_kept(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

// '_' only ever starts an escape, so two names never share a file name, and
// '.' is escaped, so no name is hidden or climbs out of the folder.
std::string file_name_of(std::string_view user) {
  std::string name;
  for (const char c : user) {
    if (is_kept(c)) {
      name += c;
    } else {
      name += fmt::format("_{:02x}", static_cast<unsigned char>(c));
    }
  }
  return name;
}

CoreError system_failure(std::string_view action, const fs::path& path, int error) {
  return credential_store_error(fmt::format("cannot {} {}: {}", action, path.string(),
                                            std::error_code(error, std::generic_category()).message()));
}

// Makes the rename itself durable.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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
  const std::string name = file_name_of(user);
  if (name.size() > NAME_MAX) {
    return std::unexpected(credential_store_error("the entry name is too long for a file name"));
  }
  const fs::path leaf(name);
  if (name.starts_with('.') || leaf.has_root_path() || leaf.has_parent_path()) {
    return std::unexpected(credential_store_error("the entry name leaves the store's folder"));
  }
  return folder_ / leaf;
}

Result<std::optional<std::string>> FileSecretStore::get_secret(std::string_view user) {
  TRY_ASSIGN(const fs::path path, entry_path(user));
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(system_failure("read", path, errno));
  }
  std::string value;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(system_failure("read", path, error));
    }
    if (got == 0) break;
    value.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  TRY(check_secret_text(value));
  return value;
}

Result<void> FileSecretStore::set_secret(std::string_view user, std::string_view value) {
  TRY_ASSIGN(const fs::path path, entry_path(user));
  TRY(check_secret_text(value));
  if (const std::error_code error = make_private_folder(folder_)) {
    return std::unexpected(
        credential_store_error(fmt::format("cannot make {}: {}", folder_.string(), error.message())));
  }
  // A leading '.' keeps the partial file apart from every entry's name.
  std::string partial = (folder_ / ".partial-XXXXXX").string();
  const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_failure("write", path, errno));
  auto written = write_all(fd, value, path);
  if (::close(fd) != 0 && written) written = std::unexpected(system_failure("write", path, errno));
  if (written && ::rename(partial.c_str(), path.c_str()) != 0) {
    written = std::unexpected(system_failure("write", path, errno));
  }
  if (!written) {
    ::unlink(partial.c_str());
    return written;
  }
  sync_folder(folder_);
  return {};
}

Result<void> FileSecretStore::delete_secret(std::string_view user) {
  TRY_ASSIGN(const fs::path path, entry_path(user));
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(system_failure("delete", path, errno));
  }
  sync_folder(folder_);
  return {};
}

}  // namespace pos
