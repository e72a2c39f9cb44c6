/*
 * Sets HOME and the XDG variables, asks shell_folders for its paths and compares both the paths
 * and the error texts, then checks when kds_pages_folder finds its pages. The log and data folders
 * are separate results, so one can fail while the other holds a path. ScopedVariable changes the
 * environment of the whole test process, so its objects must end before the next case sets its
 * own.
 */
#include "restaurant-pos/src/shell/folders.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdlib.h>
#include <string>

#include <gtest/gtest.h>
#include <test_paths.hpp>

#include "pos-core/tests/support/temp_dir.hpp"

namespace tovira {
namespace {

// Sets (or, for none, removes) an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change below, since setenv and unsetenv may invalidate
    // the pointer getenv returned.
    if (const char* old = ::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    // A variable that was unset is removed again rather than left empty, as the two are different
    // states.
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> saved_;
};

using Text = std::optional<std::string>;

TEST(ShellFolders, XdgFoldersWithTheirHomeDefaults) {
  // An XDG value counts only when it is an absolute path: "" and "relative/data" both fall back to
  // the defaults below HOME. A relative HOME is no fallback either, so with "home/ana" and no
  // XDG_STATE_HOME the log folder is an error while /var/data still gives a data folder.
  const struct {
    Text home, state, data;
    std::string log_folder, data_folder;  // "" for an error
  } cases[] = {
      {"/home/ana", "/var/state", "/var/data", "/var/state/com.tovira.restaurant/logs",
       "/var/data/com.tovira.restaurant"},
      {"/home/ana", std::nullopt, std::nullopt, "/home/ana/.local/state/com.tovira.restaurant/logs",
       "/home/ana/.local/share/com.tovira.restaurant"},
      {"/home/ana", "", "relative/data", "/home/ana/.local/state/com.tovira.restaurant/logs",
       "/home/ana/.local/share/com.tovira.restaurant"},
      {std::nullopt, "/var/state", std::nullopt, "/var/state/com.tovira.restaurant/logs", ""},
      {"home/ana", std::nullopt, "/var/data", "", "/var/data/com.tovira.restaurant"},
  };
  for (const auto& c : cases) {
    const ScopedVariable home("HOME", c.home);
    const ScopedVariable state("XDG_STATE_HOME", c.state);
    const ScopedVariable data("XDG_DATA_HOME", c.data);
    const ShellFolders folders = shell_folders();
    const std::string label = "HOME=" + c.home.value_or("(unset)");
    if (c.log_folder.empty()) {
      // Stops the test here if there is a value, because error() may only be read when there is
      // none.
      ASSERT_FALSE(folders.log) << label;
      EXPECT_EQ(folders.log.error(), "no log folder: neither XDG_STATE_HOME nor HOME is set to an absolute path");
    } else {
      EXPECT_EQ(folders.log.value_or(""), c.log_folder) << label;
    }
    if (c.data_folder.empty()) {
      ASSERT_FALSE(folders.data) << label;
      EXPECT_EQ(folders.data.error(), "no data folder: neither XDG_DATA_HOME nor HOME is set to an absolute path");
    } else {
      EXPECT_EQ(folders.data.value_or(""), c.data_folder) << label;
    }
  }
}

TEST(ShellFolders, ResourcesAreTheExecutablesFolderAndNothingIsCreated) {
  pos::testing::TempDir dir;
  // HOME is an empty folder and both XDG variables are unset, so the default paths lie inside it;
  // that it is still empty at the end shows that working them out creates nothing.
  const ScopedVariable home("HOME", dir.path().string());
  const ScopedVariable state("XDG_STATE_HOME", std::nullopt);
  const ScopedVariable data("XDG_DATA_HOME", std::nullopt);
  const ShellFolders folders = shell_folders();
  ASSERT_TRUE(folders.resources);
  // The test binary is built beside the application.
  EXPECT_TRUE(
      std::filesystem::equivalent(*folders.resources, std::filesystem::path(TOVIRA_TEST_EXECUTABLE).parent_path()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(KdsPagesFolder, OnlyWhenItsIndexIsAFile) {
  pos::testing::TempDir dir;
  EXPECT_EQ(kds_pages_folder(dir.path()), std::nullopt);
  // Makes index.html itself a directory: the name exists, but it is not a file, so there is still
  // no pages folder.
  std::filesystem::create_directories(dir.path() / "kds" / "index.html");
  EXPECT_EQ(kds_pages_folder(dir.path()), std::nullopt);
  std::filesystem::remove(dir.path() / "kds" / "index.html");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next check.
  std::ofstream(dir.path() / "kds" / "index.html") << "<!doctype html>";
  EXPECT_EQ(kds_pages_folder(dir.path()), dir.path() / "kds");
}

}  // namespace
}  // namespace tovira
