/*
 * Takes the events that tills push to the branch master, records each accepted one for later
 * delivery and answers event by event. Work comes in two stages: `prepare_terminal_events` does
 * the checks that need no database, then `ingest_terminal_events` puts a group of requests through
 * one immediate transaction. A refusal belongs to one event and travels as an answer, while a
 * database or handler failure travels as the request's error. The prepared events point into the
 * parsed JSON and the registry, so both have to outlive the second stage.
 */
#include "pos-core/src/hub/services/ingest.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/json/canonical.hpp"
#include "pos-core/src/repo/branch/branch_event.hpp"
#include "pos-core/src/repo/branch/hub_relay_log.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "pos-core/src/repo/sync/outbox_delivery.hpp"

namespace pos {

namespace {

constexpr std::string_view kCreditFacility = "Customer Credit Facility";
constexpr std::string_view kCreditPrefix = "credit-facility:";
constexpr std::size_t kCreditIdLimit = 140;

using Rejection = EventRefusal;

// An answer, or the refusal of the event; the batch's failure is the Result's.
using EventOutcome = std::variant<IngestedEvent, Rejection>;

// A missing member, a member of another type and an event that is no object all read as the empty
// string, so the caller's checks need to handle just that one case.
std::string string_member(const JsonValue& event, std::string_view key) {
  const JsonValue* value = event.is_object() ? event.find(key) : nullptr;
  return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

// Unlike the other members, a bad sequence number refuses nothing: missing, non-integer and beyond
// 64 bits all become 0, and the event goes on with that.
std::int64_t sequence_member(const JsonValue& event) {
  const JsonValue* value = event.is_object() ? event.find("sequence_no") : nullptr;
  if (value == nullptr || !value->is_integer()) return 0;
  return value->as_int64().value_or(0);
}

// The C0 controls, then DELETE together with the C1 controls. It takes a decoded code point, since
// a UTF-8 continuation byte such as 0x85 would match by mistake.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Credit facility ids have a looser rule than `check_identifier`. The limit counts code points of
// the whole id, so the 16 characters of the prefix leave 124 for the rest, which may be neither
// blank nor hold a control character.
bool credit_local_id_ok(std::string_view local_id) {
  if (!local_id.starts_with(kCreditPrefix) || code_point_count(local_id) > kCreditIdLimit) return false;
  const std::string_view rest = local_id.substr(kCreditPrefix.size());
  if (is_blank(rest)) return false;
  // The loop has no step of its own: the decoder moves `i` past each code point it reads.
  for (std::size_t i = 0; i < rest.size();) {
    if (is_control(next_code_point_or_replacement(rest, i))) return false;
  }
  return true;
}

// Accepts the flag as a boolean, a number or text. 1 and "1" count as a return, while 0, "true",
// null and a missing flag do not.
bool is_return_flag(const JsonValue& payload) {
  const JsonValue* flag = payload.find("is_return");
  if (flag == nullptr) return false;
  if (flag->is_bool()) return flag->as_bool();
  if (flag->is_number()) return flag->as_double().value_or(0) != 0;
  return flag->is_string() && flag->as_string() == "1";
}

// The members that accepted and refused answers share. Those the hub has no value for are set to
// null rather than left out, so both kinds of answer carry the same keys.
JsonValue base_answer(std::string_view event_id, std::string_view status) {
  JsonValue answer = JsonValue::object();
  answer.set("docstatus", JsonValue(std::int64_t{0}));
  answer.set("event_id", JsonValue(event_id));
  answer.set("fawtara_status", JsonValue());
  answer.set("modified", JsonValue());
  answer.set("status", JsonValue(status));
  answer.set("totals", JsonValue());
  return answer;
}

JsonValue accepted_answer(std::string_view event_id, std::string_view status, std::string_view doctype,
                          const std::optional<std::string>& erp_name) {
  JsonValue answer = base_answer(event_id, status);
  // True as long as no ERP name is known: a newly recorded event answers true with a null name,
  // and a repeat whose row has a name answers false with that name.
  answer.set("at_hub", JsonValue(!erp_name.has_value()));
  answer.set("doctype", JsonValue(doctype));
  answer.set("error", JsonValue());
  answer.set("name", erp_name ? JsonValue(*erp_name) : JsonValue());
  return answer;
}

JsonValue rejected_answer(std::string_view event_id, const Rejection& rejection) {
  JsonValue error = JsonValue::object();
  error.set("code", JsonValue(rejection.code));
  error.set("message", JsonValue(rejection.message));
  // Refusals rest on the event or its sender, so the till is told not to retry. Failures that may
  // pass do not come through here; they leave as the request's error.
  error.set("retryable", JsonValue(false));
  JsonValue answer = base_answer(event_id, "error");
  answer.set("at_hub", JsonValue(false));
  answer.set("doctype", JsonValue());
  answer.set("error", std::move(error));
  answer.set("name", JsonValue());
  return answer;
}

Rejection validation(std::string message) { return {"validation", std::move(message)}; }

// Runs the relay hooks the invoice names, each under a savepoint; a hook's
// failure is undone, logged and audited, and the invoice stays accepted.
Result<void> relay_invoice(Connection& connection, const Registry& registry, const HubEventContext& context,
                           Instant now) {
  const JsonValue* extensions = context.payload.find("extensions");
  if (extensions == nullptr || !extensions->is_object()) return {};
  const RelayedInvoice invoice{
      .local_id = context.local_id, .device_id = context.device_id, .is_return = is_return_flag(context.payload)};
  for (const auto& hook : registry.invoice_relays) {
    // Each hook finds its own part of the invoice under its name in `extensions`. A missing or
    // null part means the hook is not run at all.
    const JsonValue* value = extensions->find(hook->name());
    if (value == nullptr || value->is_null()) continue;
    // Kept outside the block so that the savepoint has already ended when the audit row is
    // written. Written inside, the row would be undone together with the hook's work.
    std::optional<CoreError> failure;
    {
      Savepoint savepoint(connection);
      auto applied = hook->apply_relayed_invoice(connection, invoice, *value);
      if (applied) {
        savepoint.release();
      } else {
        failure = std::move(applied).error();
      }
    }
    if (!failure) continue;
    log_warn(fmt::format("invoice relay hook failed: {}", failure->text()),
             {{"app", hook->name()}, {"invoice", context.local_id}});
    JsonValue detail = JsonValue::object();
    detail.set("app", JsonValue(hook->name()));
    detail.set("device_id", JsonValue(context.device_id));
    detail.set("error", JsonValue(failure->text()));
    // A hook's failure is tolerated, but failing to audit it is not: that error goes up and fails
    // the event.
    TRY(insert_audit_event(connection, "invoice_relay_failed", "Sales Invoice", context.local_id, detail, std::nullopt,
                           now));
  }
  return {};
}

// The checks that need no database.
PreparedEvent prepare_one(const JsonValue& event, const Registry& registry) {
  PreparedEvent prepared;
  // Read before any check, because the refused answer names the event by it, even when the id
  // itself is what is wrong.
  prepared.sent_event_id = string_member(event, "event_id");
  // Moves `prepared` out with the refusal set, so the fields after the failed check keep their
  // defaults. `ingest_one` looks at `refusal` before it touches any of them.
  const auto refuse = [&](std::string message) {
    prepared.refusal = validation(std::move(message));
    return std::move(prepared);
  };
  const std::string& event_id = prepared.sent_event_id;
  if (event_id.empty() || !check_identifier(event_id, "event id")) return refuse("Invalid event id");
  prepared.aggregate_type = string_member(event, "aggregate_type");
  prepared.handler = registry.find_push_handler(prepared.aggregate_type);
  if (prepared.handler == nullptr) return refuse("Unsupported document type");
  prepared.operation = string_member(event, "operation");
  if (std::ranges::find(prepared.handler->operations(), prepared.operation) == prepared.handler->operations().end()) {
    return refuse("Unsupported operation");
  }
  // Borrowed from the caller's JSON, not copied; the handler reads it again during ingest.
  prepared.payload = event.is_object() ? event.find("payload") : nullptr;
  if (prepared.payload == nullptr || !prepared.payload->is_object()) return refuse("Event has no payload");
  prepared.local_id = string_member(event, "local_id");
  const bool local_id_ok = prepared.aggregate_type == kCreditFacility
                               ? credit_local_id_ok(prepared.local_id)
                               : check_identifier(prepared.local_id, "local id").has_value();
  // The rows are keyed by the event's local id while the document carries its own, so the two must
  // be equal. An event for "A" whose payload says "B" is refused.
  const JsonValue* own_id = prepared.payload->find("local_id");
  if (!local_id_ok || own_id == nullptr || !own_id->is_string() || own_id->as_string() != prepared.local_id) {
    return refuse("Event local id does not match its payload");
  }
  // The hash is checked against this canonical text, not the bytes received. The same text goes to
  // the outbox and to the handler's store, so the recorded hash matches what is kept.
  prepared.payload_json = canonical_json(*prepared.payload);
  prepared.payload_hash = string_member(event, "payload_hash");
  if (sha256_hex(prepared.payload_json) != prepared.payload_hash) {
    return refuse("Payload hash does not match the payload");
  }
  prepared.sequence_no = sequence_member(event);
  return prepared;
}

// The event under its own savepoint of the group's transaction, unless it is
// the group's only event: a group that records nothing is rolled back whole.
Result<EventOutcome> ingest_one(Connection& connection, const PreparedEvent& event, const IngestCaller& caller,
                                const Registry& registry, const AppProfile* profile, Instant now, bool alone,
                                std::vector<std::string>& item_codes) {
  if (event.refusal) return *event.refusal;
  const std::string& event_id = event.sent_event_id;
  const std::string& aggregate_type = event.aggregate_type;
  const std::string& operation = event.operation;
  const std::string& local_id = event.local_id;
  const std::string& payload_json = event.payload_json;
  const std::string& payload_hash = event.payload_hash;
  const std::int64_t sequence_no = event.sequence_no;
  const OutboxPushHandler* handler = event.handler;

  return sqlite_guarded([&]() -> Result<EventOutcome> {
    // Every refusal and failure below leaves by the savepoint's rollback, or
    // by the group's when the event is alone.
    std::optional<Savepoint> savepoint;
    if (!alone) savepoint.emplace(connection);
    // Looked up before the permission check and the handler, so a till repeating an event after a
    // lost answer is answered from the row, even if its profile no longer allows the operation.
    // Nothing is written again.
    TRY_ASSIGN(const std::optional<BranchEventRow> known, get_branch_event(connection, event_id));
    if (known) {
      // Compared before the device, so another till reusing the id with other content hears
      // "payload_conflict", and with the same content "permission".
      if (known->payload_hash != payload_hash) {
        return Rejection{"payload_conflict", "event reused with a different payload"};
      }
      if (known->device_id != caller.device_id) return Rejection{"permission", "event belongs to another till"};
      return IngestedEvent{.answer = accepted_answer(event_id, known->status == "synced" ? "duplicate" : "ok",
                                                     aggregate_type, known->erp_name),
                           .recorded_before = true};
    }
    // No branch event has this id at this point, so an outbox row that does have it belongs to a
    // different document, and relaying under the same id would mix the two.
    TRY_ASSIGN(const std::optional<OutboxEventSummary> own, outbox_event_by_id(connection, event_id));
    if (own) return Rejection{"payload_conflict", "event id already used by another document"};
    const std::string device_type = caller.confirmed_type.value_or("");
    // A null profile sets no limit. A device without a confirmed type is judged as the empty type.
    if (profile != nullptr && !profile->may_send(device_type, aggregate_type, operation)) {
      return Rejection{"permission", fmt::format("A {} device may not send {} {} to the branch master", device_type,
                                                 aggregate_type, operation)};
    }
    const HubEventContext context{.event_id = event_id,
                                  .operation = operation,
                                  .local_id = local_id,
                                  .payload = *event.payload,
                                  .device_id = caller.device_id,
                                  .device_name = caller.name,
                                  .device_short = caller.device_short,
                                  .confirmed_type = caller.confirmed_type};
    // Asked before anything is written, since the outbox row needs the dependency and label it
    // returns. A validation error refuses this event alone; any other kind ends the request.
    auto described = handler->describe_hub_event(connection, context);
    if (!described) {
      if (described.error().kind == CoreErrorKind::validation) return validation(described.error().message);
      return std::unexpected(std::move(described).error());
    }
    // This row is what a repeat is recognised by, and the outbox row below is what gets delivered.
    // They are written under the same savepoint or transaction, so neither can stay without the
    // other.
    TRY(insert_branch_event(connection,
                            NewBranchEvent{.event_id = event_id,
                                           .device_id = caller.device_id,
                                           .terminal_id = caller.terminal_id,
                                           .aggregate_type = aggregate_type,
                                           .local_id = local_id,
                                           .sequence_no = sequence_no,
                                           .payload_hash = payload_hash},
                            now));
    TRY(insert_relayed_outbox_event(connection,
                                    RelayedOutboxEvent{.event_id = event_id,
                                                       .aggregate_type = aggregate_type,
                                                       .aggregate_local_id = local_id,
                                                       .operation = operation,
                                                       .payload_json = payload_json,
                                                       .payload_hash = payload_hash,
                                                       .depends_on_event_id = described->depends_on_event_id,
                                                       .label = described->label,
                                                       .origin_device_id = caller.device_id,
                                                       .origin_sequence_no = sequence_no},
                                    now));
    std::vector<std::string> touched;
    if (auto stored = handler->store_at_hub(connection, context, payload_json, touched, now); !stored) {
      // A payload its kind cannot keep is that event's refusal, never the
      // whole till's outbox stalled behind it.
      if (stored.error().kind == CoreErrorKind::validation) return validation(stored.error().message);
      return std::unexpected(std::move(stored).error());
    }
    if (aggregate_type == "Sales Invoice") {
      TRY(relay_invoice(connection, registry, context, now));
    }
    if (!touched.empty()) {
      std::ranges::sort(touched);
      // `unique` drops just neighbouring repeats, hence the sort before it: B, A, B becomes A, B,
      // B and then A, B.
      touched.erase(std::ranges::unique(touched).begin(), touched.end());
      // Republished with the event, so a failure never leaves the stock behind
      // an event that is already recorded.
      TRY(stock_for_item(connection, touched, now));
    }
    // Comes after the last step that can fail; once released, the event's writes stand or fall
    // with the group's transaction.
    if (savepoint) savepoint->release();
    // Added on success alone, so the items of a refused event are not reported as touched.
    item_codes.insert(item_codes.end(), touched.begin(), touched.end());
    return IngestedEvent{.answer = accepted_answer(event_id, "ok", aggregate_type, std::nullopt),
                         .recorded_before = false};
  });
}

// A till's request inside the group's transaction; `recorded` is set when
// it recorded an event.
Result<IngestOutcome> ingest_request(Connection& connection, const IntakeRequest& request, const Registry& registry,
                                     bool alone, bool& recorded) {
  IngestOutcome outcome;
  // Answers keep the order of the events, one for each. An error ends the loop, and the request
  // then returns that error in place of its answers.
  for (const PreparedEvent& event : request.events) {
    TRY_ASSIGN(EventOutcome one, ingest_one(connection, event, *request.caller, registry, request.profile, request.now,
                                            alone, outcome.item_codes));
    if (auto* accepted = std::get_if<IngestedEvent>(&one)) {
      // Shared by the whole group and never set back to false. A repeat leaves it as it was, since
      // it wrote nothing.
      recorded = recorded || !accepted->recorded_before;
      outcome.answers.push_back(std::move(*accepted));
    } else {
      outcome.answers.push_back(
          {.answer = rejected_answer(event.sent_event_id, std::get<Rejection>(one)), .recorded_before = false});
    }
  }
  // Each event's codes are already unique, but two events of the request may have touched the same
  // item.
  std::ranges::sort(outcome.item_codes);
  outcome.item_codes.erase(std::ranges::unique(outcome.item_codes).begin(), outcome.item_codes.end());
  return outcome;
}

}  // namespace

std::vector<PreparedEvent> prepare_terminal_events(std::span<const JsonValue> events, const Registry& registry) {
  std::vector<PreparedEvent> prepared;
  prepared.reserve(events.size());
  for (const JsonValue& event : events) prepared.push_back(prepare_one(event, registry));
  return prepared;
}

std::vector<Result<IngestOutcome>> ingest_terminal_events(Connection& connection,
                                                          std::span<const IntakeRequest> requests,
                                                          const Registry& registry,
                                                          const BeforeEventCommit& before_commit) {
  std::vector<Result<IngestOutcome>> outcomes;
  outcomes.reserve(requests.size());
  auto committed = sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    bool recorded = false;
    // Counts events as sent, refused ones included. With a single event the transaction itself can
    // undo everything, so no savepoint is opened.
    const bool alone = requests.size() == 1 && requests.front().events.size() == 1;
    for (const IntakeRequest& request : requests) {
      // A failed request does not stop the group while the transaction is still open: its error
      // takes its place in `outcomes` and the next request is tried.
      outcomes.push_back(ingest_request(connection, request, registry, alone, recorded));
      // SQLite rolled the whole transaction back: the requests before are
      // undone too, and the ones after have nothing to go in.
      if (!outcomes.back() && !connection.in_transaction()) return std::unexpected(outcomes.back().error());
    }
    // With only repeats and refusals there is nothing to keep, so the transaction ends without a
    // commit and the callback is not run. The answers gathered so far still go back.
    if (!recorded) return {};
    // Runs inside the transaction, so it sees the group's writes, and what it writes on this
    // connection is committed with them.
    if (before_commit) before_commit(connection);
    transaction.commit();
    return {};
  });
  // If the transaction was lost or the commit failed, no answer given so far holds, so each
  // request gets the same error, including those that had succeeded and those not reached.
  if (!committed) outcomes.assign(requests.size(), std::unexpected(committed.error()));
  return outcomes;
}

}  // namespace pos
