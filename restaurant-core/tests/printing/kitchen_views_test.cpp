/*
 * Renders one kitchen print job inside the queue view and compares the whole JSON text, byte for
 * byte, with a hand-written one. The same job goes through four hub states, so between the rounds
 * only the hub text changes while the job text must stay identical.
 */
#include "restaurant-core/src/printing/kitchen_views.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "pos-core/src/json/write.hpp"

namespace restaurant {
namespace {

// The queue's own keys go out in byte order; each job keeps its fixed order.
TEST(KitchenViews, QueueNamesTheHubStateBeforeTheJobsInTheirKeyOrder) {
  KotPrintJob job;
  job.kot_local_id = "kot-1";
  job.kind = "ticket";
  job.order_local_id = "ord-1";
  job.table = "T4";
  job.attempts = 2;
  job.created_at = "2026-03-14T12:00:00Z";
  job.printer_key = "net:10.0.0.9:9100";
  job.lines = {"2 x Soup", "1 x Tea"};
  job.next_try_seconds = 20;
  // Fields the job leaves unset, such as station, printer and lastError, must go out as null
  // instead of being dropped. A moved, missing or extra key therefore fails the comparison.
  const std::string job_json =
      R"({"kotLocalId":"kot-1","kind":"ticket","orderLocalId":"ord-1","orderNumber":null,"table":"T4",)"
      R"("station":null,"printer":null,"printedNo":null,"attempts":2,"lastError":null,)"
      R"("createdAt":"2026-03-14T12:00:00Z","printerKey":"net:10.0.0.9:9100",)"
      R"("lines":["2 x Soup","1 x Tea"],"nextTrySeconds":20})";

  // Pairs the enum value with the word that readers of the JSON see, so renaming a word breaks
  // this test.
  const std::pair<HubQueueState, std::string_view> states[] = {{HubQueueState::none, "none"},
                                                               {HubQueueState::answered, "answered"},
                                                               {HubQueueState::unreachable, "unreachable"},
                                                               {HubQueueState::older, "older"}};
  for (const auto& [state, text] : states) {
    EXPECT_EQ(pos::write_json(kitchen_queue_json(KitchenQueueView{{job}, state})),
              R"({"hub":")" + std::string(text) + R"(","jobs":[)" + job_json + "]}");
  }
}

}  // namespace
}  // namespace restaurant
