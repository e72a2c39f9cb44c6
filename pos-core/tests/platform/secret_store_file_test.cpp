#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;

template <class T>
std::optional<CoreError> failure_of(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(FileSecretStore, KeepsEachEntryInAPrivateFileInsideItsFolder) {
  testing::TempDir dir;
  const fs::path folder = dir / "secrets";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"../x", "value-parent"},          {(dir / "outside").string(), "value-absolute"},
      {".hidden", "value-hidden"},       {"a/b", "value-slash"},
      {"payment-terminal:7", "value-7"}, {"https://erp.example.com:8000/", "value-url"},
  };
  FileSecretStore store(folder);
  for (const auto& [name, value] : entries) ASSERT_TRUE(store.set_secret(name, value));
  ASSERT_TRUE(store.set_secret("a/b", "value-replaced"));
  ASSERT_TRUE(store.delete_secret("payment-terminal:7"));

  EXPECT_EQ(mode_of(folder), 0700u);
  std::vector<std::string> names;
  for (const auto& file : fs::directory_iterator(folder)) {
    const std::string name = file.path().filename().string();
    names.push_back(name);
    EXPECT_TRUE(file.is_regular_file() && !file.is_symlink()) << name;
    EXPECT_EQ(mode_of(file.path()), 0600u) << name;
    EXPECT_FALSE(name.starts_with('.')) << name;
    EXPECT_TRUE(std::ranges::all_of(name, [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    })) << name;
    for (const auto& [entry, value] : entries) EXPECT_EQ(name.find(value), std::string::npos) << name;
    EXPECT_EQ(name.find("value-replaced"), std::string::npos) << name;
  }
  EXPECT_EQ(names.size(), entries.size() - 1);  // one deleted, no partial file left
  std::vector<std::string> beside;
  for (const auto& file : fs::directory_iterator(dir.path())) beside.push_back(file.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"secrets"});
}

TEST(FileSecretStore, FailuresAreCredentialStoreErrors) {
  testing::TempDir dir;
  const fs::path blocker = dir / "blocker";
  std::ofstream(blocker) << "a file where the folder should be";
  FileSecretStore blocked(blocker / "secrets");
  FileSecretStore store(dir / "secrets");
  ASSERT_TRUE(store.set_secret("garbled", "readable"));
  for (const auto& file : fs::directory_iterator(dir / "secrets")) std::ofstream(file.path()) << "\xff\xfe";
  const std::string long_name(100, ':');

  const struct {
    const char* what;
    std::optional<CoreError> error;
    std::string expected_start;
  } cases[] = {
      {"write under a file", failure_of(blocked.set_secret("entry", "value")), "credential store: cannot make "},
      {"read under a file", failure_of(blocked.get_secret("entry")), "credential store: cannot read "},
      {"delete under a file", failure_of(blocked.delete_secret("entry")), "credential store: cannot delete "},
      {"name too long", failure_of(store.set_secret(long_name, "value")),
       "credential store: the entry name is too long for a file name"},
      {"stored bytes not text", failure_of(store.get_secret("garbled")),
       "credential store: the value is not valid text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->kind, CoreErrorKind::database);
    EXPECT_TRUE(c.error->message.starts_with(c.expected_start)) << c.error->message;
  }
}

}  // namespace
}  // namespace pos
