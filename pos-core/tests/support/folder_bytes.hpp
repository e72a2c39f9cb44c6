#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pos::testing {

// The bytes of the file; empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of every file below the folder, one after the other, so a test
// can tell whether a text was written anywhere in it.
inline std::string folder_bytes(const std::filesystem::path& folder) {
  std::string bytes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += file_bytes(entry.path());
  }
  return bytes;
}

}  // namespace pos::testing
