/*
 * Tests the store that holds approvals between the moment they are granted and the moment they are
 * used up. A grant can be taken once, by an approval equal in every field, and only while it is
 * fresh. The tests pass the current time in, so ages are exact and nothing waits.
 */
#include "pos-core/src/app/runtime/granted_approvals.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pos {
namespace {

using namespace std::chrono;
using Approvals = std::vector<Approval>;

// The same instant as the default `at` of given(), so an offset from kNoon is also the age of such
// an approval.
const Instant kNoon = sys_days{2026y / 12 / 21} + 12h;

Approval given(std::optional<std::string> subject, std::string at = "2026-12-21T12:00:00.000Z") {
  return {ApprovalAction::price_change, std::move(subject), "mona", std::move(at)};
}

TEST(GrantedApprovals, EachGrantIsTakenOnceByItsExactTwin) {
  GrantedApprovals store;
  const Approval a = given("ITEM-1");
  store.grant(a, kNoon);
  store.grant(a, kNoon);  // granted twice a moment apart: two uses

  const Approval other_approver{a.action, a.subject, "sami", a.at};
  const Approval no_subject = given(std::nullopt);
  const Approval other_time = given("ITEM-1", "2026-12-21T12:00:00.001Z");
  EXPECT_EQ(store.take(Approvals{other_approver, no_subject, other_time}, kNoon + 1s), Approvals{});

  EXPECT_EQ(store.outstanding(Approvals{a, no_subject}, kNoon + 1s), Approvals{a});
  // Three are asked for but two were granted, so two come back.
  EXPECT_EQ(store.take(Approvals{a, a, a}, kNoon + 1s), (Approvals{a, a}));
  EXPECT_EQ(store.take(Approvals{a}, kNoon + 1s), Approvals{});
}

TEST(GrantedApprovals, OnlyFreshApprovalsAreTakenKeptOrGivenBack) {
  GrantedApprovals store;
  const Approval a = given("ITEM-1");
  store.grant(a, kNoon);
  // The age limit is exclusive: 600 s is too old, 599.9 s is still taken. The refused tries do not
  // use the grant up.
  EXPECT_EQ(store.take(Approvals{a}, kNoon + 600s), Approvals{});
  EXPECT_EQ(store.take(Approvals{a}, kNoon - 1ms), Approvals{});  // dated ahead of the clock
  EXPECT_EQ(store.take(Approvals{a}, kNoon + 599s + 900ms), Approvals{a});

  const Approval later = given("ITEM-2", "2026-12-21T12:05:00.000Z");
  store.give_back(Approvals{a, later}, kNoon + 600s);  // `a` has gone stale meanwhile
  EXPECT_EQ(store.outstanding(Approvals{a, later}, kNoon + 601s), Approvals{later});

  // A new grant prunes what went stale, even at a time it would not be asked for.
  store.grant(given("ITEM-3", "2026-12-21T12:20:00.000Z"), kNoon + 20min);
  // At 12:05 this approval would be fresh again, so only its removal by the 12:20 grant, when it
  // was 15 minutes old, explains the empty answer.
  EXPECT_EQ(store.outstanding(Approvals{later}, kNoon + 5min), Approvals{});
}

TEST(GrantedApprovals, OfConcurrentTakersOfOneApprovalExactlyOneWins) {
  GrantedApprovals store;
  const Approval a = given("ITEM-1");
  store.grant(a, kNoon);

  constexpr int kTakers = 8;
  std::latch start(kTakers);
  std::atomic<int> won = 0;
  std::vector<std::jthread> takers;
  for (int i = 0; i < kTakers; ++i) {
    takers.emplace_back([&] {
      start.arrive_and_wait();
      if (!store.take(Approvals{a}, kNoon + 1s).empty()) ++won;
    });
  }
  // Destroying the jthreads joins them, so `won` is final when it is read.
  takers.clear();
  EXPECT_EQ(won, 1);
}

}  // namespace
}  // namespace pos
