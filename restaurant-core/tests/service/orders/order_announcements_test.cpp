/*
 * Checks that order changes are announced by the hub alone, from a background task, and that
 * failures end in the log. `Announcer` wires a publisher to a scripted link, a task queue and an
 * event log. Publishing puts a task in the queue, and the event appears once the test calls
 * `run_all`, so a test can look at the state in between.
 */
#include "restaurant-core/src/service/orders/order_announcements.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "restaurant-core/tests/support/service_seams.hpp"

namespace restaurant {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tasks wait until the test runs them; without a runtime they are refused.
class HeldTasks final : public BackgroundTasks {
 public:
  bool start(std::function<void()> task) override {
    // A refused task is dropped, not held for later.
    if (!runtime) return false;
    held.push_back(std::move(task));
    return true;
  }
  void run_all() {
    // The list is emptied before the tasks run, so a task that starts another one does not alter
    // the vector being looped over; the new task waits for the next `run_all`.
    for (auto& task : std::exchange(held, {})) task();
  }

  bool runtime = true;
  std::vector<std::function<void()>> held;
};

// Each event as "{event} {topics...} {data}"; `refusal` fails every one.
class HubEventLog final : public HubEventPublisher {
 public:
  pos::Result<void> publish_hub_event(std::string_view event, std::span<const std::string> topics,
                                      const pos::JsonValue& data) override {
    std::string line(event);
    for (const std::string& topic : topics) line += " " + topic;
    // Logged before the refusal, so a failed publication can still be inspected.
    events.push_back(line + " " + pos::write_json(data));
    if (refusal) return std::unexpected(*refusal);
    return {};
  }

  std::vector<std::string> events;
  std::optional<pos::CoreError> refusal;
};

struct Announcer {
  std::shared_ptr<testing::ScriptedOutletHub> link = std::make_shared<testing::ScriptedOutletHub>();
  std::shared_ptr<HeldTasks> tasks = std::make_shared<HeldTasks>();
  std::shared_ptr<HubEventLog> hub = std::make_shared<HubEventLog>();
  // Must stay the last member: it is built from the three pointers above, which have to be
  // initialized first.
  HubOrderChangePublisher publisher{link, tasks, hub};
};

const std::vector<std::string> kIds{"o1", "o2"};
// "grill" is repeated to show that duplicates collapse, and "pos" is there to collide with the
// role of the same name.
const std::vector<std::string> kStations{"grill", "bar", "grill", "pos"};

TEST(HubOrderChangePublisher, OnlyTheHubPublishesAndOnlyWithIds) {
  struct Case {
    pos::DeviceRole role;
    std::vector<std::string> ids;
    bool published;
  };
  const Case cases[] = {
      {pos::DeviceRole::standalone, kIds, false},
      {pos::DeviceRole::terminal, kIds, false},
      {pos::DeviceRole::hub, {}, false},
      {pos::DeviceRole::hub, kIds, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    // A fresh set for each case, so no tasks or events carry over.
    Announcer announcer;
    announcer.link->role = c.role;
    announcer.publisher.publish_order_changes(c.ids, kStations);
    // Role and ids are checked before a task is started, so an announcement that is not due leaves
    // the queue empty.
    EXPECT_EQ(announcer.tasks->held.size(), c.published ? 1u : 0u);
    announcer.tasks->run_all();
    if (!c.published) {
      EXPECT_THAT(announcer.hub->events, IsEmpty());
      continue;
    }
    // Every point-of-sale device, and each station once; a station named
    // "pos" is a station of its own.
    EXPECT_THAT(
        announcer.hub->events,
        ElementsAre(R"(orders://changed role:pos station:grill station:bar station:pos {"localIds":["o1","o2"]})"));
  }
}

TEST(HubOrderChangePublisher, AFailedPublicationOrAMissingRuntimeIsOnlyLogged) {
  Announcer announcer;
  announcer.link->role = pos::DeviceRole::hub;
  announcer.hub->refusal = pos::CoreError::validation("No hub extension \"tovira_restaurant\"");
  const pos::testing::LogCapture log;

  // No stations are given, which leaves `role:pos` as the sole topic.
  announcer.publisher.publish_order_changes(kIds, {});
  announcer.tasks->run_all();
  EXPECT_THAT(announcer.hub->events, ElementsAre(R"(orders://changed role:pos {"localIds":["o1","o2"]})"));
  EXPECT_THAT(log.lines(), Contains("warning could not publish order changes: No hub extension \"tovira_restaurant\""));

  // From here tasks are refused. The call must return normally and leave a debug line.
  announcer.tasks->runtime = false;
  announcer.publisher.publish_order_changes(kIds, {});
  EXPECT_THAT(log.lines(), Contains("debug no runtime: background task not started"));
  // Still the one event from the first call; the second was not published directly in place of its
  // task.
  EXPECT_EQ(announcer.hub->events.size(), 1u);
}

}  // namespace
}  // namespace restaurant
