/*
 * Checks how pages pulled from the server are written to hub_relay_log under entity and name.
 * Ordinary records are logged as received, cashiers have their PIN hash sealed or set to null, and
 * stock and batch records only point to rows that are then read from the hub's own tables. Most
 * tests call relay_pulled_page directly through relay() and read the log back as a map. The last
 * one goes through apply_pulled_page, where the device role decides whether anything is relayed
 * and a refused relay also undoes the page's apply.
 */
#include "pos-core/src/sync/hub_relay.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/staff/pin_keys.hpp"
#include "pos-core/src/sync/pulled_page.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

using namespace std::chrono;
using Text = std::optional<std::string>;

const Instant kNow = sys_days{2026y / 12 / 21} + 12h;

// A plain server hash whose digest can be sealed.
constexpr std::string_view kPlain =
    "pbkdf2_sha256$1000$dG92aXJhLXRlc3Qtc2FsdA==$WEVLKNidsrG8M7YmgE2qUyKCtGg8IjxHgf8sI5wgFhA=";

// The records are given as the text of a JSON array. The cursor is a fixed value, since the tests
// look only at whether a cursor row exists.
PullPage page_of(std::string_view records, std::vector<std::string> tombstones = {}) {
  PullPage page;
  page.records = parse_json(records).value().items();
  page.tombstones = std::move(tombstones);
  page.next_cursor = "c1";
  return page;
}

class NoDocumentKinds : public DocumentKindRegistry {
 public:
  const DocumentKind* find_document_kind(std::string_view) const override { return nullptr; }
};

// Leaves a setting behind for each page it applies, so a rollback shows.
class MarkingHandler : public PullEntityHandler {
 public:
  explicit MarkingHandler(std::string entity) : entity_(std::move(entity)) {}
  std::string_view entity() const override { return entity_; }
  bool optional() const override { return false; }
  // The key is the entity, and OR REPLACE lets one entity be applied repeatedly, as the role test
  // does with cashier. The page is ignored, so an error about a bad record cannot come from here.
  Result<void> apply_page(Connection& connection, const PullPage&, const PullApplyContext& context) const override {
    connection.execute("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, 'applied', ?2)",
                       std::string(context.entity), format_utc_millis(context.now));
    return {};
  }

 private:
  std::string entity_;
};

class HubRelayTest : public ::testing::Test {
 protected:
  HubRelayTest() : db(testing::open_core_database(dir / "hub.db", kNow)) {}

  // Calls the relay without the page job, so no device role has to be set. Without a key it
  // behaves as a hub that cannot seal.
  Result<void> relay(std::string_view entity, const PullPage& page, const PinKey* key = nullptr) {
    return db.run([&](Connection& c) { return relay_pulled_page(c, entity, page, kNow, key); });
  }
  template <class... Columns>
  std::vector<std::tuple<Columns...>> query(std::string_view sql) {
    auto rows = db.run([&](Connection& c) { return c.query<Columns...>(sql); });
    // A failed query is reported as a test failure and gives an empty list, so the caller's
    // comparison still runs.
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? std::move(*rows) : std::vector<std::tuple<Columns...>>{};
  }
  void execute(std::string_view sql) {
    // When this fails, ASSERT_TRUE leaves only the helper; the calling test goes on.
    ASSERT_TRUE(db.run([&](Connection& c) { c.execute_batch(sql); }));
  }
  // entity/name -> record_json ("tombstone" for a tombstone entry).
  std::map<std::string, std::string> relayed() {
    // The map sorts by key and hides the log's order, so tests that care about order query seq
    // themselves.
    std::map<std::string, std::string> out;
    for (const auto& [entity, name, json] :
         query<std::string, std::string, Text>("SELECT entity, name, record_json FROM hub_relay_log ORDER BY seq")) {
      out[entity + "/" + name] = json.value_or("tombstone");
    }
    return out;
  }
  // Tells three cases apart: no pin_hash field, a field set to null, and a text. A user without
  // any entry makes at() throw instead.
  std::string relayed_pin_hash(std::string_view user) {
    const auto record = parse_json(relayed().at("cashier/" + std::string(user))).value();
    const JsonValue* hash = record.find("pin_hash");
    return hash == nullptr ? "absent" : hash->is_null() ? "null" : hash->as_string();
  }

  // dir must stay above db. Members are built in this order and destroyed in reverse, so the
  // directory exists before the database opens and is removed only after it closes.
  testing::TempDir dir;
  Database db;
  const PinKey key = PinKey(*decode_key_text("00112233445566778899aabbccddeeff"));
};

// Items are keyed by item_code, the other two entities by name. The key is trimmed and a number
// becomes text, so "  X-1 " gives X-1 and 12.5 gives "12.5", while the stored record keeps its own
// form. Records whose key is missing, blank, null, a boolean or an object are skipped without an
// error, as is the bare 7; a name does not stand in for a missing item_code. Tombstones are
// trimmed too, and a blank one is dropped.
TEST_F(HubRelayTest, RecordsGoUnderTheirKeysAsReceived) {
  ASSERT_TRUE(relay("item", page_of(R"([{"item_code":1001,"item_name":"Tea"},{"item_code":"  X-1 ","name":"n"},
                                        {"name":"no code"},{"item_code":"  "},{"item_code":true},7,
                                        {"item_code":{"a":1}}])",
                                    {"  ", " OLD "})));
  ASSERT_TRUE(
      relay("expense_booking", page_of(R"([{"status":"Booked"},{"name":"EB-1","status":"Booked"},{"name":null}])")));
  ASSERT_TRUE(relay("uom", page_of(R"([{"name":12.5},{"name":" Box ","must_be_whole_number":1}])", {"Nos"})));
  EXPECT_EQ(relayed(), (std::map<std::string, std::string>{
                           {"item/1001", R"({"item_code":1001,"item_name":"Tea"})"},
                           {"item/X-1", R"({"item_code":"  X-1 ","name":"n"})"},
                           {"item/OLD", "tombstone"},
                           {"expense_booking/EB-1", R"({"name":"EB-1","status":"Booked"})"},
                           {"uom/12.5", R"({"name":12.5})"},
                           {"uom/Box", R"({"name":" Box ","must_be_whole_number":1})"},
                           {"uom/Nos", "tombstone"},
                       }));

  // The same name again: one entry, at the end of the log.
  ASSERT_TRUE(relay("item", page_of(R"([{"item_code":"1001","item_name":"Green tea"}])")));
  // The number 1001 and the text "1001" give the same key, so the count stays at 7 and the entry
  // moves to the highest seq with its new content.
  const auto last =
      query<std::string, std::string>("SELECT name, COALESCE(record_json, '') FROM hub_relay_log ORDER BY seq DESC");
  EXPECT_EQ(last.size(), 7u);
  EXPECT_EQ(last.front(),
            std::make_tuple(std::string("1001"), std::string(R"({"item_code":"1001","item_name":"Green tea"})")));
}

// A plain hash is sealed when there is a key and becomes null when there is none. A hash that is
// already sealed passes in both cases, trimmed of its spaces. Junk and a missing hash both end as
// a null field.
TEST_F(HubRelayTest, CashiersNeverCarryThePlainServerHash) {
  const std::string sealed = *pin_seal_digest(kPlain, key);
  const std::string records =
      fmt::format(R"([{{"name":"plain","full_name":"Amal","pin_hash":"{0}"}},{{"name":"sealed","pin_hash":" {1} "}},)"
                  R"({{"name":"junk","pin_hash":"1234"}},{{"name":"none"}}])",
                  kPlain, sealed);
  struct Case {
    const PinKey* key;
    std::map<std::string, std::string> hashes;
  };
  const Case cases[] = {
      {&key, {{"plain", sealed}, {"sealed", sealed}, {"junk", "null"}, {"none", "null"}}},
      {nullptr, {{"plain", "null"}, {"sealed", sealed}, {"junk", "null"}, {"none", "null"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key ? "hub with a PIN seal key" : "hub without a key");
    ASSERT_TRUE(relay("cashier", page_of(records), c.key));
    for (const auto& [user, hash] : c.hashes) EXPECT_EQ(relayed_pin_hash(user), hash) << user;
    // Searches the whole record text, so the plain hash would be found in any field, not just in
    // pin_hash.
    for (const auto& [entry, json] : relayed()) EXPECT_EQ(json.find(kPlain), std::string::npos) << entry;
  }
  // The second case has replaced the entries of the first, so this is the record from the run
  // without a key: only the hash is lost, the other fields remain.
  EXPECT_EQ(relayed().at("cashier/plain"), fmt::format(R"({{"name":"plain","full_name":"Amal","pin_hash":null}})"));
}

// A stock record names an item, and all of that item's stock rows and batches are relayed from the
// hub's tables. Item A therefore brings LOT-1 along, while C-W1 and LOT-9 stay out, and the
// quantity is 10 from the table, not 99 from the page.
TEST_F(HubRelayTest, StockAndBatchPagesRelayTheHubsOwnRows) {
  execute(
      "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, as_of) VALUES "
      "('A-W1', 'A', 'W1', '10', 'x'), ('A-W2', 'A', 'W2', '2', 'x'), ('C-W1', 'C', 'W1', '1', 'x');"
      "INSERT INTO batch (batch_no, item_code, qty, updated_at) VALUES ('LOT-1', 'A', '5', 'x'), "
      "('LOT-9', 'B', '8', 'x')");
  // The page's own figures do not count, and the item's rows are written once.
  ASSERT_TRUE(relay("stock", page_of(R"([{"name":"A-W1","item_code":"A","actual_qty":99},
                                          {"name":"A-W2","item_code":"A","actual_qty":98}])",
                                     {" A-W3 "})));
  // Both records name item A. Writing its rows a second time would move A-W1 to the end of the
  // log, so seq 1 shows that they were written once.
  EXPECT_EQ(query<std::int64_t>("SELECT seq FROM hub_relay_log WHERE entity = 'stock' AND name = 'A-W1'"),
            std::vector<std::tuple<std::int64_t>>{{1}});
  EXPECT_EQ(relayed(), (std::map<std::string, std::string>{
                           {"stock/A-W1", R"({"actual_qty":"10","item_code":"A","modified":null,"name":"A-W1",)"
                                          R"("reserved_qty":"0","warehouse":"W1"})"},
                           {"stock/A-W2", R"({"actual_qty":"2","item_code":"A","modified":null,"name":"A-W2",)"
                                          R"("reserved_qty":"0","warehouse":"W2"})"},
                           {"stock/A-W3", "tombstone"},
                           {"batch/LOT-1", R"({"disabled":0,"expiry_date":null,"item_code":"A",)"
                                           R"("manufacturing_date":null,"modified":null,"name":"LOT-1","qty":"5"})"},
                       }));

  execute("DELETE FROM hub_relay_log");
  // The item code is trimmed before the lookup, so " B " finds LOT-9.
  ASSERT_TRUE(relay("batch", page_of(R"([{"name":"LOT-9","item_code":" B "}])", {"LOT-8"})));
  EXPECT_EQ(relayed(), (std::map<std::string, std::string>{
                           {"batch/LOT-9", R"({"disabled":0,"expiry_date":null,"item_code":"B",)"
                                           R"("manufacturing_date":null,"modified":null,"name":"LOT-9","qty":"8"})"},
                           {"batch/LOT-8", "tombstone"},
                       }));

  struct Case {
    std::string entity, records, message;
  };
  // Unlike ordinary entities, stock and batch refuse the whole page for one bad record. The first
  // stock record is valid and C-W1 exists, yet nothing of it may stay in the log.
  const Case refused[] = {
      {"stock", R"([{"name":"C-W1","item_code":"C"},{"item_code":"A"}])", "invalid stock record: missing field `name`"},
      {"batch", R"([5])", "invalid batch record: invalid type: integer `5`, expected struct BatchRecord"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.entity);
    execute("DELETE FROM hub_relay_log");
    EXPECT_EQ(relay(c.entity, page_of(c.records)).error(), CoreError::database(c.message));
    EXPECT_TRUE(relayed().empty());
  }
}

TEST_F(HubRelayTest, ThePageJobRelaysOnlyOnTheHubAndRollsBackWithTheRelay) {
  const HubPageRelay hub_relay;
  const NoDocumentKinds kinds;
  const std::vector<std::shared_ptr<const PullEntityHandler>> handlers = {std::make_shared<MarkingHandler>("cashier"),
                                                                          std::make_shared<MarkingHandler>("stock")};
  const PullRegistry registry{handlers, kinds, &hub_relay};
  // The key is passed for each role, so an empty log outside the hub is due to the role and not to
  // a missing key.
  const auto apply = [&](std::string_view entity, const PullPage& page) {
    return db.run([&](Connection& c) {
      return apply_pulled_page(c, registry, {entity, page, "run-1", std::nullopt}, &key, kNow);
    });
  };
  const auto set_role = [&](std::string_view role) {
    ASSERT_TRUE(db.run([&](Connection& c) {
      // The id is fixed at 1, so each call replaces the device's single profile row.
      c.execute(
          "INSERT OR REPLACE INTO device_profile (id, device_id, created_at, updated_at, role) "
          "VALUES (1, 'd', 'x', 'x', ?1)",
          role);
    }));
  };
  const PullPage cashiers = page_of(fmt::format(R"([{{"name":"amal","pin_hash":"{}"}}])", kPlain));

  // The page is still applied for these roles; it just leaves no entry in the log.
  for (const std::string_view role : {"standalone", "terminal"}) {
    SCOPED_TRACE(role);
    set_role(role);
    ASSERT_TRUE(apply("cashier", cashiers));
    EXPECT_TRUE(relayed().empty());
  }

  set_role("hub");
  ASSERT_TRUE(apply("cashier", cashiers));
  EXPECT_EQ(relayed_pin_hash("amal"), *pin_seal_digest(kPlain, key));

  // A page the relay refuses leaves neither its apply nor its cursor behind.
  EXPECT_EQ(apply("stock", page_of(R"([{"item_code":"A"}])")).error(),
            CoreError::database("invalid stock record: missing field `name`"));
  // Only the stock key is looked up, because the cashier pages before it did succeed and left
  // their own setting. The handler accepts any page, so an absent row means its write was rolled
  // back or never made.
  EXPECT_TRUE(query<std::string>("SELECT key FROM settings WHERE key = 'stock'").empty());
  EXPECT_TRUE(query<std::string>("SELECT doctype FROM sync_cursor WHERE doctype = 'stock'").empty());
}

}  // namespace
}  // namespace pos
