#include "restaurant-core/src/service/service_seams.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/json/record.hpp"

namespace restaurant {
namespace {

using namespace std::chrono;

const pos::Instant kNow = sys_days{2026y / 12 / 27} + 9h + 30min;

TEST(HubApprovalReader, ARepeatedKeyCountsOnceWithItsLastValue) {
  const struct {
    const char* text;
    std::string read;  // token/user/fullName, or the reader's message
  } cases[] = {
      {R"({"token":"t-old","user":"mgr","fullName":"Mona","token":"t-new"})", "t-new/mgr/Mona"},
      {R"({"user":"omar","token":"t-1","fullName":"Mona","user":"mgr","extra":1})", "t-1/mgr/Mona"},
      {R"(["t-1","mgr","Mona"])", "t-1/mgr/Mona"},
      {R"({"token":"t-1","user":"mgr","token":null})", "invalid type: null, expected a string at line 1 column 40"},
      {R"({"token":"t-1","user":"mgr"})", "missing field `fullName` at line 1 column 28"},
  };
  for (const auto& c : cases) {
    const auto approval = pos::read_json_text(c.text, read_hub_approval);
    EXPECT_EQ(approval ? approval->token + "/" + approval->user + "/" + approval->full_name : approval.error().text(),
              c.read)
        << c.text;
  }
}

TEST(HubApprovalMemory, KeepsOneApprovalPerManagerForFiveMinutes) {
  HubApprovalMemory memory;
  const HubApproval first{"tok-1", "maha", "Maha Haddad"};
  const HubApproval second{"tok-2", "maha", "Maha Haddad"};
  const HubApproval other{"tok-3", "omar", "Omar Saleh"};

  memory.keep(first, kNow);
  memory.keep(other, kNow + 10s);
  EXPECT_EQ(memory.peek("maha", kNow + 299s), first);
  EXPECT_EQ(memory.peek("nobody", kNow), std::nullopt);

  memory.keep(second, kNow + 60s);  // replaces the first, with a new expiry
  EXPECT_EQ(memory.peek("maha", kNow + 300s), second);

  // At its expiry instant an approval is gone, and a peek for anyone drops it.
  EXPECT_EQ(memory.peek("nobody", kNow + 360s), std::nullopt);
  EXPECT_EQ(memory.peek("maha", kNow), std::nullopt);
  EXPECT_EQ(memory.peek("omar", kNow), std::nullopt);
}

TEST(HubApprovalMemory, TakeRemovesTheManagersApprovalOfThatToken) {
  HubApprovalMemory memory;
  memory.keep({"tok-1", "maha", "Maha Haddad"}, kNow);

  EXPECT_EQ(memory.take("omar", "tok-1"), std::nullopt);
  // Another command's newer approval for the manager is not taken.
  EXPECT_EQ(memory.take("maha", "tok-0"), std::nullopt);
  EXPECT_EQ(memory.take("maha", "tok-1"), (HubApproval{"tok-1", "maha", "Maha Haddad"}));
  EXPECT_EQ(memory.take("maha", "tok-1"), std::nullopt);
  EXPECT_EQ(memory.peek("maha", kNow), std::nullopt);
}

TEST(HubApprovalMemory, AnApprovalTakenForAChangeIsTakenOnceAndGivenBackForItsOwnLife) {
  HubApprovalMemory memory;
  const HubApproval first{"tok-1", "maha", "Maha Haddad"};
  memory.keep(first, kNow);

  const auto held = memory.take_usable("maha", kNow + 10s);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->approval, first);
  EXPECT_FALSE(memory.take_usable("maha", kNow + 10s));

  // Given back after a failed change, it keeps its first expiry.
  memory.give_back(*held, kNow + 20s);
  EXPECT_FALSE(memory.take_usable("maha", kNow + 300s));
  // A newer approval kept meanwhile stays; an expired one is not given back.
  const HubApproval second{"tok-2", "maha", "Maha Haddad"};
  memory.keep(second, kNow + 30s);
  memory.give_back(*held, kNow + 40s);
  EXPECT_EQ(memory.peek("maha", kNow + 40s), second);
  memory.give_back(HeldHubApproval{first, kNow + 50s}, kNow + 50s);
  EXPECT_EQ(memory.take_usable("maha", kNow + 50s)->approval, second);
  EXPECT_FALSE(memory.take_usable("maha", kNow + 50s));
}

}  // namespace
}  // namespace restaurant
