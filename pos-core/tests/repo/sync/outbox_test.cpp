/*
 * Covers the ways an event gets into sync_outbox. insert_outbox_event makes the id, the number and
 * the canonical payload itself, and queue_sync_event puts checks and a count in front of storing.
 * insert_outbox_event_with_id takes a prepared record as it stands, and
 * insert_relayed_outbox_event keeps another terminal's id beside a local number. Refusals are
 * checked together with the row count, because a refused event must leave nothing behind. After
 * each test the fixture hashes the stored payloads again.
 */
#include "pos-core/src/repo/sync/outbox.hpp"

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos {
namespace {

using testing::at;

// Matches a lower-case version 7 UUID: the third group starts with 7 and the fourth with 8, 9, a
// or b.
const std::regex kV7(R"([0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

// Dereferences the parse result without a check, so the text passed in has to be valid JSON.
JsonValue payload(std::string_view text) { return *parse_json(text); }

// The payload names total before lines and has spaces in it, so its stored canonical form differs
// from the text written here.
NewOutboxEvent invoice(std::string local_id = "inv-1", std::string operation = "submit") {
  return NewOutboxEvent{.label = "Invoice " + local_id,
                        .depends_on_event_id = std::nullopt,
                        .aggregate_type = "Sales Invoice",
                        .operation = std::move(operation),
                        .aggregate_local_id = std::move(local_id),
                        .payload = payload(R"({"total": "12.50", "lines": [1, 2]})")};
}

OutboxEventRecord prepared(std::string event_id, std::int64_t sequence_no, std::string payload_json) {
  // The hash is taken before payload_json is moved into the record; after the move the parameter
  // could no longer be relied on to hold the text.
  std::string hash = sha256_hex(payload_json);
  return OutboxEventRecord{.event_id = std::move(event_id),
                           .aggregate_type = "Tovira Order",
                           .operation = "create",
                           .aggregate_local_id = "ord-1",
                           .payload_json = std::move(payload_json),
                           .payload_hash = std::move(hash),
                           .label = "Order 12 · create",
                           .depends_on_event_id = std::nullopt,
                           .sequence_no = sequence_no};
}

class OutboxRecordingTest : public testing::OutboxTest {
 protected:
  // Every stored payload hashes to its stored hash, whichever path wrote it.
  void TearDown() override {
    // Runs after failed tests too. A test that stored no event passes through the loop without a
    // check.
    for (const auto& [id, json, hash] : db.query<std::string, std::string, std::string>(
             "SELECT event_id, payload_json, payload_hash FROM sync_outbox")) {
      EXPECT_EQ(sha256_hex(json), hash) << id;
    }
  }

  // The operations accepted for each document type by queue_sync_event. "create" is valid for a
  // Tovira Order but not for a Sales Invoice, and the refusals below depend on that.
  const testing::TestKinds kinds{{
      {"Sales Invoice", {"submit", "cancel"}},
      {"Tovira Order", {"create", "update"}},
  }};
};

TEST_F(OutboxRecordingTest, CountersStartAtOneAndStepByOnePerName) {
  EXPECT_EQ(next_local_counter(db, "shift_no"), 1);
  EXPECT_EQ(next_local_counter(db, "shift_no"), 2);
  // A name not used before starts at 1 even though shift_no already stands at 2, and drawing it
  // does not disturb shift_no, which goes on to 3.
  EXPECT_EQ(next_local_counter(db, "invoice_no"), 1);
  EXPECT_EQ(next_local_counter(db, "shift_no"), 3);
}

TEST_F(OutboxRecordingTest, NewEventIsStoredPendingWithCanonicalPayloadAndSequence) {
  // Both events get the same millisecond, so the check that the second id is greater cannot be met
  // by the time alone.
  const auto first = insert_outbox_event(db, invoice("inv-1"), at(10, 0, 0, 250));
  const auto second = insert_outbox_event(db, invoice("inv-2"), at(10, 0, 0, 250));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::regex_match(*first, kV7)) << *first;
  EXPECT_GT(*second, *first);

  EXPECT_EQ(column<std::int64_t>(*first, "sequence_no"), 1);
  EXPECT_EQ(column<std::int64_t>(*second, "sequence_no"), 2);
  using Row = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string, std::int64_t,
                         std::optional<std::string>, std::string, std::string, std::optional<std::string>,
                         std::optional<std::string>, std::optional<std::string>>;
  // The thirteen types must follow the order of the selected columns and match Row above, or the
  // tuples cannot be compared.
  const auto row = db.query_row<std::string, std::string, std::string, std::string, std::string, std::string,
                                std::int64_t, std::optional<std::string>, std::string, std::string,
                                std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>(
      "SELECT aggregate_type, aggregate_local_id, operation, payload_json, label, state, attempt_count, "
      "next_attempt_at, created_at, updated_at, lease_owner, origin_device_id, depends_on_event_id "
      "FROM sync_outbox WHERE event_id = ?1",
      *first);
  // Keys are sorted and spaces dropped, so lines now stands before total. A new event has no
  // attempt, owner, origin device or dependency, and both times equal the given one to the
  // millisecond.
  EXPECT_EQ(*row, (Row{"Sales Invoice", "inv-1", "submit", R"({"lines":[1,2],"total":"12.50"})", "Invoice inv-1",
                       "pending", 0, std::nullopt, "2026-03-07T10:00:00.250Z", "2026-03-07T10:00:00.250Z", std::nullopt,
                       std::nullopt, std::nullopt}));
}

TEST_F(OutboxRecordingTest, KeyOrderAndWhiteSpaceDoNotChangeTheStoredTextOrHash) {
  auto one = invoice("inv-1");
  // The two payloads differ in key order and in a line break, and both must be stored as
  // {"a":2,"b":1}. Equal hashes follow from equal text.
  one.payload = payload(R"({"b":1,"a":2})");
  auto other = invoice("inv-2");
  other.payload = payload("{\"a\":2,\n \"b\":1}");
  const auto a = insert_outbox_event(db, one, at(10, 0));
  const auto b = insert_outbox_event(db, other, at(10, 0));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(column<std::string>(*a, "payload_json"), R"({"a":2,"b":1})");
  EXPECT_EQ(column<std::string>(*a, "payload_json"), column<std::string>(*b, "payload_json"));
  EXPECT_EQ(column<std::string>(*a, "payload_hash"), column<std::string>(*b, "payload_hash"));
}

TEST_F(OutboxRecordingTest, OperationsThatAreNotSnakeNamesAreRefusedBeforeAnythingIsDrawn) {
  // The names fail for a capital letter, for being empty, for a length of 65, for a hyphen and for
  // a trailing space. The space is not trimmed away, and the message repeats the name as given.
  for (const std::string& operation :
       std::vector<std::string>{"Submit", "", std::string(65, 'a'), "credit-note", "submit "}) {
    EXPECT_EQ(insert_outbox_event(db, invoice("inv-1", operation), at(10, 0)).error(),
              CoreError::validation("Invalid event operation \"" + operation + "\""));
  }
  EXPECT_EQ(row_count(), 0);
  const auto accepted = insert_outbox_event(db, invoice("inv-1", "credit_note_2"), at(10, 0));
  ASSERT_TRUE(accepted);
  // Number 1 for the first accepted event shows that the five refusals drew no sequence number.
  // The name also shows that digits and underscores are allowed.
  EXPECT_EQ(column<std::int64_t>(*accepted, "sequence_no"), 1);
}

TEST_F(OutboxRecordingTest, DependencyOnAnUnknownEventFailsOnTheForeignKey) {
  auto event = invoice();
  event.depends_on_event_id = "no-such-event";
  // The operation and payload are valid here, so it is the database that refuses the row, and its
  // message comes back as an error value.
  EXPECT_EQ(insert_outbox_event(db, event, at(10, 0)).error(),
            CoreError::database("database error: FOREIGN KEY constraint failed"));
  EXPECT_EQ(row_count(), 0);

  const auto first = insert_outbox_event(db, invoice(), at(10, 0));
  // The same event is accepted once it points to a stored one, so the dependency was the one thing
  // wrong with it.
  event.depends_on_event_id = *first;
  const auto second = insert_outbox_event(db, event, at(10, 0));
  ASSERT_TRUE(second);
  EXPECT_EQ(column<std::string>(*second, "depends_on_event_id"), *first);
}

TEST_F(OutboxRecordingTest, QueuedEventsAreCheckedCountedAndKeepTheTrimmedLocalId) {
  // The third member is the running count, starting at 0, and the last is the time given to the
  // events stored through this queue.
  EventQueue queue{db, kinds, 0, at(11, 30)};
  struct Refused {
    std::string type, operation, local_id, message;
  };
  // Type names are compared with their case, so "Sales invoice" is unknown. Operations are looked
  // up under the type, so even "create", a well-formed name, is refused for an invoice. A local id
  // may not contain a space inside, and one made up of spaces is refused as well.
  const Refused refused[] = {
      {"Sales invoice", "submit", "inv-1", "Unknown document type \"Sales invoice\""},
      {"Sales Invoice", "create", "inv-1", "Sales Invoice does not accept the operation \"create\""},
      {"Sales Invoice", "Submit", "inv-1", "Sales Invoice does not accept the operation \"Submit\""},
      {"Sales Invoice", "submit", "inv 1", "Invalid local id"},
      {"Sales Invoice", "submit", "   ", "Invalid local id"},
  };
  for (const auto& r : refused) {
    NewOutboxEvent event = invoice(r.local_id, r.operation);
    event.aggregate_type = r.type;
    EXPECT_EQ(queue_sync_event(queue, event).error(), CoreError::validation(r.message)) << r.message;
  }
  EXPECT_EQ(queue.queued, 0);
  EXPECT_EQ(row_count(), 0);

  // Spaces and tabs around the local id are removed before it is stored, unlike the inner space
  // refused above.
  const auto first = queue_sync_event(queue, invoice("  inv-7\t"));
  NewOutboxEvent order = invoice("ord-1", "create");
  order.aggregate_type = "Tovira Order";
  const auto second = queue_sync_event(queue, order);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(queue.queued, 2);
  EXPECT_EQ(column<std::string>(*first, "aggregate_local_id"), "inv-7");
  EXPECT_EQ(column<std::string>(*second, "created_at"), "2026-03-07T11:30:00.000Z");
}

TEST_F(OutboxRecordingTest, FailedInsertLeavesTheQueueCountAsItWas) {
  EventQueue queue{db, kinds, 0, at(11, 30)};
  auto event = invoice();
  // This event passes the checks on type, operation and local id and fails at the insert. The
  // count may therefore go up only once the row is stored, or it would report an event that does
  // not exist.
  event.depends_on_event_id = "no-such-event";
  EXPECT_EQ(queue_sync_event(queue, event).error().kind, CoreErrorKind::database);
  EXPECT_EQ(queue.queued, 0);
}

TEST_F(OutboxRecordingTest, EventWithItsOwnIdIsStoredOnceAndItsIdCannotBeReused) {
  // Stored as given: the text is not made canonical again.
  const auto record = prepared("0195f1a2-0000-7000-8000-000000000001", 5, R"({"b": 1, "a": 2})");
  // True means that the event was stored by this call, and false further down that it was already
  // there. The third argument says whether it is recorded as done.
  EXPECT_EQ(insert_outbox_event_with_id(db, record, false, at(9, 0)), true);
  const std::string stored = snapshot(record.event_id);
  EXPECT_EQ(stored, "pending|0|NULL|NULL|NULL|NULL|NULL|NULL|2026-03-07T09:00:00.000Z|NULL");
  EXPECT_EQ(column<std::string>(record.event_id, "payload_json"), R"({"b": 1, "a": 2})");
  EXPECT_EQ(column<std::int64_t>(record.event_id, "sequence_no"), 5);

  EXPECT_EQ(insert_outbox_event_with_id(db, record, false, at(9, 5)), false);
  // Asking for done does not move an event that is already stored: the call returns false and the
  // snapshot taken above still holds.
  EXPECT_EQ(insert_outbox_event_with_id(db, record, true, at(9, 5)), false);

  // Sequence number and payload both differ under the same id. This is an error and not a repeat,
  // and the first payload and state must survive it.
  auto changed = prepared(record.event_id, 6, R"({"b":2})");
  EXPECT_EQ(insert_outbox_event_with_id(db, changed, false, at(9, 5)).error(),
            CoreError::validation("The event id is already used by another event"));
  EXPECT_EQ(row_count(), 1);
  EXPECT_EQ(snapshot(record.event_id), stored);
  EXPECT_EQ(column<std::string>(record.event_id, "payload_json"), R"({"b": 1, "a": 2})");
}

TEST_F(OutboxRecordingTest, DoneEventIsRecordedAsDelivered) {
  const auto record = prepared("0195f1a2-0000-7000-8000-000000000002", 1, R"({"a":1})");
  EXPECT_EQ(insert_outbox_event_with_id(db, record, true, at(9, 0, 1, 5)), true);
  // Recording as done fills in one attempt and 200, and the last field, which is NULL for a
  // pending event, holds the given time. No lease or earlier pending state is needed to get there.
  EXPECT_EQ(snapshot(record.event_id),
            "done|1|NULL|NULL|NULL|200|NULL|NULL|2026-03-07T09:00:01.005Z|'2026-03-07T09:00:01.005Z'");
  EXPECT_EQ(column<std::string>(record.event_id, "created_at"), "2026-03-07T09:00:01.005Z");

  // Same id and hash again: nothing changes, whatever state it reached.
  db.execute("UPDATE sync_outbox SET state = 'blocked' WHERE event_id = ?1", record.event_id);
  // The record asks for a pending event while the row is blocked; the repeat is still recognised
  // and does not bring the event back to pending.
  EXPECT_EQ(insert_outbox_event_with_id(db, record, false, at(9, 5)), false);
  EXPECT_EQ(column<std::string>(record.event_id, "state"), "blocked");
}

TEST_F(OutboxRecordingTest, PreparedEventUnderAUsedSequenceNumberFailsOnTheUniqueKey) {
  // Draws sequence number 1, the number that the prepared record below also carries.
  ASSERT_TRUE(insert_outbox_event(db, invoice(), at(10, 0)));
  const auto record = prepared("0195f1a2-0000-7000-8000-000000000003", 1, R"({"a":1})");
  // A prepared event brings its own number and is not given the next free one, so the clash is
  // reported and the first event stays the only row.
  EXPECT_EQ(insert_outbox_event_with_id(db, record, false, at(10, 0)).error(),
            CoreError::database("database error: UNIQUE constraint failed: sync_outbox.sequence_no"));
  EXPECT_EQ(row_count(), 1);
}

TEST_F(OutboxRecordingTest, RelayedEventKeepsTheTerminalsIdAndNumberBesideTheHubsOrder) {
  // These two take numbers 1 and 2, so the relayed event is expected at 3 in the local order.
  ASSERT_TRUE(insert_outbox_event(db, invoice("inv-1"), at(10, 0)));
  ASSERT_TRUE(insert_outbox_event(db, invoice("inv-2"), at(10, 0)));
  const std::string text = R"({"total":"3.00"})";
  const RelayedOutboxEvent relayed{.event_id = "0195f1a2-aaaa-7000-8000-00000000000a",
                                   .aggregate_type = "Sales Invoice",
                                   .aggregate_local_id = "t2-inv-9",
                                   .operation = "submit",
                                   .payload_json = text,
                                   .payload_hash = sha256_hex(text),
                                   .depends_on_event_id = std::nullopt,
                                   .label = "Invoice t2-inv-9",
                                   .origin_device_id = "terminal-2",
                                   .origin_sequence_no = 41};
  ASSERT_TRUE(insert_relayed_outbox_event(db, relayed, at(10, 1)));
  const auto row = db.query_row<std::int64_t, std::string, std::int64_t, std::string, std::string>(
      "SELECT sequence_no, origin_device_id, origin_sequence_no, state, payload_json FROM sync_outbox "
      "WHERE event_id = ?1",
      relayed.event_id);
  // The terminal's 41 goes into origin_sequence_no and has no effect on sequence_no. The event
  // starts as pending, with its payload text unchanged.
  EXPECT_EQ(*row, std::make_tuple(std::int64_t{3}, std::string("terminal-2"), std::int64_t{41}, std::string("pending"),
                                  text));

  // Relaying the same event twice is an error even with the same payload, whereas
  // insert_outbox_event_with_id answers false for a repeat. A caller has to look for an existing
  // id beforehand or handle this error.
  EXPECT_EQ(insert_relayed_outbox_event(db, relayed, at(10, 2)).error(),
            CoreError::database("database error: UNIQUE constraint failed: sync_outbox.event_id"));
  EXPECT_EQ(row_count(), 3);
}

}  // namespace
}  // namespace pos
