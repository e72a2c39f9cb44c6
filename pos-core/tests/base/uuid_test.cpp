/*
 * Checks the shape, uniqueness and order of generated UUIDs. Version 4 ones need only be distinct,
 * while version 7 ones begin with the millisecond and must grow as text from call to call, also
 * when the clock stands still or steps back.
 */
#include "pos-core/src/base/uuid.hpp"

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

using namespace std::chrono;

// The third group opens with the version digit, and the fourth with the variant bits 10, hence 8,
// 9, a or b.
const std::regex kV4(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
const std::regex kV7(R"([0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

TEST(Uuid, V4IsRandomLowerCaseHyphenated) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto id = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, kV4)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, V7CarriesTheMillisecondAndIncreasesWithinIt) {
  UuidV7Generator generator;
  const Instant now = sys_days{2026y / 12 / 21} + 15h + 3min + 7s + 123ms;
  std::string previous = generator.next(now);
  EXPECT_TRUE(std::regex_match(previous, kV7)) << previous;
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // The first 12 hex digits hold the millisecond count; the second substr starts at 9 to step over
  // the hyphen.
  EXPECT_EQ(std::stoull(previous.substr(0, 8) + previous.substr(9, 4), nullptr, 16),
            static_cast<unsigned long long>(millis));
  for (int i = 0; i < 10000; ++i) {
    const auto id = generator.next(now);
    ASSERT_GT(id, previous);
    ASSERT_TRUE(std::regex_match(id, kV7)) << id;
    previous = id;
  }
}

TEST(Uuid, V7KeepsIncreasingWhenTheClockStepsBack) {
  UuidV7Generator generator;
  const Instant now = sys_days{2026y / 12 / 21};
  const auto first = generator.next(now);
  const auto after_step_back = generator.next(now - 5s);
  EXPECT_GT(after_step_back, first);
  EXPECT_GT(generator.next(now + 1ms), after_step_back);
}

TEST(Uuid, V7IsUniqueAndOrderedAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5000;
  std::vector<std::vector<std::string>> made(kThreads);
  {
    // Leaving this block joins the threads, so the results are complete before they are read. Each
    // thread appends to its own vector, which needs no lock.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&made, t] {
        for (int i = 0; i < kPerThread; ++i) made[t].push_back(new_uuid_v7(system_clock::now()));
      });
    }
  }
  std::set<std::string> all;
  for (const auto& ids : made) {
    // Order is required within a thread only; across threads the set checks uniqueness.
    for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_GT(ids[i], ids[i - 1]);
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace pos
