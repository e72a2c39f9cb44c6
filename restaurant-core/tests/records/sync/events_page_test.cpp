/*
 * Checks how a page of hub events is read from JSON: which members it must have, what it passes
 * through untouched, and the exact message for each refusal.
 */
#include "restaurant-core/src/records/sync/events_page.hpp"

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"

namespace restaurant {
namespace {

using pos::testing::failure_message;
using pos::testing::json;

TEST(EventsPageReader, KeepsEventsAsTheHubSentThem) {
  // The members come in another order than the stream, cursor, reset, events of the cases below,
  // and the unknown "x" is ignored. The events themselves are not checked: the bare 7 counts as
  // the second one.
  const auto page = read_events_page(json(
      R"({"events":[{"seq":1,"kind":"order","data":{"b":1,"a":2}},7],"reset":false,"cursor":"c-9","stream":"s1","x":0})"));
  ASSERT_TRUE(page) << failure_message(page);
  EXPECT_EQ(page->stream, "s1");
  EXPECT_EQ(page->cursor, "c-9");
  EXPECT_FALSE(page->reset);
  ASSERT_EQ(page->events.size(), 2U);
  EXPECT_EQ(page->events[0], json(R"({"seq":1,"kind":"order","data":{"b":1,"a":2}})"));
}

TEST(EventsPageReader, RefusesMissingKeysAndOtherShapes) {
  struct Case {
    const char* json;
    const char* message;
  };
  // The last case is refused for its length, three elements instead of four, and not for being an
  // array.
  const Case cases[] = {
      {R"({"stream":"s","cursor":"c","events":[]})", "missing field `reset`"},
      {R"({"stream":"s","cursor":"c","reset":true})", "missing field `events`"},
      {R"({"stream":"s","cursor":"c","reset":"yes","events":[]})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"stream":"s","cursor":"c","reset":true,"events":{}})", "invalid type: map, expected a sequence"},
      {R"(["s","c",true])", "invalid length 3, expected struct EventsPage with 4 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_message(read_events_page(json(c.json))), c.message) << c.json;
}

}  // namespace
}  // namespace restaurant
