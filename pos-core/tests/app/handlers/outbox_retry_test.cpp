/*
 * Tests dismissing and retrying queued sync events by running a PosApp over a seeded SQLite
 * database and comparing the rows left behind. The fixture writes outbox rows through its own
 * connection and then calls the app, which reaches the scripted kind for the product's decisions
 * and the scripted seam for PIN checks and wakeups. Both doubles record what reaches them, so a
 * test can check the calls as well as the tables. Seeding comes before the call under test. Tests
 * of refusals first take the tables as text and expect the same text afterwards.
 */
#include "pos-core/src/app/handlers/outbox_retry.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/tests/app/served_till.hpp"

namespace pos::testing {
namespace {

// The time expected on rows the app writes. Seeded rows carry 08:00 in updated_at, an hour
// earlier, so a row touched by mistake shows in the comparison.
constexpr std::string_view kNow = "2026-03-07T09:00:00.000Z";

// A product kind that answers for itself: it sends on the dependants it is
// told to, may queue an event first and may refuse after that.
class ScriptedKind final : public OutboxPushHandler {
 public:
  std::string_view document_type() const override { return "Tovira Order"; }
  std::span<const std::string_view> operations() const override { return kOperations; }

  Result<void> set_sync_state(Connection&, std::string_view local_id, SyncState state,
                              std::optional<std::string_view> error, Instant) const override {
    // Kept as one string per call, such as "t-ord-1|queued|-", where "-" stands for no error, so a
    // test compares the whole call history at once.
    sync_states.push_back(std::string(local_id) + "|" + std::string(sync_state_text(state)) + "|" +
                          std::string(error.value_or("-")));
    return {};
  }

  Result<std::set<std::string>> on_dismiss(WriteContext& context, const DismissedChange& change) const override {
    // Recorded before anything can fail, so a test can read what the kind was told even when it
    // goes on to refuse.
    seen = change;
    if (queue_one) {
      TRY(queue_sync_event(context, NewOutboxEvent{.label = "Order",
                                                   .depends_on_event_id = std::nullopt,
                                                   .aggregate_type = "Tovira Order",
                                                   .operation = "void",
                                                   .aggregate_local_id = "ord-9",
                                                   .payload = JsonValue::object()}));
    }
    // The refusal has to follow the queueing: it leaves an event already written in the caller's
    // context, which the dismissal must then undo.
    if (refusal) return std::unexpected(*refusal);
    return send_on;
  }

  // Event ids to keep alive. Ids that are not among the dependants may be put in too, to see that
  // they are ignored.
  std::set<std::string> send_on;
  bool queue_one = false;
  std::optional<CoreError> refusal;
  // Mutable because the handler's methods are const, yet the test needs a record of their calls.
  mutable std::optional<DismissedChange> seen;
  mutable std::vector<std::string> sync_states;

 private:
  static constexpr std::string_view kOperations[] = {"submit", "void"};
};

// The approver check and the sync loop: PIN "1234" proves any approver.
class ScriptedSeam final : public SyncEventSeam {
 public:
  Result<std::string> verify_approver_pin(PosApp&, std::string_view approver, std::string_view pin,
                                          std::span<const std::string>) override {
    // Counted before the comparison, so a wrong PIN counts as a check as well. A count of 0
    // therefore proves that the app refused before asking for approval.
    ++pin_checks;
    if (pin != "1234") return std::unexpected(CoreError::auth("Wrong PIN"));
    return "user:" + std::string(approver);
  }
  void sync_wakeup() override { ++wakeups; }

  int pin_checks = 0;
  int wakeups = 0;
};

// Holds the doubles, a connection for seeding and reading, and the app under test. The app and the
// fixture share the kind through a shared_ptr, so a test can change its script or read its records
// at any point.
class OutboxRetry : public ::testing::Test, public ServedTill {
 protected:
  // The unlocked result has three forms: a user name for an unlocked till, an empty optional when
  // the PIN lock is off, and an error when the till is locked. Tests start from the first, and the
  // name becomes the actor in the audit row of a dismissal.
  OutboxRetry() { session->unlocked = std::optional<std::string>("cashier@example"); }

  // Built at the first call and then kept, so a test can still alter the fixture, for instance
  // drop the session, before the app takes its config. Later calls return the same app.
  std::shared_ptr<PosApp> app() {
    if (!app_) {
      // The this-> is required: the local variable hides the inherited function of the same name,
      // even inside its own initializer.
      CoreConfig config = this->config();
      config.extensions.document_kinds = {kind};
      app_ = built(std::move(config));
    }
    return app_;
  }

  // Dismisses with the PIN the seam accepts and valid defaults, so a test spells out just the
  // argument it is about. A test of a wrong PIN has to call the app directly.
  Result<DismissResult> dismiss(std::string_view id, std::string_view reason = "Entered twice",
                                std::vector<std::string> roles = {"Restaurant Manager"}) {
    return app()->dismiss_sync_event(id, "maria", "1234", reason, roles, seam);
  }

  void seed(const Seed& s) { seed_event(db, s); }

  // Every outbox row in outbox order, what the dismissal and retry may change.
  std::string outbox() {
    // quote() turns NULL into the text NULL. Without it, one NULL column would make the whole
    // concatenation NULL and group_concat would skip that row. COALESCE covers an empty table, for
    // which group_concat gives NULL.
    return std::get<0>(*db.query_row<std::string>(
        "SELECT COALESCE(group_concat(event_id || '|' || state || '|' || quote(next_attempt_at) || '|' || "
        "quote(last_error_code) || '|' || quote(last_error_text) || '|' || updated_at || '|' || quote(done_at), "
        "'\n'), '') FROM (SELECT * FROM sync_outbox ORDER BY sequence_no)"));
  }
  // One event in the same column order as outbox(), but without its id, so that several events can
  // be compared with one expected text. The id must have been seeded.
  std::string row(std::string_view id) {
    return std::get<0>(*db.query_row<std::string>(
        "SELECT state || '|' || quote(next_attempt_at) || '|' || quote(last_error_code) || '|' || "
        "quote(last_error_text) || '|' || updated_at || '|' || quote(done_at) FROM sync_outbox WHERE event_id = ?1",
        id));
  }
  // Everything else either operation writes.
  std::string others() {
    // Gives the audit count, the branch events and the branch invoices, separated by spaces, with
    // rows joined by commas. With one audit row and one retried copy the text is "1 at_hub|NULL
    // at_hub|NULL".
    return std::get<0>(*db.query_row<std::string>(
        "SELECT (SELECT COUNT(*) FROM audit_event) || ' ' || COALESCE((SELECT group_concat(status || '|' || "
        "quote(error_message)) FROM branch_event), '') || ' ' || COALESCE((SELECT group_concat(sync_state || '|' "
        "|| quote(sync_error)) FROM branch_invoice), '')"));
  }
  std::vector<std::string> audits() {
    std::vector<std::string> rows;
    // Ordered by id, so the list follows the order of insertion. The actor is quoted to tell a
    // missing one, NULL, from a name, 'cashier@example'.
    auto statement = db.prepare(
        "SELECT event_type || '|' || entity_type || '|' || entity_id || '|' || quote(actor) || '|' || created_at || "
        "'|' || detail_json FROM audit_event ORDER BY id");
    while (statement.step()) rows.push_back(statement.row().get<std::string>(0));
    return rows;
  }

  // A terminal's invoice as the branch master holds it.
  void hold_for_terminal(std::string_view event_id, std::string_view local_id) {
    // Both copies start as refused with "bad table", so either operation has a visible state and
    // error to replace, and an untouched copy is easy to recognise.
    db.execute(
        "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, status, "
        "error_message, received_at, updated_at) VALUES (?1, 'term-1', 'Tovira Order', ?2, 1, 'h', 'refused', "
        "'bad table', '2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')",
        event_id, local_id);
    db.execute(
        "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
        "posting_date, posting_time, sync_state, sync_error, payload_json, created_at, updated_at) VALUES (?1, "
        "'term-1', 'T2-1', 'JOD', '1', '1', '2026-03-07', '08:00:00', 'refused', 'bad table', '{}', "
        "'2026-03-07T08:00:00.000Z', '2026-03-07T08:00:00.000Z')",
        local_id);
  }

  std::shared_ptr<ScriptedKind> kind = std::make_shared<ScriptedKind>();
  ScriptedSeam seam;
  // Opened on the directory the base class provides, which exists by then because bases are
  // constructed before members. Tests seed through it before the app is built and read through it
  // afterwards.
  Connection db = open_core_database(dir);

 private:
  std::shared_ptr<PosApp> app_;
};

// A leased event is held by another till's push, its lease still running.
Seed order(std::string id, std::string state, std::string local_id = "ord-1") {
  // The error text is set for every state, even pending. A test can then tell whether an operation
  // keeps the text, replaces it or leaves the row alone.
  Seed seed{.event_id = std::move(id),
            .state = std::move(state),
            .aggregate_type = "Tovira Order",
            .local_id = std::move(local_id),
            .last_error_text = "Table 4 is closed"};
  // The lease runs until 09:02, two minutes past kNow, so the app finds it still in force.
  if (seed.state == "leased") {
    seed.lease_owner = "till-2:run";
    seed.lease_until = "2026-03-07T09:02:00.000Z";
  }
  return seed;
}

TEST_F(OutboxRetry, DismissalTakesTheLaterAndChainedChangesButNotTheLeasedOne) {
  seed(order("blocked", "blocked"));
  // "later" follows on the same order, ord-1. "chained" belongs to ord-2 and is reached through
  // depends_on alone. "leased" is also a later change of ord-1, and its lease is the reason it
  // stays.
  seed(order("later", "pending"));
  Seed chained = order("chained", "retry", "ord-2");
  chained.depends_on = "blocked";
  seed(chained);
  seed(order("leased", "leased"));
  const std::string leased = row("leased");

  // The blanks around the reason must be gone in the stored error text and in the audit detail.
  const auto result = dismiss("blocked", "  Entered twice ");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(write_json(dismiss_result_json(*result)),
            R"({"dismissed":["blocked","later","chained"],"sent":[],"queued":0})");
  EXPECT_EQ(row("blocked"),
            "done|NULL|'dismissed'|'Dismissed: Entered twice'|" + std::string(kNow) + "|'" + std::string(kNow) + "'");
  // Changes taken along get a different text from the one dismissed by name, so the outbox shows
  // which of them the user chose.
  for (const char* id : {"later", "chained"}) {
    EXPECT_EQ(row(id), "done|NULL|'dismissed'|'Dismissed with an earlier change: Entered twice'|" + std::string(kNow) +
                           "|'" + std::string(kNow) + "'");
  }
  EXPECT_EQ(row("leased"), leased);
  EXPECT_EQ(audits(),
            std::vector<std::string>{
                "sync_event_dismissed|Tovira Order|ord-1|'cashier@example'|2026-03-07T09:00:00.000Z|"
                R"({"event_id":"blocked","operation":"submit","error":"Table 4 is closed","reason":"Entered twice",)"
                R"("approved_by":"user:maria","origin_device_id":null,)"
                R"("dismissed":["blocked","later","chained"],"sent":[],"queued":0})"});
  EXPECT_EQ(seam.wakeups, 1);
  EXPECT_EQ(app()->current_sync_status().blocked, 0u);
  // The one event left is the leased one, which the status counts as pending.
  EXPECT_EQ(app()->current_sync_status().pending, 1u);
}

TEST_F(OutboxRetry, DependantsAreLaterEventsOfTheSameDocumentOrChainedOnes) {
  // Each seeded in this order, after the refused "blocked" of ord-1.
  struct Case {
    Seed event;
    bool dependant;
  };
  // Takes the seed by value and returns the changed copy, so that a variation fits inside a row of
  // the table.
  const auto with = [](Seed s, auto change) {
    change(s);
    return s;
  };
  // Three things must match for the same document: origin device, aggregate type and local id. The
  // first three rows each break one of them. A chain is followed through other dependants, as
  // "on-dependant" shows, and a done event is left out even when it names the dismissed one.
  const Case cases[] = {
      {with(order("other-device", "pending"), [](Seed& s) { s.origin_device_id = "term-2"; }), false},
      {order("other-order", "pending", "ord-2"), false},
      {with(order("other-kind", "pending"), [](Seed& s) { s.aggregate_type = "Sales Invoice"; }), false},
      {with(order("done-chained", "done", "ord-3"), [](Seed& s) { s.depends_on = "blocked"; }), false},
      {order("same-blocked", "blocked"), true},
      {with(order("on-dependant", "pending", "ord-4"), [](Seed& s) { s.depends_on = "same-blocked"; }), true},
      {with(order("on-other", "pending", "ord-5"), [](Seed& s) { s.depends_on = "other-order"; }), false},
  };
  seed(order("earlier", "pending"));
  seed(order("earlier-naming", "pending"));
  seed(order("blocked", "blocked"));
  for (const auto& c : cases) seed(c.event);
  // Linked afterwards because the event it names is seeded later. It shows that a chained event is
  // taken even from before the refused one, while "earlier", of the same order but with no link,
  // stays.
  db.execute("UPDATE sync_outbox SET depends_on_event_id = 'blocked' WHERE event_id = 'earlier-naming'");

  const auto result = dismiss("blocked");
  ASSERT_TRUE(result) << result.error().message;
  // The dismissed event comes first, and its dependants follow in outbox order rather than in the
  // order they were found.
  EXPECT_EQ(result->dismissed, (std::vector<std::string>{"blocked", "earlier-naming", "same-blocked", "on-dependant"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event.event_id);
    const auto state =
        std::get<0>(*db.query_row<std::string>("SELECT state FROM sync_outbox WHERE event_id = ?1", c.event.event_id));
    EXPECT_EQ(state, c.dependant ? "done" : c.event.state);
  }
  EXPECT_EQ(row("earlier"), "pending|NULL|NULL|'Table 4 is closed'|2026-03-07T08:00:00.000Z|NULL");

  ASSERT_TRUE(kind->seen);
  std::vector<std::string> told;
  for (const auto& d : kind->seen->dependants) {
    told.push_back(d.event_id + "|" + std::string(outbox_state_text(d.state)) + "|" +
                   d.depends_on_event_id.value_or("-") + "|" + d.last_error_text.value_or("-"));
  }
  // All three rows hold the same error text in the table, but the kind is given it just for the
  // blocked one. The pending ones arrive without an error.
  EXPECT_EQ(told,
            (std::vector<std::string>{"earlier-naming|pending|blocked|-", "same-blocked|blocked|-|Table 4 is closed",
                                      "on-dependant|pending|same-blocked|-"}));
  EXPECT_EQ(kind->seen->reason, "Entered twice");
  EXPECT_EQ(kind->seen->approved_by, "user:maria");
  EXPECT_EQ(kind->seen->last_error_text, "Table 4 is closed");
}

TEST_F(OutboxRetry, TheKindSendsOnWhatItNamesAndCountsWhatItQueued) {
  seed(order("blocked", "blocked"));
  seed(order("later", "blocked"));
  seed(order("last", "pending"));
  // "later" is blocked itself, so sending it on must also make it due. "last" is not named and
  // goes with the dismissal. The id that matches no dependant must appear in neither list.
  kind->send_on = {"later", "not-a-dependant"};
  kind->queue_one = true;

  const auto result = dismiss("blocked");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(write_json(dismiss_result_json(*result)),
            R"({"dismissed":["blocked","last"],"sent":["later"],"queued":1})");
  // Being sent on works like a retry: due at once, with the error code cleared and the last error
  // text kept.
  EXPECT_EQ(row("later"), "retry|'" + std::string(kNow) + "'|NULL|'Table 4 is closed'|" + std::string(kNow) + "|NULL");
  // The queued event belongs to ord-9, which no seeded event uses, so this count cannot pick up a
  // seeded row.
  EXPECT_EQ(std::get<0>(*db.query_row<std::int64_t>(
                "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'ord-9' AND state = 'pending'")),
            1);
}

TEST_F(OutboxRetry, DismissingATerminalsChangeBlocksItsBranchCopies) {
  Seed event = order("from-terminal", "blocked", "t-ord-1");
  event.origin_device_id = "term-1";
  seed(event);
  hold_for_terminal("from-terminal", "t-ord-1");
  // A second copy from the same terminal, with another event and local id, shows that the update
  // does not spread to everything term-1 sent.
  hold_for_terminal("elsewhere", "t-ord-2");

  ASSERT_TRUE(dismiss("from-terminal", "Wrong table"));
  EXPECT_EQ(others(),
            "1 blocked|'Dismissed on the branch master: Wrong table',refused|'bad table' "
            "blocked|'Dismissed on the branch master: Wrong table',refused|'bad table'");
  EXPECT_NE(audits().at(0).find(R"("origin_device_id":"term-1")"), std::string::npos);
}

TEST_F(OutboxRetry, RefusedDismissalsChangeNothing) {
  seed(order("blocked", "blocked"));
  seed(order("later", "pending"));
  seed({.event_id = "invoice", .state = "blocked"});
  // These use ord-2, so they are no dependants of "blocked", and each id equals its state, which
  // lets the loop below build its cases from the same names.
  for (const char* state : {"pending", "retry", "leased", "done"}) seed(order(state, state, "ord-2"));

  struct Case {
    std::string name;
    std::string id;
    std::string reason;
    std::vector<std::string> roles;
    CoreError error;
    // Pins the order of the checks. Bad input, unknown ids and wrong states are refused before the
    // approver is asked, so they expect 0. A type that cannot be dismissed is refused after the
    // PIN check and expects 1.
    int pin_checks;
  };
  const std::string only_blocked = "Only a refused (blocked) change can be dismissed";
  // One character over the limit of 140. The parentheses matter, since braces would choose the
  // constructor that takes a list of characters.
  const std::string long_reason(141, 'r');
  std::vector<Case> cases = {
      {"bad id", "in voice", "x", {"Manager"}, CoreError::validation("Invalid event id"), 0},
      {"no reason", "blocked", " \t", {"Manager"}, CoreError::validation("Reason is required"), 0},
      {"long reason",
       "blocked",
       long_reason,
       {"Manager"},
       CoreError::validation("Reason is limited to 140 characters"),
       0},
      {"no roles", "blocked", "x", {" ", ""}, CoreError::validation("Name the roles that may approve a dismissal"), 0},
      {"unknown", "nothing", "x", {"Manager"}, CoreError::not_found("Sync event not found"), 0},
      {"core kind",
       "invoice",
       "x",
       {"Manager"},
       CoreError::validation("A refused Sales Invoice cannot be dismissed; fix it in tovira erp and retry it"),
       1},
  };
  for (const char* state : {"pending", "retry", "leased", "done"}) {
    cases.push_back({state, state, "x", {"Manager"}, CoreError::validation(only_blocked), 0});
  }
  // Taken after all the seeding and compared after every case, so a write left by one refusal
  // cannot hide behind the next.
  const std::string before = outbox() + others();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seam.pin_checks = 0;
    const auto result = dismiss(c.id, c.reason, c.roles);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(seam.pin_checks, c.pin_checks);
    EXPECT_EQ(outbox() + others(), before);
  }
  EXPECT_EQ(seam.wakeups, 0);
}

TEST_F(OutboxRetry, ARefusingKindUndoesWhatItQueued) {
  seed(order("blocked", "blocked"));
  seed(order("later", "pending"));
  kind->queue_one = true;
  kind->refusal = CoreError::validation("An order sent to the kitchen stays");
  // The event queued for ord-9 would add a line to this text, so equality afterwards shows that it
  // was rolled back together with the dismissal.
  const std::string before = outbox() + others();

  const auto result = dismiss("blocked");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), *kind->refusal);
  EXPECT_EQ(outbox() + others(), before);
}

TEST_F(OutboxRetry, TheSessionAndTheApproverCanStopADismissal) {
  seed(order("blocked", "blocked"));
  const std::string before = outbox() + others();

  session->unlocked = std::unexpected(CoreError::locked("The till is locked. Enter your PIN to continue."));
  EXPECT_EQ(dismiss("blocked").error().kind, CoreErrorKind::locked);
  session->unlocked = std::optional<std::string>("cashier@example");
  // Called directly because dismiss() always passes the accepted PIN. The app is already built
  // here, so this also shows that it reads the session anew at each call.
  const auto wrong = app()->dismiss_sync_event("blocked", "maria", "9999", "x", std::vector<std::string>{"M"}, seam);
  EXPECT_EQ(wrong.error(), CoreError::auth("Wrong PIN"));
  EXPECT_EQ(outbox() + others(), before);
}

TEST_F(OutboxRetry, WithoutASessionNothingIsDismissed) {
  seed(order("blocked", "blocked"));
  const std::string before = outbox() + others();
  // Must come before the first dismiss(), which builds the app from the fixture as it stands.
  session = nullptr;
  EXPECT_EQ(dismiss("blocked").error(), CoreError::not_configured("the session is not running"));
  EXPECT_EQ(seam.pin_checks, 0);
  EXPECT_EQ(outbox() + others(), before);
}

TEST_F(OutboxRetry, WithThePinLockOffTheDismissalHasNoActor) {
  seed(order("blocked", "blocked"));
  session->unlocked = std::optional<std::string>();
  ASSERT_TRUE(dismiss("blocked"));
  // Matches the unquoted NULL in the actor column. The null in the detail is lower case and has no
  // bars around it, so it cannot match.
  EXPECT_NE(audits().at(0).find("|NULL|"), std::string::npos);
}

TEST_F(OutboxRetry, RetryMakesTheChangeDueAndPutsItsDocumentBackInTheQueue) {
  Seed event = order("from-terminal", "blocked", "t-ord-1");
  event.origin_device_id = "term-1";
  seed(event);
  hold_for_terminal("from-terminal", "t-ord-1");

  // The blanks around the id are trimmed, as the audit detail further down shows.
  const auto status = app()->retry_sync_event(" from-terminal ", seam);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->pending, 1u);
  EXPECT_EQ(status->blocked, 0u);
  EXPECT_EQ(row("from-terminal"),
            "retry|'" + std::string(kNow) + "'|NULL|'Table 4 is closed'|" + std::string(kNow) + "|NULL");
  // Both branch copies return to at_hub with their errors cleared, and the leading 1 is the audit
  // row of the retry.
  EXPECT_EQ(others(), "1 at_hub|NULL at_hub|NULL");
  EXPECT_EQ(kind->sync_states, std::vector<std::string>{"t-ord-1|queued|-"});
  // Unlike a dismissal, a retry records no actor, although the session names a cashier.
  EXPECT_EQ(audits(), std::vector<std::string>{"sync_retry_requested|Tovira Order|t-ord-1|NULL|" + std::string(kNow) +
                                               R"(|{"event_id":"from-terminal"})"});
  EXPECT_EQ(seam.wakeups, 1);
}

TEST_F(OutboxRetry, RetryLeavesALeasedOrDoneChangeAndItsDocumentAlone) {
  for (const char* state : {"leased", "done"}) {
    SCOPED_TRACE(state);
    // Each state gets its own document, so rows left from the first round do not affect the
    // second.
    Seed event = order(state, state, std::string("t-") + state);
    event.origin_device_id = "term-1";
    seed(event);
    hold_for_terminal(state, std::string("t-") + state);
    const std::string before = outbox() + others();

    // The call succeeds although it does nothing. The snapshot includes the audit count, so not
    // even a request for a retry may be recorded.
    ASSERT_TRUE(app()->retry_sync_event(state, seam));
    EXPECT_EQ(outbox() + others(), before);
    EXPECT_TRUE(kind->sync_states.empty());
  }
}

TEST_F(OutboxRetry, RetryRefusesABadOrUnknownId) {
  // A malformed id and a well-formed but unknown one give different errors, and neither may leave
  // an audit row or wake the sync loop.
  EXPECT_EQ(app()->retry_sync_event("a/b", seam).error(), CoreError::validation("Invalid event id"));
  EXPECT_EQ(app()->retry_sync_event("nothing", seam).error(), CoreError::not_found("Sync event not found"));
  EXPECT_EQ(audits(), std::vector<std::string>{});
  EXPECT_EQ(seam.wakeups, 0);
}

}  // namespace
}  // namespace pos::testing
