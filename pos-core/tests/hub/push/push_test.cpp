/*
 * Tests the journal beneath streams and polls: which events it takes, how it prunes them and from
 * which position a client may go on. The tests of the journal open a fresh database, store events
 * at a fixed time and check rows, numbers and refusals. Numbering, the pruned_through mark and the
 * stream's id work together, as they decide whether a position can be resumed or needs a reset.
 * The remaining tests use no database and check JSON and event texts, query parsing and topic
 * lists.
 */
#include "pos-core/src/hub/push/push.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/hub/server/router.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;

// A fixed time whose fraction must come back as .250Z in created_at.
const Instant kNow = sys_days{2026y / 3 / 7} + 9h + 250ms;

// Migrates a new file with the core tables and those of the push module. Its callers use a
// temporary directory of their own, so their numbering starts at 1.
Connection hub_database(const std::filesystem::path& path) {
  const MigrationModule modules[] = {hub_push_module()};
  auto opened = open_database(path, path.parent_path() / "backups", {core_migrations(), modules}, kNow);
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::move(*opened);
}

std::int64_t count_events(Connection& db) {
  return std::get<0>(db.query_row<std::int64_t>("SELECT COUNT(*) FROM hub_push_event").value());
}

std::int64_t store(Connection& db, std::string_view kind, const std::vector<std::string>& topics, Instant now = kNow,
                   std::string_view ext = "tovira_restaurant") {
  auto stored = store_hub_push_event(db, ext, kind, topics, JsonValue::object(), now);
  if (!stored) throw std::runtime_error(stored.error().message);
  return *stored;
}

TEST(HubPushEvents, StoresOneEventAndRefusesBadOnes) {
  testing::TempDir dir;
  Connection db = hub_database(dir.path() / "hub.db");
  // The repeated topic is stored as given; the list is not made unique.
  const std::vector<std::string> topics = {"role:pos", "station:bar", "role:pos"};
  EXPECT_EQ(store_hub_push_event(db, "tovira_restaurant", "orders://changed", topics,
                                 testing::json(R"({"localIds": ["O"]})"), kNow),
            1);
  EXPECT_EQ((db.query<std::string, std::string, std::string, std::string, std::string>(
                "SELECT ext, kind, topics, data, created_at FROM hub_push_event")),
            (std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>>{
                {"tovira_restaurant", "orders://changed", R"(["role:pos","station:bar","role:pos"])",
                 R"({"localIds":["O"]})", "2026-03-07T09:00:00.250Z"}}));

  const std::string count_message = "An event has 1 to 32 topics (* for everyone)";
  const std::vector<std::string> one = {"*"};
  const std::vector<std::string> thirty_two(32, "t");
  const std::vector<std::string> thirty_three(33, "t");
  // Limits are tried on both sides: 64 and 65 characters for a name, 32 and 33 topics, 128 and 129
  // characters for a topic. Where two topics are bad, the message names the first.
  const struct {
    std::string kind;
    std::vector<std::string> topics;
    std::optional<std::string> refusal;
  } cases[] = {
      {std::string(64, 'k'), one, std::nullopt},
      {"A-z.0/9:_", thirty_two, std::nullopt},
      {std::string(65, 'k'), one, "Invalid event name \"" + std::string(65, 'k') + "\""},
      {"", one, "Invalid event name \"\""},
      {"orders changed", one, "Invalid event name \"orders changed\""},
      {"caf\xc3\xa9", one, "Invalid event name \"caf\xc3\xa9\""},
      {"k", {}, count_message},
      {"k", thirty_three, count_message},
      {"k", {"ok", "a,b", "c d"}, "Invalid event topic \"a,b\""},
      {"k", {"c d"}, "Invalid event topic \"c d\""},
      {"k", {std::string(129, 't')}, "Invalid event topic \"" + std::string(129, 't') + "\""},
      {"k", {std::string(128, '~')}, std::nullopt},
      {"k", {""}, "Invalid event topic \"\""},
  };
  for (const auto& c : cases) {
    const auto stored = store_hub_push_event(db, "tovira_restaurant", c.kind, c.topics, JsonValue(nullptr), kNow);
    if (!c.refusal) {
      EXPECT_TRUE(stored) << c.kind;
      continue;
    }
    ASSERT_FALSE(stored) << c.kind;
    EXPECT_EQ(stored.error().kind, CoreErrorKind::validation);
    EXPECT_EQ(stored.error().message, *c.refusal);
  }
  // One row from before the table and three from its accepted cases; a refused event leaves no
  // row.
  EXPECT_EQ(count_events(db), 4);

  // The compact text of {"d":"..."} is 8 bytes besides the string.
  const JsonValue fits = testing::json(fmt::format(R"({{"d": "{}"}})", std::string(65536 - 8, 'x')));
  // One byte over the limit of 65536. The compact text is what counts, so the blank after the
  // colon in this source is not part of the size.
  const JsonValue over = testing::json(fmt::format(R"({{"d": "{}"}})", std::string(65537 - 8, 'x')));
  EXPECT_TRUE(store_hub_push_event(db, "tovira_restaurant", "k", one, fits, kNow));
  const auto refused = store_hub_push_event(db, "tovira_restaurant", "k", one, over, kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Event data is too large; send ids and let clients fetch");
  EXPECT_EQ(count_events(db), 5);
}

TEST(HubPushEvents, PrunesByAgeAndCountAndKeepsNumbering) {
  testing::TempDir dir;
  Connection db = hub_database(dir.path() / "hub.db");
  EXPECT_EQ(newest_push_seq(db), 0);
  // One transaction for all the rows; without it SQLite would commit 60000 times.
  db.execute("BEGIN");
  for (int i = 0; i < 60000; ++i) store(db, "k", {"*"});
  db.execute("COMMIT");
  const PushRetention retention{};
  ASSERT_TRUE(prune_push_events(db, retention, kNow));
  // The default keeps 50000 rows, so 1 to 10000 go, 10001 is the oldest one left and the mark
  // holds the last number removed.
  EXPECT_EQ(count_events(db), 50000);
  EXPECT_EQ(std::get<0>(db.query_row<std::int64_t>("SELECT MIN(seq) FROM hub_push_event").value()), 10001);
  EXPECT_EQ(get_push_meta(db, "pruned_through").value(), std::optional<std::string>("10000"));
  ASSERT_TRUE(prune_push_events(db, retention, kNow));
  EXPECT_EQ(count_events(db), 50000);

  // Older than a day goes whatever the count; numbering goes on after all
  // is pruned.
  ASSERT_TRUE(prune_push_events(db, retention, kNow + 24h + 1ms));
  // One millisecond past 24 hours, even the newest row is too old, so the kept count does not hold
  // it.
  EXPECT_EQ(count_events(db), 0);
  EXPECT_EQ(read_pruned_through(db), 60000);
  // An emptied table must not start again at 1, or cursors that clients still hold would point at
  // new events.
  EXPECT_EQ(store(db, "k", {"*"}), 60001);
  EXPECT_EQ(newest_push_seq(db), 60001);

  // A kept count of 0 still keeps the newest.
  ASSERT_TRUE(prune_push_events(db, PushRetention{.max_age = 86400s, .keep = 0}, kNow));
  EXPECT_EQ(count_events(db), 1);

  // The mark is stored as text. A whole number with an optional sign is read as it is; the other
  // texts, and a number too big for 64 bits, count as 0, as if nothing had been pruned.
  for (const auto& [text, value] : std::vector<std::pair<std::string, std::int64_t>>{
           {"12", 12}, {"+12", 12}, {"-3", -3}, {"1 2", 0}, {"x", 0}, {"", 0}, {"99999999999999999999", 0}}) {
    ASSERT_TRUE(set_push_meta(db, "pruned_through", text));
    EXPECT_EQ(read_pruned_through(db), value) << text;
  }
}

TEST(HubPushEvents, PruneLeavesNothingHalfDone) {
  testing::TempDir dir;
  Connection db = hub_database(dir.path() / "hub.db");
  for (int i = 0; i < 5; ++i) store(db, "k", {"*"});
  // The mark cannot be written: the delete is undone with it.
  db.execute_batch(
      "CREATE TRIGGER no_mark BEFORE INSERT ON hub_push_meta BEGIN SELECT RAISE(ABORT, 'mark refused'); END;");
  // Keeping 2 of 5 means deleting three rows. If they stayed deleted without the mark, positions
  // before them would still be accepted and the client would miss events without a reset.
  const auto pruned = prune_push_events(db, PushRetention{.max_age = 86400s, .keep = 2}, kNow);
  ASSERT_FALSE(pruned);
  EXPECT_EQ(pruned.error().message, "database error: mark refused");
  EXPECT_EQ(count_events(db), 5);
}

TEST(HubPushEvents, OpensStreamsWithResetRules) {
  testing::TempDir dir;
  Connection db = hub_database(dir.path() / "hub.db");
  for (int i = 0; i < 20; ++i) store(db, "k", {"*"});
  ASSERT_TRUE(set_push_meta(db, "pruned_through", "5"));
  // A read finds no stream before the first open makes one, and writes none.
  EXPECT_EQ(find_push_stream(db, std::nullopt), std::nullopt);
  EXPECT_EQ(get_push_meta(db, "stream_id"), std::nullopt);
  auto fresh = open_push_stream(db, std::nullopt);
  ASSERT_TRUE(fresh);
  const std::string stream = fresh->stream;
  ASSERT_EQ(stream.size(), 16u);
  EXPECT_EQ(stream.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A client without a position starts at the newest event, and this is not a reset.
  EXPECT_EQ(*fresh, (StreamStart{stream, 20, false}));
  std::string upper = stream;
  for (char& c : upper) c = ascii_upper(c);
  // Picks an id that is sure to differ, even if the hub's own were all zeros.
  const std::string other = stream == "0000000000000000" ? "1111111111111111" : "0000000000000000";
  // With the mark at 5 and the newest at 20, the numbers 5 to 20 are accepted. 5 works because the
  // next event needed is 6; 4 would need the pruned 5, and 21 does not exist yet. A blank text is
  // like no position, and a bare number is taken as one of this stream. Of the two cases padded
  // with zeros, the first has 16 + 1 + 48 = 65 characters and resets; the second has 64 and gives
  // 9.
  const struct {
    std::string position;
    std::int64_t cursor;
    bool reset;
  } cases[] = {
      {"", 20, false},
      {"   ", 20, false},
      {stream + ".12", 12, false},
      {" " + upper + ".+12\t", 12, false},
      {stream + ".5", 5, false},
      {stream + ".4", 20, true},
      {stream + ".21", 20, true},
      {stream + ".20", 20, false},
      {other + ".12", 20, true},
      {"7", 7, false},
      {"-7", 20, true},
      {stream + ".-7", 20, true},
      {stream + ".x", 20, true},
      {".12", 20, true},
      {"zz.12", 20, true},
      {"abc", 20, true},
      {stream + "." + std::string(48 - 1, '0') + "9", 20, true},
      {stream + "." + std::string(48 - 2, '0') + "9", 9, false},
      {stream + ".99999999999999999999", 20, true},
  };
  for (const auto& c : cases) {
    auto start = open_push_stream(db, c.position);
    ASSERT_TRUE(start) << c.position;
    EXPECT_EQ(*start, (StreamStart{stream, c.cursor, c.reset})) << c.position;
    // Once the stream exists, the lookup that writes nothing must find the same start as opening
    // does.
    const auto found = find_push_stream(db, c.position);
    ASSERT_TRUE(found && *found) << c.position;
    EXPECT_EQ(**found, *start) << c.position;
  }
  // The identity is kept.
  EXPECT_EQ(open_push_stream(db, std::nullopt)->stream, stream);
}

TEST(HubPushEvents, ReadsWhatTheHubSends) {
  const StoredHubEvent event{.seq = 7,
                             .id = "ab.7",
                             .kind = "orders://changed",
                             .topics = {"station:bar"},
                             .data = testing::json(R"({"localIds":["O"]})"),
                             .created_at = "2026-03-07T09:00:00.250Z"};
  EXPECT_EQ(write_json(event.to_json()),
            R"({"created_at":"2026-03-07T09:00:00.250Z","data":{"localIds":["O"]},"id":"ab.7",)"
            R"("kind":"orders://changed","seq":7,"topics":["station:bar"]})");
  // An unknown field is ignored, so a sender can add one without breaking this reader.
  JsonValue extra = event.to_json();
  extra.set("more", JsonValue(1));
  EXPECT_EQ(read_stored_hub_event(extra), event);
  // All six fields are required, and the error names the one that was removed.
  for (const std::string_view key : {"seq", "id", "kind", "topics", "data", "created_at"}) {
    JsonValue missing = event.to_json();
    missing.remove(key);
    const auto read = read_stored_hub_event(missing);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, fmt::format("missing field `{}`", key));
  }
  // A text is not converted to a number, and a value that is not an object fails in the same way.
  JsonValue wrong = event.to_json();
  wrong.set("seq", JsonValue("7"));
  EXPECT_NE(read_stored_hub_event(wrong).error().message.find("struct StoredHubEvent"), std::string::npos);
  EXPECT_NE(read_stored_hub_event(JsonValue::array()).error().message.find("struct StoredHubEvent"), std::string::npos);
}

TEST(HubPushEvents, WireFormsAndQueryPairs) {
  EXPECT_EQ(format_sse_event("ab.1", "orders://changed", testing::json(R"({"a": [1, 2]})")),
            "id: ab.1\nevent: orders://changed\ndata: {\"a\":[1,2]}\n\n");
  // Without an id the id line is left out, so the event does not move the position an SSE client
  // remembers.
  EXPECT_EQ(format_sse_event(std::nullopt, "hub://revoked", JsonValue::object()), "event: hub://revoked\ndata: {}\n\n");
  EXPECT_EQ(write_json(push_page_json("ab", "ab.3", false, {})),
            R"({"cursor":"ab.3","events":[],"reset":false,"stream":"ab"})");

  std::string forty;
  for (int i = 0; i < 40; ++i) forty += fmt::format("k{}={}&", i, i);
  // The cap counts the pairs handed out: k0 to k31 come, and the other eight do not.
  QueryPairs many(forty, 32);
  int count = 0;
  std::optional<std::pair<std::string, std::string>> last;
  while (auto pair = many.next_query_pair()) {
    ++count;
    last = pair;
  }
  EXPECT_EQ(count, 32);
  EXPECT_EQ(last, (std::pair<std::string, std::string>{"k31", "31"}));
  // The empty piece between the two & is skipped, and b without = has an empty value. In the last
  // pair %41 becomes A and + a blank, while %zz is not a valid escape and stays, as does the
  // second =.
  QueryPairs few("a=1&&b&c=%41+%zz=", 32);
  EXPECT_EQ(few.next_query_pair(), (std::pair<std::string, std::string>{"a", "1"}));
  EXPECT_EQ(few.next_query_pair(), (std::pair<std::string, std::string>{"b", ""}));
  EXPECT_EQ(few.next_query_pair(), (std::pair<std::string, std::string>{"c", "A %zz="}));
  EXPECT_EQ(few.next_query_pair(), std::nullopt);

  const std::vector<std::string> requested = {"b", "a", "b", "z"};
  // The result keeps the order and the repeats of the request, not the order of the allowed list.
  EXPECT_EQ(narrow_topics(requested, std::vector<std::string>{"a", "b"}), (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(narrow_topics(requested, std::vector<std::string>{"*"}), requested);
  EXPECT_TRUE(narrow_topics(requested, std::vector<std::string>{}).empty());
}

TEST(HubPushEvents, StationTopicsAndLocalIds) {
  EXPECT_EQ(station_event_topics({}), std::vector<std::string>{"role:pos"});
  const std::vector<std::string> stations = {"bar", "grill", "bar"};
  // The second bar is dropped, so a station named twice gives one topic.
  EXPECT_EQ(station_event_topics(stations), (std::vector<std::string>{"role:pos", "station:bar", "station:grill"}));
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back(std::to_string(i));
  // role:pos takes the first of the 32 places, so stations 0 to 30 fit and 31 to 39 are left out.
  const auto capped = station_event_topics(many);
  ASSERT_EQ(capped.size(), kMaxPushTopics);
  EXPECT_EQ(capped.back(), "station:30");

  // Names that could not stand in a topic are escaped, and one too long
  // even for that is left out.
  const std::vector<std::string> awkward = {"Hot Kitchen",        "a,b", "100%", "Café", std::string(121, 'x'),
                                            std::string(120, 'y')};
  // Escaping works on bytes, so the é of UTF-8 becomes two escapes. With the 8 characters of the
  // prefix, a name of 120 makes 128, the longest topic allowed, and one of 121 would make 129.
  EXPECT_EQ(station_event_topics(awkward),
            (std::vector<std::string>{"role:pos", "station:Hot%20Kitchen", "station:a%2Cb", "station:100%25",
                                      "station:Caf%C3%A9", "station:" + std::string(120, 'y')}));

  // The ids keep the order they were given in, here b before a.
  const std::vector<std::string> ids = {"b", "a"};
  EXPECT_EQ(write_json(local_ids_json(ids)), R"({"localIds":["b","a"]})");
}

}  // namespace
}  // namespace pos
