#include "pos-core/src/base/sha256.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), kEmpty);
  EXPECT_EQ(sha256_hex("abc"), kAbc);
}

// Each thread reuses one context: a digest owes nothing to the one before it
// on its thread, nor to those other threads make at the same time.
TEST(Sha256, DigestsInTurnAndOnSeveralThreadsAgree) {
  const std::string long_text(100000, 'x');
  const std::string long_digest = sha256_hex(long_text);
  EXPECT_EQ(sha256_hex("abc"), kAbc);
  EXPECT_EQ(sha256_hex(""), kEmpty);

  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (sha256_hex(i % 2 == 0 ? "abc" : long_text) != (i % 2 == 0 ? kAbc : long_digest)) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace pos
