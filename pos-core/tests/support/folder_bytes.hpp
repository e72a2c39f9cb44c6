#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pos::testing {

// The bytes of every file below the folder, one after the other, so a test
// can tell whether a text was written anywhere in it.
inline std::string folder_bytes(const std::filesystem::path& folder) {
  std::string bytes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bytes;
}

}  // namespace pos::testing
