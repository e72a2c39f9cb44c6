/*
 * Drives an EventSink through its typed calls and reads back what leaves it: named events with
 * JSON payloads, a warning when an emission is refused, and calls to the sync wake it was given.
 * The fixture shares one RecordingEmitter with its sink, so a test can turn that emitter to
 * refusing midway and inspect what it kept. Two tests build a sink of their own, one on an
 * EmitterSlot that is filled later and one for the wake.
 */
#include "restaurant-pos/src/shell/event_sink.hpp"

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"

namespace tovira {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Keeps what it is asked to emit, or refuses every emission with a text.
class RecordingEmitter final : public EventEmitter {
 public:
  // The refusal is tested before anything is stored, so a refused event never shows up in emitted.
  // It stays set, so each later call fails with the same text.
  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
    if (refusal) return std::unexpected(*refusal);
    emitted.emplace_back(event, payload_json);
    return {};
  }

  std::optional<std::string> refusal;
  std::vector<std::pair<std::string, std::string>> emitted;
};

class EventSinkTest : public ::testing::Test {
 protected:
  pos::testing::LogCapture log;
  // Must be declared before sink, whose initializer reads it: members are built in declaration
  // order.
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  EventSink sink{emitter};
};

TEST_F(EventSinkTest, EachEventGoesOutByNameWithItsPayload) {
  // The ids are not in sorted order, so the expected payload also shows that they go out in the
  // order given.
  const std::vector<std::string> ids{"c-3", "a-1", "b-2"};
  sink.orders_changed(ids);
  // An empty list is still an event, with an empty array as its localIds.
  sink.orders_changed({});
  sink.qr_changed();
  restaurant::HubStatusView status;
  status.pending = 4;
  sink.hub_status(status);
  sink.session_changed(restaurant::LockStateView{.locked = true, .staff = std::nullopt});

  EXPECT_THAT(emitter->emitted, ElementsAre(Pair("orders://changed", R"({"localIds":["c-3","a-1","b-2"]})"),
                                            Pair("orders://changed", R"({"localIds":[]})"), Pair("qr://changed", "{}"),
                                            Pair("hub://status", status.to_json()),
                                            Pair("session://changed", R"({"locked":true,"staff":null})")));
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(EventSinkTest, ARefusedEmissionIsLoggedOnceAndTheCallReturns) {
  emitter->refusal = "the window is gone";
  const std::vector<std::string> ids{"a-1"};
  sink.orders_changed(ids);
  sink.hub_status({});
  sink.session_changed({});
  sink.qr_changed();
  EXPECT_THAT(emitter->emitted, IsEmpty());
  // One line per call, in call order: a refusal neither throws nor stops the calls after it.
  EXPECT_THAT(log.lines(), ElementsAre("warning could not emit orders change: the window is gone",
                                       "warning could not emit hub status: the window is gone",
                                       "warning could not emit session change: the window is gone",
                                       "warning could not emit QR change: the window is gone"));
}

TEST(EventSink, BeforeTheWindowExistsEventsReachNobodyAndAreNotKept) {
  const pos::testing::LogCapture log;
  auto slot = std::make_shared<EmitterSlot>();
  EventSink sink(slot);
  sink.qr_changed();
  auto window = std::make_shared<RecordingEmitter>();
  slot->fill(window);
  // Checked before the second event: a slot that queued the first one would have delivered it on
  // being filled.
  EXPECT_THAT(window->emitted, IsEmpty());
  sink.qr_changed();
  EXPECT_THAT(window->emitted, ElementsAre(Pair("qr://changed", "{}")));
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(EventSink, WakingTheSyncReachesTheWakeOnceSet) {
  EventSink sink(std::make_shared<RecordingEmitter>());
  // No wake is set yet, so this call reaches nobody and is not made up for later: three calls, but
  // woken ends at 2.
  sink.wake_sync();
  int woken = 0;
  sink.set_sync_wake([&] { ++woken; });
  sink.wake_sync();
  sink.wake_sync();
  EXPECT_EQ(woken, 2);
}

// Event names are checked as the program compiles.
static_assert(valid_event_name("orders://changed") && valid_event_name("update_status-2"));
// Refused are the empty name, a space, a dot and bytes outside ASCII.
static_assert(!valid_event_name("") && !valid_event_name("orders changed") && !valid_event_name("qr.changed") &&
              !valid_event_name("\xC3\xA9"));

}  // namespace
}  // namespace tovira
