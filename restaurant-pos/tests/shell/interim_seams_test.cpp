// The shell's hub seam over a real core: what it publishes on a branch
// master, and what it refuses elsewhere.

#include "restaurant-pos/src/shell/interim_seams.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace tovira {
namespace {

using namespace std::chrono_literals;

constexpr pos::Instant kNow{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 12h};

// Folds success and failure into one text, so a single comparison covers both and a mismatch
// prints the hub's own message.
std::string refusal(const pos::Result<void>& result) { return result ? "published" : result.error().message; }

TEST(NoOutletHub, OnlyABranchMasterPublishesAndItsWaitingScreensHearOfIt) {
  restaurant::testing::ServiceOnDisk disk(kNow);
  NoOutletHub hub;
  const std::vector<std::string> topics = {"station:Grill"};
  const pos::JsonValue data = pos::JsonValue::object();

  // Before the core is attached, and on a till of its own, as before.
  EXPECT_EQ(refusal(hub.publish_hub_event("orders://changed", topics, data)), "This till runs no outlet hub");
  // Attaching the core is not enough: the device has no master role yet, so the refusal stays the
  // same.
  hub.attach_core(disk.shared_app());
  EXPECT_EQ(refusal(hub.publish_hub_event("orders://changed", topics, data)), "This till runs no outlet hub");
  const auto standalone = hub.call_hub_extension("tovira_restaurant", "device_report", data);
  ASSERT_FALSE(standalone);
  EXPECT_EQ(standalone.error().message, "This till is not paired with a branch master");

  // The role changes in the database after the core was attached, and the next publish succeeds,
  // so the hub does not settle the role when it is attached.
  disk.on_database([](pos::Connection& db) { ASSERT_TRUE(pos::set_device_role(db, true, kNow)); });
  // Taken after the role change and before the first publish, as the baseline the new sequence
  // numbers must pass.
  const std::int64_t before = disk.app().push_watch()->current();
  EXPECT_EQ(refusal(hub.publish_hub_event("orders://changed", topics, data)), "published");
  EXPECT_EQ(refusal(hub.publish_hub_event("qr://changed", topics, data)), "published");

  std::vector<std::tuple<std::int64_t, std::string, std::string, std::string>> stored;
  disk.on_database([&](pos::Connection& db) {
    stored = db.query<std::int64_t, std::string, std::string, std::string>(
        "SELECT seq, ext, kind, topics FROM hub_push_event ORDER BY seq");
  });
  // Two rows for four publish calls: the two refused ones stored nothing. It also guards the
  // indexing below.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(std::get<1>(stored[0]), "tovira_restaurant");
  EXPECT_EQ(std::get<2>(stored[0]), "orders://changed");
  EXPECT_EQ(std::get<3>(stored[0]), R"(["station:Grill"])");
  EXPECT_EQ(std::get<2>(stored[1]), "qr://changed");
  EXPECT_GT(std::get<0>(stored[1]), before);
  // The watch stands at the sequence number of the last stored event, which is how a waiting
  // screen learns that there is something new.
  EXPECT_EQ(disk.app().push_watch()->current(), std::get<0>(stored[1]));
}

}  // namespace
}  // namespace tovira
