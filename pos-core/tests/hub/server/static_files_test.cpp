#include "pos-core/src/hub/server/static_files.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

TEST(PercentDecodePath, DecodesBytesPlusAndBrokenUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%2Fb", "a/b"}, {"%2e%2E", ".."}, {"my+file", "my file"}, {"100%", "100%"},
      {"%4", "%4"},     {"%zz1", "%zz1"}, {"%C3%A9", "\xC3\xA9"}, {"%FF", "\xEF\xBF\xBD"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(percent_decode_path(text), decoded) << text;
}

TEST(ContentTypeForPath, ByTheLastExtensionInAnyCase) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"a/index.html", "text/html; charset=utf-8"},
      {"page.HTML", "text/html; charset=utf-8"},
      {"x.min.js", "text/javascript; charset=utf-8"},
      {"icon.png", "image/png"},
      {"f.woff2", "font/woff2"},
      {"app.webmanifest", "application/manifest+json"},
      {"README", "application/octet-stream"},
      {"data.bin", "application/octet-stream"},
      {"bad\xFF.html", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for_path(path), type) << path;
}

class StaticFolder : public ::testing::Test {
 protected:
  StaticFolder() {
    std::filesystem::create_directories(folder / "assets");
    std::filesystem::create_directories(folder / "a");
    write(folder / "index.html", "index");
    write(folder / "assets" / "index.html", "assets index");
    write(folder / "a" / "b.css", "b");
    write(folder / "my file.txt", "spaced");
    write(dir / "secret.txt", "secret");
    write(folder / ".env", "env");
    std::filesystem::create_symlink(dir / "secret.txt", folder / "out.txt");
    std::filesystem::create_symlink(folder / "a" / "b.css", folder / "in.css");
  }
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::optional<std::string> read(std::string_view rest) const {
    auto file = read_static_file(folder, rest);
    if (!file) return std::nullopt;
    return file->bytes;
  }

  TempDir dir;
  std::filesystem::path folder = dir / "kds";
};

TEST_F(StaticFolder, ServesFilesInsideTheFolderOnly) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", "index"},
      {"assets/", "assets index"},
      {"assets", std::nullopt},
      {"a//b.css", "b"},
      {"my+file.txt", "spaced"},
      {"in.css", "b"},
      {"out.txt", std::nullopt},
      {"..%2F..%2Fsecret.txt", std::nullopt},
      {"%2e%2e/secret.txt", std::nullopt},
      {".env", std::nullopt},
      {"a%5Cb.css", std::nullopt},
      {"c:x", std::nullopt},
      {"a%00b", std::nullopt},
      {"missing.js", std::nullopt},
  };
  for (const auto& [rest, bytes] : cases) EXPECT_EQ(read(rest), bytes) << rest;
  EXPECT_EQ(read_static_file(folder, "")->path, std::filesystem::canonical(folder / "index.html"));
}

TEST_F(StaticFolder, ServesUpTo32MiBAndNothingOfARemovedFolder) {
  write(folder / "big.bin", std::string(kLargestStaticFile, 'x'));
  write(folder / "bigger.bin", std::string(kLargestStaticFile + 1, 'x'));
  EXPECT_EQ(read("big.bin")->size(), kLargestStaticFile);
  EXPECT_EQ(read("bigger.bin"), std::nullopt);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(read(""), std::nullopt);
}

}  // namespace
}  // namespace pos::testing
