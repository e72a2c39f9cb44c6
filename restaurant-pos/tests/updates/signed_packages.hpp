#pragma once

// Update packages signed the way the release tooling signs them: a key pair
// from the minisign tool (no password), its signatures as the Base64 of the
// signature file, and the tool's own verdict to compare with ours.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "pos-core/tests/support/https_server.hpp"

namespace tovira::testing {

inline std::string base64_of(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

inline std::string decoded_base64(const std::string& base64) {
  std::string out(base64.size(), '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  // The block decoder counts the padding as zero bytes.
  const std::size_t padding = base64.ends_with("==") ? 2 : base64.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A package of `size` bytes that is not all one byte.
inline std::string package_bytes(std::size_t size, char seed = 'a') {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 23);
  return bytes;
}

class MinisignKeys {
 public:
  // A fresh key pair in `folder`, files named after `name`.
  MinisignKeys(std::filesystem::path folder, const std::string& name)
      : folder_(std::move(folder)), public_file_(folder_ / (name + ".pub")), secret_file_(folder_ / (name + ".key")) {
    pos::testing::run_tool(
        fmt::format("minisign -G -W -f -p '{}' -s '{}'", public_file_.string(), secret_file_.string()));
    public_key_ = base64_of(pos::testing::read_file_bytes(public_file_));
  }

  // Base64 of the public key file, as the build configures it.
  const std::string& public_key() const { return public_key_; }

  // Base64 of the signature file of `package`: prehashed ("ED"), or the
  // legacy form ("Ed").
  std::string sign(const std::string& package, bool legacy = false) const {
    const auto file = write_package(package);
    pos::testing::run_tool(fmt::format("minisign -S {} -s '{}' -m '{}' -x '{}.minisig'", legacy ? "-l" : "",
                                       secret_file_.string(), file.string(), file.string()));
    return base64_of(pos::testing::read_file_bytes(file.string() + ".minisig"));
  }

  // The tool's verdict on `package` with the signature file `signature` (Base64).
  bool tool_accepts(const std::string& package, const std::string& signature) const {
    const auto file = write_package(package);
    const auto signature_file = folder_ / "checked.minisig";
    write_file(signature_file, decoded_base64(signature));
    return std::system(fmt::format("minisign -Vm '{}' -x '{}' -p '{}' -q >/dev/null 2>&1", file.string(),
                                   signature_file.string(), public_file_.string())
                           .c_str()) == 0;
  }

 private:
  std::filesystem::path write_package(const std::string& package) const {
    const auto file = folder_ / "package.bin";
    write_file(file, package);
    return file;
  }

  std::filesystem::path folder_;
  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
  std::string public_key_;
};

}  // namespace tovira::testing
