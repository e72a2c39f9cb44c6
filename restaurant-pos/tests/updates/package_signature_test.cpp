/*
 * Checks package signature verification against the minisign tool itself, so both give a verdict
 * on the same bytes. A fixture makes one key pair and one package; the first test runs both
 * signature forms, intact and tampered, through the tool and the verifier, and the second gives
 * the verifier inputs it has to refuse. Every refusal is expected under the single kind
 * bad_signature.
 */
#include "restaurant-pos/src/updates/package_signature.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-pos/tests/updates/signed_packages.hpp"

namespace tovira {
namespace {

class PackageSignature : public ::testing::Test {
 protected:
  pos::testing::TempDir dir;
  // Needs dir to be built first, because the key files are written into it.
  testing::MinisignKeys keys{dir.path(), "release"};
  const std::string package = testing::package_bytes(5000);
};

// The algorithm the signature line names: "ED" signs the package's hash,
// "Ed" the package itself.
std::string algorithm_of(const std::string& signature) {
  const std::string file = testing::decoded_base64(signature);
  // Line one of a minisign signature file is the untrusted comment; line two is the Base64
  // signature, whose first two bytes name the algorithm.
  const std::size_t first = file.find('\n') + 1;
  return testing::decoded_base64(file.substr(first, file.find('\n', first) - first)).substr(0, 2);
}

TEST_F(PackageSignature, AgreesWithTheToolOnBothSignatureForms) {
  std::string tampered = package;
  tampered[4321] ^= 0x01;
  for (const bool legacy : {false, true}) {
    const std::string signature = keys.sign(package, legacy);
    EXPECT_EQ(algorithm_of(signature), legacy ? "Ed" : "ED");
    EXPECT_TRUE(keys.tool_accepts(package, signature));
    EXPECT_TRUE(verify_package_signature(package, signature, keys.public_key())) << legacy;
    EXPECT_FALSE(keys.tool_accepts(tampered, signature));
    const auto refused = verify_package_signature(tampered, signature, keys.public_key());
    ASSERT_FALSE(refused) << legacy;
    EXPECT_EQ(refused.error().kind, UpdaterFailureKind::bad_signature);
  }
}

TEST_F(PackageSignature, RefusesAnotherKeyAChangedTrustedCommentAndUnreadableInput) {
  const std::string signature = keys.sign(package);
  const testing::MinisignKeys other{dir.path(), "other"};

  // The signature file with another trusted comment, its global signature kept.
  const std::string file = [&] {
    std::string decoded = testing::decoded_base64(signature);
    // The newline in the pattern keeps the search off the first line: "untrusted comment: " also
    // contains "trusted comment: ", and the signature does not cover that line.
    const auto at = decoded.find("\ntrusted comment: ") + std::string_view("\ntrusted comment: ").size();
    decoded[at] = static_cast<char>(decoded[at] ^ 0x01);
    return decoded;
  }();
  const std::string other_comment = testing::base64_of(file);
  EXPECT_FALSE(keys.tool_accepts(package, other_comment));

  struct Case {
    const char* what;
    std::string signature;
    std::string public_key;
  };
  // Each row spoils either the signature or the key and leaves the other usable, so a refusal has
  // one cause.
  const Case cases[] = {
      {"another key", signature, other.public_key()},
      {"changed trusted comment", other_comment, keys.public_key()},
      {"no Base64", "%%%", keys.public_key()},
      {"no signature file", testing::base64_of("just text\n"), keys.public_key()},
      {"no public key", signature, testing::base64_of("untrusted comment: none\n")},
  };
  for (const Case& c : cases) {
    const auto refused = verify_package_signature(package, c.signature, c.public_key);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().kind, UpdaterFailureKind::bad_signature) << c.what;
  }
}

}  // namespace
}  // namespace tovira
