/*
 * Checks how pulled pages of orders and QR requests are applied to a till's database. A test
 * builds a page from JSON records and tombstones, applies it at a fixed time, then inspects the
 * stored rows and the shared state that notes what changed. The outcome depends on what the till
 * already holds: unsent outbox events, a newer stored copy, other orders at the same table, or
 * registration as a terminal, which stores nothing itself. Taking the noted ids also empties the
 * list, so a later step sees only its own changes.
 */
#include "restaurant-core/src/engine/pulled_orders.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/engine/state/orders.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The base is 2027-01-15T08:00:00Z, so at(60), the time of each pull, is stored as 08:01:00.
pos::Instant at(int seconds) { return pos::Instant{} + std::chrono::seconds(1'800'000'000 + seconds); }

class NoKinds final : public pos::DocumentKindRegistry {
 public:
  // The apply context needs a registry; this one finds nothing, whatever kind is asked for.
  const pos::DocumentKind* find_document_kind(std::string_view) const override { return nullptr; }
};

// A pulled order record with the members `more` adds.
std::string order_json(std::string_view local_id, std::string_view more = "", std::string_view status = "open") {
  // Doubled braces are literal ones in fmt. The second argument is the comma before the extra
  // members and is empty when there are none, so the object stays valid JSON either way. The
  // back-office name is derived from the local id: o1 becomes SO-o1.
  return fmt::format(R"({{"name":"SO-{0}","local_id":"{0}","status":"{3}","source":"pos","order_type":"dine_in",)"
                     R"("modified":"2026-12-27 01:00:00.000001"{1}{2}}})",
                     local_id, more.empty() ? "" : ",", more, status);
}

// An order as this till would have made it, with the same source and type as the pulled record, so
// a test varies only the table and its letter.
OrderState local_order(std::string local_id, std::optional<std::string> table = std::nullopt,
                       std::optional<std::int64_t> seq = std::nullopt) {
  OrderState state;
  state.local_id = std::move(local_id);
  state.status = "open";
  state.source = "pos";
  state.order_type = "dine_in";
  state.table = std::move(table);
  state.table_seq = seq;
  return state;
}

class PulledOrdersTest : public ::testing::Test {
 protected:
  // Registers the till first with the default role; tests of a paired till register again as a
  // terminal. The profile is read back from the cache, and the dereference relies on the line
  // above having stored one.
  PulledOrdersTest() {
    testing::register_device(db);
    testing::cache_outlet_profile(db, testing::outlet_profile_json());
    profile = *pos::Bootstrap::load_cached(db).value();
  }

  // Runs one page through the apply function and hands its result back unchecked, so a test can
  // also expect a refusal. Without a profile the context holds null, as on a till that has not
  // cached one. The server time is the page's own time, which dates its tombstones.
  pos::Result<void> pull(const std::vector<std::string>& records, std::vector<std::string> tombstones = {},
                         bool with_profile = true, std::optional<std::string> server_time = std::nullopt) {
    pos::PullPage page;
    page.entity = "restaurant_order";
    page.tombstones = std::move(tombstones);
    page.server_time = std::move(server_time);
    for (const auto& text : records) page.records.push_back(*pos::parse_json(text));
    const pos::PullApplyContext context{.entity = "restaurant_order",
                                        .registry = kinds,
                                        .outlet_profile = with_profile ? &profile : nullptr,
                                        .start_cursor = std::nullopt,
                                        .pin_key = nullptr,
                                        .now = at(60)};
    return apply_pulled_orders(db, page, context, shared);
  }

  void save(const OrderState& state) { ASSERT_TRUE(save_order_state(db, state, at(1)).has_value()); }

  // The sequence number is the row count plus one, so events queue in call order, and numbering
  // starts again at 1 once a test empties the table. The back-office name stays null unless given,
  // as for a document that has no name there yet.
  void queue(std::string_view event, std::string_view type, std::string_view local_id, std::string_view state,
             std::string_view payload = "{}", std::optional<std::string> erp_name = std::nullopt) {
    db.execute(
        "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, aggregate_erp_name, operation, "
        "payload_json, payload_hash, sequence_no, label, state, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 'create', ?5, 'h', (SELECT COUNT(*) + 1 FROM sync_outbox), 'l', ?6, 't', 't')",
        event, type, local_id, erp_name, payload, state);
  }

  // Unwraps two layers, the read result and the optional row, so a missing order fails the test by
  // an exception rather than by a comparison.
  StoredOrder stored(std::string_view local_id) { return load_order_row(db, local_id).value().value(); }

  std::int64_t order_rows() { return std::get<0>(*db.query_row<std::int64_t>("SELECT COUNT(*) FROM rest_order")); }

  pos::testing::TempDir dir;
  // Declared after dir, whose path it opens, and before the constructor body that writes the
  // device and profile into it.
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", at(0));
  pos::Bootstrap profile;
  NoKinds kinds;
  // Collects what the apply functions note for the rest of the program: changed orders, ids left
  // to a terminal's hub, and the QR flag. It lives as long as the test, so loops have to empty it
  // between cases.
  RestaurantSharedState shared;
};

TEST_F(PulledOrdersTest, CountsOnlyTheOrdersUnsentEvents) {
  // Of the five states, pending, leased and retry count as unsent, which gives 3. Done and blocked
  // do not count, nor does another order's event or an invoice that happens to share the local id.
  for (const auto* state : {"pending", "leased", "retry", "done", "blocked"}) {
    queue(fmt::format("e-{}", state), "Tovira Order", "o1", state);
  }
  queue("e-other", "Tovira Order", "o2", "pending");
  queue("e-invoice", "Sales Invoice", "o1", "pending");
  EXPECT_EQ(count_pending_order_events(db, "o1"), 3);
  EXPECT_EQ(count_pending_order_events(db, "o9"), 0);
}

TEST_F(PulledOrdersTest, AnOrderWithAnUnsentLocalChangeIsLeftAndNotReported) {
  struct Case {
    const char* event_state;
    bool applied;
  };
  // Each unsent state must protect the local copy, and done must not. The tables are emptied for
  // each case because the ids are reused.
  for (const Case& c : {Case{"pending", false}, Case{"leased", false}, Case{"retry", false}, Case{"done", true}}) {
    SCOPED_TRACE(c.event_state);
    db.execute("DELETE FROM rest_order");
    db.execute("DELETE FROM sync_outbox");
    save(local_order("o1"));
    queue("e1", "Tovira Order", "o1", c.event_state);

    // The second record shows that skipping o1 does not stop the page: o2 is applied in each case.
    ASSERT_TRUE(pull({order_json("o1", R"("notes":"from the office")"), order_json("o2")}).has_value());
    EXPECT_EQ(stored("o1").state.notes, c.applied ? std::optional<std::string>("from the office") : std::nullopt);
    // A skipped order keeps the sync state its local save gave it, so the sync state also tells
    // the two outcomes apart.
    EXPECT_EQ(stored("o1").sync_state, c.applied ? "synced" : "local");
    const std::vector<std::string> expected =
        c.applied ? std::vector<std::string>{"o1", "o2"} : std::vector<std::string>{"o2"};
    EXPECT_EQ(shared.changed_orders.take(), expected);
  }
}

// The till has invoiced 25 on the order and the back office reports 10, which may simply not
// include the waiting invoice yet. Taking the lower total then would make the order look less
// invoiced than it is. The same record is pulled three times while the invoice event moves on.
TEST_F(PulledOrdersTest, ALowerInvoicedTotalWaitsUntilTheLocalInvoiceIsNamed) {
  OrderState local = local_order("o1");
  local.invoiced = true;
  local.invoiced_total = *pos::Decimal::parse("25");
  save(local);
  // The event belongs to the invoice, not the order, so the rule for unsent order events does not
  // apply; the link to o1 is only in the payload.
  queue("inv-1", "Sales Invoice", "inv-1", "pending",
        R"({"extensions":{"tovira_restaurant":{"order_local_id":"o1"}}})");
  const std::string pulled = order_json("o1", R"("invoiced_total":"10")");

  ASSERT_TRUE(pull({pulled}).has_value());
  EXPECT_EQ(stored("o1").state.invoiced_total, *pos::Decimal::parse("25"));
  // The pull succeeds, yet the order is not reported as changed while its copy is held back.
  EXPECT_THAT(shared.changed_orders.take(), IsEmpty());

  // Sent is not enough: until the event also carries the invoice's back-office name, the total of
  // 25 stays.
  db.execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = 'inv-1'");
  ASSERT_TRUE(pull({pulled}).has_value());
  EXPECT_EQ(stored("o1").state.invoiced_total, *pos::Decimal::parse("25")) << "done but not named yet";

  // With the name present the invoice is known to the back office, so its total of 10 is accepted
  // although it is lower.
  db.execute("UPDATE sync_outbox SET aggregate_erp_name = 'SINV-1' WHERE event_id = 'inv-1'");
  ASSERT_TRUE(pull({pulled}).has_value());
  EXPECT_EQ(stored("o1").state.invoiced_total, *pos::Decimal::parse("10"));
  EXPECT_THAT(shared.changed_orders.take(), ElementsAre("o1"));
}

TEST_F(PulledOrdersTest, ARecordNamedOnlyByTheBackOfficeIsStoredUnderItsName) {
  // The record has no local_id, so its name serves as both the row's key and its back-office name.
  // It has no outlet either, yet the stored state carries one.
  ASSERT_TRUE(pull({R"({"name":"ORD-9","status":"open","source":"pos","order_type":"takeaway",)"
                    R"("modified":"2026-12-27 01:00:00.000001"})"})
                  .has_value());
  const StoredOrder order = stored("ORD-9");
  EXPECT_EQ(order.state.order_type, "takeaway");
  EXPECT_EQ(order.state.outlet, "Main Street POS");
  EXPECT_EQ(order.sync_state, "synced");
  EXPECT_EQ(order.erp_name, "ORD-9");
  const auto columns = db.query_row<std::string, std::string>(
      "SELECT server_modified, updated_at FROM rest_order WHERE local_id = 'ORD-9'");
  // The back office's modified text is kept as sent, because later pulls are compared with it;
  // updated_at is the till's own time of the pull, at(60).
  EXPECT_EQ(columns, std::tuple("2026-12-27 01:00:00.000001", "2027-01-15T08:01:00.000Z"));
  EXPECT_THAT(shared.changed_orders.take(), ElementsAre("ORD-9"));
}

// The back office's amounts in whatever form it sends them are stored as the
// order's record writes them, the texts a terminal's copy of it holds.
TEST_F(PulledOrdersTest, AnOrderIsStoredInTheTextsOfItsRecord) {
  // The amounts arrive with differing numbers of decimals: 12.5 is stored as 12.500 and the rate
  // 4.5 as 4.500, while the quantity 2.000 shrinks to 2. The missing uom is written out as null.
  ASSERT_TRUE(pull({order_json("o1", R"("invoiced_total":"12.5","lines":[{"line_id":"l1","item_code":"TEA",)"
                                     R"("qty":"2.000","rate":"4.5","status":"new","modifiers":[],"shares":[]}])")})
                  .has_value());
  const std::string text =
      std::get<0>(*db.query_row<std::string>("SELECT state_json FROM rest_order WHERE local_id = 'o1'"));
  EXPECT_THAT(text, HasSubstr(R"("invoiced_total":"12.500")"));
  EXPECT_THAT(text, HasSubstr(R"("qty":"2","uom":null,"rate":"4.500")"));
}

TEST_F(PulledOrdersTest, KeepsTheTableLetterApartFromTheOtherOrdersAtTheTable) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> others;   // letters of the other open orders at T5
    std::optional<std::int64_t> local;  // this till's letter for the order
    const char* label;
    std::int64_t seq;
    std::optional<std::string> relabelled;
  };
  // The record arrives with letter 2, B. If another open order holds it, the till's own letter for
  // the order is tried, and after that a new one. With 2 and 3 taken the order gets 4, D, although
  // 1 is free, so gaps below are not filled. The label's part after the dash follows the number; a
  // label without a dash cannot be rewritten and is dropped.
  const std::vector<Case> cases = {
      {"letter free", {1}, std::nullopt, "T5-B", 2, "T5-B"},
      {"local letter free", {2}, 3, "T5-B", 3, "T5-C"},
      {"local letter taken too", {2, 3}, 3, "T5-B", 4, "T5-D"},
      {"no local copy", {1, 2}, std::nullopt, "T5-B", 3, "T5-C"},
      {"label without a dash", {2}, 3, "Window", 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.execute("DELETE FROM rest_order");
    for (std::size_t i = 0; i < c.others.size(); ++i) save(local_order(fmt::format("other-{}", i), "T5", c.others[i]));
    if (c.local) save(local_order("o1", "T5", *c.local));

    // Started after the setup saves, so the lines compared below come from the pull alone.
    const pos::testing::LogCapture log;
    ASSERT_TRUE(pull({order_json("o1", fmt::format(R"("table":"T5","table_seq":2,"table_order_label":"{}")", c.label))})
                    .has_value());
    EXPECT_EQ(stored("o1").state.table_seq, c.seq);
    EXPECT_EQ(stored("o1").state.table_order_label, c.relabelled);
    // Only a changed letter is noted. The line names both numbers, with from being the back
    // office's 2, as the pull itself still succeeds.
    const std::vector<std::string> noted =
        c.seq == 2 ? std::vector<std::string>{}
                   : std::vector<std::string>{fmt::format(
                         "info another order at the table has this letter: kept apart here order=o1 table=T5 "
                         "from=2 to={}",
                         c.seq)};
    EXPECT_EQ(log.lines(), noted);
  }
}

// The other order also holds 2, but letters are kept apart only among open orders, so the closed
// one is stored exactly as sent.
TEST_F(PulledOrdersTest, AClosedOrderKeepsItsLetter) {
  save(local_order("other", "T5", 2));
  ASSERT_TRUE(pull({order_json("o1", R"("table":"T5","table_seq":2)", "closed")}).has_value());
  EXPECT_EQ(stored("o1").state.table_seq, 2);
}

TEST_F(PulledOrdersTest, TombstonesRemoveOrdersByLocalIdOrBackOfficeName) {
  // Four orders cover the outcomes: o1 has an unsent event, o2 is removed by local id, o3 by its
  // back-office name, and o4 is not mentioned. Each has a bill and a hold, which must go or stay
  // together with it.
  for (const auto* id : {"o1", "o2", "o3", "o4"}) {
    save(local_order(id));
    db.execute("INSERT INTO rest_bill (order_local_id, request_json, updated_at) VALUES (?1, '{}', 't')", id);
    db.execute(
        "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, created_at) "
        "VALUES (?1, 'bill-1', 'term-1', 'Bar till', 't')",
        id);
  }
  ASSERT_TRUE(set_order_sync_state(db, "o3", "synced", std::nullopt, "SO-77", at(2)).has_value());
  queue("e1", "Tovira Order", "o1", "retry");

  // An id that matches no order is passed over without failing the page. This page has no server
  // time, and its tombstones still apply.
  ASSERT_TRUE(pull({}, {"o1", "o2", "SO-77", "missing"}).has_value());
  EXPECT_EQ(db.query<std::string>("SELECT local_id FROM rest_order ORDER BY local_id"),
            (std::vector<std::tuple<std::string>>{{"o1"}, {"o4"}}));
  EXPECT_EQ(db.query<std::string>("SELECT order_local_id FROM rest_bill ORDER BY order_local_id"),
            (std::vector<std::tuple<std::string>>{{"o1"}, {"o4"}}));
  EXPECT_EQ(db.query<std::string>("SELECT order_local_id FROM rest_bill_hold ORDER BY order_local_id"),
            (std::vector<std::tuple<std::string>>{{"o1"}, {"o4"}}));
  // o3 is reported by its local id although the tombstone named it SO-77, and the protected o1 is
  // not reported at all.
  EXPECT_THAT(shared.changed_orders.take(), ElementsAre("o2", "o3"));
}

// A copy the back office sent before the one stored (delivered again late)
// never replaces it, nor does a tombstone of an older page; an equal time is
// applied as before, and an unsent change wins whatever the time.
TEST_F(PulledOrdersTest, AnOlderCopyOrTombstoneNeverReplacesTheStoredRow) {
  // The time of the row each case starts from. The texts have a fixed width down to the
  // microsecond, so 09:59:59.999999 is the closest older time.
  constexpr std::string_view kStored = "2026-12-27 10:00:00.000000";
  struct Case {
    const char* name;
    std::string_view modified;
    bool tombstone;
    bool unsent_change;
    bool applied;
  };
  const std::vector<Case> cases = {
      {"older copy", "2026-12-27 09:59:59.999999", false, false, false},
      {"equal copy", kStored, false, false, true},
      {"newer copy", "2026-12-27 10:00:00.000001", false, false, true},
      {"older copy, unsent change", "2026-12-27 09:00:00.000000", false, true, false},
      {"equal copy, unsent change", kStored, false, true, false},
      {"newer copy, unsent change", "2026-12-27 11:00:00.000000", false, true, false},
      {"older tombstone", "2026-12-27 09:59:59.999999", true, false, false},
      {"equal tombstone", kStored, true, false, true},
      {"newer tombstone", "2026-12-27 10:00:00.000001", true, false, true},
      {"older tombstone, unsent change", "2026-12-27 09:00:00.000000", true, true, false},
      {"newer tombstone, unsent change", "2026-12-27 11:00:00.000000", true, true, false},
  };
  // Separate from order_json because here both the modified time and the status have to vary.
  const auto record = [](std::string_view modified, std::string_view status) {
    return fmt::format(R"({{"name":"SO-o1","local_id":"o1","status":"{}","source":"pos","order_type":"dine_in",)"
                       R"("modified":"{}"}})",
                       status, modified);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.execute("DELETE FROM rest_order");
    db.execute("DELETE FROM sync_outbox");
    // The starting row comes from a real pull, so its server time is set the way the apply code
    // sets it. The note this leaves is thrown away before the case proper.
    ASSERT_TRUE(pull({record(kStored, "open")}).has_value());
    shared.changed_orders.take();
    // Queued only after the first pull, which it would otherwise hold back.
    if (c.unsent_change) queue("e1", "Tovira Order", "o1", "pending");

    // A tombstone has no time of its own, so the page's server time carries it. A copy arrives as
    // billed while the stored row is open, which makes the status show whether it was applied.
    const auto pulled =
        c.tombstone ? pull({}, {"o1"}, true, std::string(c.modified)) : pull({record(c.modified, "billed")});
    ASSERT_TRUE(pulled.has_value()) << pulled.error().message;

    const auto row = db.query_row<std::string, std::optional<std::string>>(
        "SELECT status, server_modified FROM rest_order WHERE local_id = 'o1'");
    if (!c.applied) {
      ASSERT_TRUE(row);
      // A refused copy must leave the server time alone as well, or the next comparison would use
      // a time the row's content does not have.
      EXPECT_EQ(*row, std::tuple(std::string("open"), std::optional<std::string>(kStored)));
      EXPECT_THAT(shared.changed_orders.take(), IsEmpty());
    } else {
      if (c.tombstone) {
        EXPECT_FALSE(row);
      } else {
        EXPECT_EQ(*row, std::tuple(std::string("billed"), std::optional<std::string>(c.modified)));
      }
      EXPECT_THAT(shared.changed_orders.take(), ElementsAre("o1"));
    }
  }
}

TEST_F(PulledOrdersTest, APairedTillWritesNothingAndNotesEachIdOnce) {
  // Registering again replaces the default role with terminal.
  testing::register_device(db, "T1-", "T1", "terminal");
  save(local_order("kept"));

  // o2 is in both pages, to show that an id is noted once across pulls, in the order first seen.
  ASSERT_TRUE(pull({order_json("o1"), order_json("o2")}, {"kept"}).has_value());
  ASSERT_TRUE(pull({order_json("o2"), order_json("o3")}, {"kept"}).has_value());
  // Neither the records nor the tombstone touch the database: the one row is the order saved
  // above, unchanged. The tombstone's id is not noted either.
  EXPECT_EQ(order_rows(), 1);
  EXPECT_EQ(stored("kept").state, local_order("kept"));
  EXPECT_THAT(shared.sent_to_terminal.take(), ElementsAre("o1", "o2", "o3"));
  EXPECT_THAT(shared.changed_orders.take(), IsEmpty());
}

TEST_F(PulledOrdersTest, RefusesThePageItCannotApply) {
  struct Case {
    const char* name;
    std::string record;
    bool with_profile;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unreadable record", R"({"local_id":"o1","name":"SO-1","source":"pos","order_type":"dine_in"})", true,
       "invalid restaurant_order record: missing field `status`"},
      {"no profile cached", order_json("o1"), false, "restaurant_order needs the POS Profile, which is not cached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good record o0 comes first, so the test shows that a page failing later reports none of
    // its orders as changed. Both refusals have the database kind; only the message tells them
    // apart.
    const auto applied = pull({order_json("o0"), c.record}, {}, c.with_profile);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().kind, pos::CoreErrorKind::database);
    EXPECT_EQ(applied.error().message, c.message);
    EXPECT_THAT(shared.changed_orders.take(), IsEmpty());
  }
}

// Stores a request the first time it is seen, as the QR store does for a new
// one; the same name again changes nothing.
class FirstSightQrStore final : public QrRequestUpsert {
 public:
  // The returned flag says whether a row was added: an ignored insert changes 0 rows and gives
  // false, and the apply function raises its flag from that. The time is not used, as the row's
  // dates are placeholders.
  Result<bool> upsert_pulled_qr_request(pos::Connection& db, const pos::JsonValue& record,
                                        pos::Instant) const override {
    const std::string name = record.find("name")->as_string();
    return db.execute(
               "INSERT OR IGNORE INTO rest_qr (name, kind, status, record_json, first_seen, updated_at) "
               "VALUES (?1, 'order', 'pending', '{}', 't', 't')",
               name) > 0;
  }
};

class PulledQrRequestsTest : public PulledOrdersTest {
 protected:
  // Same context as for orders, with the entity and the store swapped. A record holds just a name,
  // which is all the store above reads.
  pos::Result<void> pull_qr(const std::vector<std::string>& names, std::vector<std::string> tombstones = {}) {
    pos::PullPage page;
    page.entity = "qr_request";
    page.tombstones = std::move(tombstones);
    for (const auto& name : names) page.records.push_back(*pos::parse_json(fmt::format(R"({{"name":"{}"}})", name)));
    const pos::PullApplyContext context{.entity = "qr_request",
                                        .registry = kinds,
                                        .outlet_profile = &profile,
                                        .start_cursor = std::nullopt,
                                        .pin_key = nullptr,
                                        .now = at(60)};
    return apply_pulled_qr_requests(db, page, context, store, shared);
  }

  std::vector<std::tuple<std::string>> stored_requests() {
    return db.query<std::string>("SELECT name FROM rest_qr ORDER BY name");
  }

  FirstSightQrStore store;
};

TEST_F(PulledQrRequestsTest, RaisesTheFlagOnlyWhenRequestsChanged) {
  ASSERT_TRUE(pull_qr({"QR-1", "QR-2"}).has_value());
  // Reads and clears the flag in one step, so the next pull starts from false.
  EXPECT_TRUE(shared.qr_changed.exchange(false));

  ASSERT_TRUE(pull_qr({"QR-1"}).has_value());
  EXPECT_FALSE(shared.qr_changed.load()) << "nothing new";

  // QR-2 exists and QR-9 does not; one real removal is enough to raise the flag, and the unknown
  // name causes no error.
  ASSERT_TRUE(pull_qr({}, {"QR-2", "QR-9"}).has_value());
  EXPECT_TRUE(shared.qr_changed.load());
  EXPECT_EQ(stored_requests(), (std::vector<std::tuple<std::string>>{{"QR-1"}}));
}

TEST_F(PulledQrRequestsTest, APairedTillLeavesThemToItsHub) {
  // As a terminal the till neither stores the request nor raises the flag, so nothing here reacts
  // to requests it does not hold.
  testing::register_device(db, "T1-", "T1", "terminal");
  ASSERT_TRUE(pull_qr({"QR-1"}, {"QR-2"}).has_value());
  EXPECT_THAT(stored_requests(), IsEmpty());
  EXPECT_FALSE(shared.qr_changed.load());
}

// Pins what each handler tells the pull loop about itself. The entity texts have to match the ones
// the pages above carry; the two handlers differ only in being optional.
TEST(PullHandlers, AreTheRequiredOrdersAndTheOptionalQrRequests) {
  auto shared = std::make_shared<RestaurantSharedState>();
  const PulledOrdersHandler orders(shared);
  EXPECT_EQ(orders.entity(), "restaurant_order");
  EXPECT_FALSE(orders.optional());
  EXPECT_TRUE(orders.hub_follow_up());

  const PulledQrRequestsHandler qr(shared, std::make_shared<FirstSightQrStore>());
  EXPECT_EQ(qr.entity(), "qr_request");
  EXPECT_TRUE(qr.optional());
  EXPECT_TRUE(qr.hub_follow_up());
}

}  // namespace
}  // namespace restaurant
