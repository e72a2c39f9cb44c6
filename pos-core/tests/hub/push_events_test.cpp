/*
 * Exercises the storing of hub push events against a freshly migrated database file, and the two
 * pure helpers that build station topics and the localIds payload. The storage test checks one
 * accepted event column by column, then feeds in a list of invalid ones and confirms that the
 * table did not grow. The helper tests need no database and pin exact output, including order and
 * the cap on topics.
 */
#include "pos-core/src/hub/push_events.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

const Instant kNow = sys_days{2026y / 3 / 7} + 9h + 250ms;

// The hub push table comes from its own module, so it is passed beside the core migrations.
// Failure throws because a function that returns a value cannot use ASSERT macros.
Connection hub_database(const std::filesystem::path& path) {
  const MigrationModule modules[] = {hub_push_module()};
  auto opened = open_database(path, path.parent_path() / "backups", {core_migrations(), modules}, kNow);
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::move(*opened);
}

TEST(HubPushEvents, StoresOneEventAndRefusesBadOnes) {
  testing::TempDir dir;
  Connection db = hub_database(dir.path() / "hub.db");
  const std::vector<std::string> topics = {"role:pos", "station:bar"};
  ASSERT_TRUE(store_hub_push_event(db, "tovira_restaurant", "orders://changed", topics,
                                   testing::json(R"({"localIds":["O"]})"), kNow));
  EXPECT_EQ((db.query<std::string, std::string, std::string, std::string, std::string>(
                "SELECT ext, kind, topics, data, created_at FROM hub_push_event")),
            (std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>>{
                {"tovira_restaurant", "orders://changed", R"(["role:pos","station:bar"])", R"({"localIds":["O"]})",
                 "2026-03-07T09:00:00.250Z"}}));

  // One topic above the limit, each valid by itself, so only the count can cause the refusal.
  const std::vector<std::string> too_many(kMaxPushTopics + 1, "role:pos");
  const std::vector<std::string> blank = {"role:pos", " "};
  const std::vector<std::string> none;
  const std::tuple<std::string, std::string, std::vector<std::string>> refused[] = {
      {" ", "orders://changed", topics},
      {"tovira_restaurant", "", topics},
      {"tovira_restaurant", "e", none},
      {"tovira_restaurant", "e", too_many},
      {"tovira_restaurant", "e", blank}};
  for (const auto& [extension, event, list] : refused) {
    const auto stored = store_hub_push_event(db, extension, event, list, JsonValue(nullptr), kNow);
    ASSERT_FALSE(stored) << extension << "/" << event << "/" << list.size();
    EXPECT_EQ(stored.error().kind, CoreErrorKind::validation);
  }
  // Still the one row from the accepted event: a refused event leaves nothing behind.
  EXPECT_EQ(std::get<0>(db.query_row<std::int64_t>("SELECT COUNT(*) FROM hub_push_event").value()), 1);
}

TEST(HubPushEvents, StationTopicsAndLocalIds) {
  // With no stations the tills' own topic remains, so the list is not empty.
  EXPECT_EQ(station_event_topics({}), std::vector<std::string>{"role:pos"});
  const std::vector<std::string> stations = {"bar", "grill", "bar"};
  // The second "bar" is dropped and first-seen order is kept.
  EXPECT_EQ(station_event_topics(stations), (std::vector<std::string>{"role:pos", "station:bar", "station:grill"}));
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back(std::to_string(i));
  const auto capped = station_event_topics(many);
  ASSERT_EQ(capped.size(), kMaxPushTopics);
  // "role:pos" takes the first slot, so "station:0" to "station:30" fill the other 31 and stations
  // 31 to 39 are cut off without an error.
  EXPECT_EQ(capped.back(), "station:30");

  const std::vector<std::string> ids = {"b", "a"};
  // Ids keep the caller's order; they are not sorted.
  EXPECT_EQ(write_json(local_ids_json(ids)), R"({"localIds":["b","a"]})");
}

}  // namespace
}  // namespace pos
