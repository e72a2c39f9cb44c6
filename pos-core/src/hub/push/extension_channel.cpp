/*
 * Resolves a hub extension by name, then runs its commands, opens subscriptions to its events or
 * stores new ones, and on a paired till forwards a command to the branch master instead. Commands
 * and subscriptions both pass through resolve_hub_extension first, which keeps a screen to the
 * extension it is paired for. An event is stored in a database job, and the push watch that
 * subscriptions carry is raised once that job has ended. Functions serving a caller turn database
 * errors into hub replies, while publishing and the till's side return core errors.
 */
#include "pos-core/src/hub/push/extension_channel.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "pos-core/src/app/seams/hub_extension.hpp"
#include "pos-core/src/app/services/sign_in.hpp"
#include "pos-core/src/app/services/terminal_refusal.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/hub/client/hub_method.hpp"
#include "pos-core/src/repo/branch/branch_event.hpp"
#include "pos-core/src/repo/branch/hub_link.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/service/branch_master_call.hpp"

namespace pos {

namespace {

constexpr std::size_t kPruneEvery = 128;

// Stricter than valid_till_command: capitals are refused, so "order.add" passes and "Order.add"
// does not.
bool valid_hub_command(std::string_view command) {
  if (command.empty() || command.size() > 64) return false;
  return std::ranges::all_of(
      command, [](char c) { return (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '_' || c == '.'; });
}

// A name that passes here need not pass valid_hub_command, which takes no capitals and at most 64
// bytes.
bool valid_till_command(std::string_view command) {
  if (command.empty() || command.size() > 140) return false;
  return std::ranges::all_of(command, [](char c) { return is_ascii_alnum(c) || c == '_' || c == '.'; });
}

// The event id a till's command carries as {"event": {"event_id": "..."}}.
std::optional<std::string> expected_event_id(const JsonValue& arguments) {
  // A shape that does not fit gives none instead of an error: with {"event": {"event_id": 7}} the
  // id is not a string, so dispatch_hub_command expects no recorded event.
  if (!arguments.is_object()) return std::nullopt;
  const JsonValue* event = arguments.find("event");
  if (!event || !event->is_object()) return std::nullopt;
  const JsonValue* id = event->find("event_id");
  if (!id || !id->is_string()) return std::nullopt;
  return id->as_string();
}

// This device's role and, on a terminal, its revoked mark, read in one
// read transaction: SQLite's locks are taken once for both. A mark that
// does not read is left for the answer to read.
struct CallingTill {
  DeviceRole role = DeviceRole::standalone;
  RevokedBefore revoked = RevokedBefore::unread;
};

Result<CallingTill> read_calling_till(Connection& connection) {
  // If the transaction cannot begin, `reading` stays empty and both reads still run, just without
  // sharing one snapshot.
  std::optional<Transaction> reading;
  (void)sqlite_guarded([&] { reading.emplace(connection, TransactionKind::deferred); });
  CallingTill till;
  TRY_ASSIGN(till.role, load_device_role(connection));
  if (till.role == DeviceRole::terminal) {
    // Clear needs a read that worked and found no mark; a failed read and a mark that is set both
    // stay unread.
    if (const auto revoked = terminal_revoked(connection); revoked && !*revoked) till.revoked = RevokedBefore::clear;
  }
  // Both values are already in hand, so a failed commit changes nothing for the caller.
  if (reading) (void)sqlite_guarded([&] { reading->commit(); });
  return till;
}

// The topic a caller may follow whatever the extension allows. Whoever is not a client must be a
// terminal, as its device id is read without a test.
std::string own_topic(const HubCaller& caller) {
  if (const HubClient* client = caller.client()) return fmt::format("client:{}", client->client_id);
  return fmt::format("device:{}", caller.terminal()->device_id);
}

}  // namespace

// The caller is judged before the intake, so a screen gets the permission error even where no
// intake was given.
HubResult<JsonValue> HubCtx::accept_event(const JsonValue& event) const {
  const HubTerminalCaller* till = caller_.terminal();
  if (!till) return std::unexpected(hub_permission_error("Only a till's changes are recorded"));
  if (!intake_) return std::unexpected(hub_unavailable_error("The branch master does not record tills' changes"));
  return intake_->accept_event(app_, *till, event);
}

HubResult<std::shared_ptr<const HubExtension>> resolve_hub_extension(const PosApp& app, std::string_view extension,
                                                                     const HubCaller& caller) {
  auto found = find_hub_extension(app, extension);
  if (!found) return std::unexpected(hub_not_found_error(fmt::format("No hub extension \"{}\"", extension)));
  // Only clients are bound to one extension; a terminal passes for whichever one exists.
  if (const HubClient* client = caller.client(); client && client->ext != found->name()) {
    return std::unexpected(hub_permission_error("This screen is paired for another app"));
  }
  return found;
}

HubResult<JsonValue> dispatch_hub_command(PosApp& app, std::string_view extension, std::string_view command,
                                          const JsonValue& arguments, const HubCaller& caller, HubEventIntake* intake) {
  auto found = resolve_hub_extension(app, extension, caller);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!valid_hub_command(command)) {
    return std::unexpected(hub_not_found_error(fmt::format("Unknown command {}", command)));
  }
  const HubTerminalCaller* till = caller.terminal();
  // Empty for a screen, whose answer therefore goes back without the lookup below.
  const std::optional<std::string> expected = till ? expected_event_id(arguments) : std::nullopt;
  HubCtx ctx(app, caller, std::string((*found)->name()), intake);
  auto answer = (*found)->handle_command(ctx, command, arguments);
  if (!answer || !expected) return answer;
  // This separate read job runs after the handler has returned, so the handler must have stored
  // the event by then and not leave it for later.
  auto recorded = app.db_read_task([&](Connection& connection) -> Result<bool> {
    auto row = get_branch_event(connection, *expected);
    if (!row) return std::unexpected(std::move(row.error()));
    // An event of the same id recorded for another till does not count as this one's.
    return row->has_value() && (*row)->device_id == till->device_id;
  });
  if (!recorded) return std::unexpected(hub_error_reply(recorded.error()));
  if (!*recorded) {
    log_event(LogLevel::error, "the command did not record the till's event (HubCtx::accept_event)",
              {{"ext", extension}, {"command", command}});
    HubError error = hub_internal_error("The branch master did not record this till's change");
    // The handler has already run and reported success, so a retry would run it a second time.
    error.retryable = false;
    return std::unexpected(std::move(error));
  }
  return answer;
}

HubResult<std::shared_ptr<PushSubscription>> subscribe_hub_topics(
    PosApp& app, std::string_view extension, std::optional<std::string_view> cursor,
    const std::optional<std::vector<std::string>>& requested, const HubCaller& caller) {
  // Builds the same job for either access. Its captures are references, so the job must finish
  // before this call returns.
  const auto subscribe = [&](StreamAccess access) {
    return [&, access](Connection& connection) -> Result<HubResult<std::shared_ptr<PushSubscription>>> {
      return subscribe_hub_topics(connection, app, extension, cursor, requested, caller, access);
    };
  };
  auto made = app.db_read_task(subscribe(StreamAccess::read));
  // Three layers are tested: the job ran, the hub did not refuse, and the pointer is null because
  // no stream exists yet. The second run repeats the whole check, now able to create the stream.
  if (made && *made && !**made) made = app.db_task(subscribe(StreamAccess::write));
  if (!made) return std::unexpected(hub_error_reply(made.error()));
  return std::move(*made);
}

HubResult<std::shared_ptr<PushSubscription>> subscribe_hub_topics(
    Connection& connection, PosApp& app, std::string_view extension, std::optional<std::string_view> cursor,
    const std::optional<std::vector<std::string>>& requested, const HubCaller& caller, StreamAccess access) {
  auto found = resolve_hub_extension(app, extension, caller);
  if (!found) return std::unexpected(std::move(found.error()));
  auto allowed = (*found)->allowed_topics(app, caller);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  // Added before the narrowing, so a caller can also ask for its own topic by name.
  allowed->push_back(own_topic(caller));
  std::vector<std::string> topics;
  // An empty list means the same as no list: everything the caller is allowed.
  if (!requested || requested->empty()) {
    topics = std::move(*allowed);
  } else {
    if (requested->size() > kMaxPushTopics || !std::ranges::all_of(*requested, is_valid_topic)) {
      return std::unexpected(hub_validation_error("Invalid topics"));
    }
    // Topics that are not allowed are dropped without an error. Asking for just "station:B" when
    // "station:A" is allowed leaves an empty list, and such a subscription matches only events
    // addressed to "*".
    topics = narrow_topics(*requested, *allowed);
  }
  Result<std::optional<StreamStart>> start = std::nullopt;
  if (access == StreamAccess::write) {
    auto opened = open_push_stream(connection, cursor);
    start =
        opened ? Result<std::optional<StreamStart>>(std::move(*opened)) : std::unexpected(std::move(opened.error()));
  } else {
    start = find_push_stream(connection, cursor);
  }
  if (!start) return std::unexpected(hub_error_reply(start.error()));
  // Success with a null pointer, which tells the overload above to try again with write access.
  if (!*start) return nullptr;
  return std::make_shared<PushSubscription>(std::string((*found)->name()), caller, std::move(topics),
                                            std::move(**start), app.push_watch());
}

HubResult<HubCaller> run_hub_caller_check(PosApp& app, const HubCallerCheck& check) {
  auto caller = app.db_read_task(check.read);
  if (!caller) return std::unexpected(hub_error_reply(caller.error()));
  if (!*caller) return std::move(*caller);
  // A sighting that fails refuses the caller too, although the read had let it through.
  if (auto sighted = check.sighted(**caller); !sighted) return std::unexpected(std::move(sighted).error());
  return std::move(*caller);
}

void maybe_prune_push_events(PosApp& app, Connection& connection, Instant now) {
  // The call itself does the counting, so it must run once for each stored event. Counts such as
  // 127, 255 and 383 go on to prune.
  if (app.count_publication() % kPruneEvery != kPruneEvery - 1) return;
  // What was written is kept either way: readers must hear of it now, and
  // the next prune catches up.
  if (auto pruned = prune_push_events(connection, app.push_retention(), now); !pruned) {
    log_warn(fmt::format("pushed events not pruned: {}", pruned.error().message));
  }
}

Result<std::int64_t> publish_hub_event(PosApp& app, const NewPushEvent& event) {
  if (!find_hub_extension(app, event.extension)) {
    return std::unexpected(CoreError::validation(fmt::format("No hub extension \"{}\"", event.extension)));
  }
  // One instant serves both as the event's creation time and as the base of the prune's age limit.
  const Instant now = app.clock().now();
  auto seq = app.db_task([&](Connection& connection) -> Result<std::int64_t> {
    auto stored = store_hub_push_event(connection, event.extension, event.kind, event.topics, event.data, now);
    if (stored) maybe_prune_push_events(app, connection, now);
    return stored;
  });
  // Raised after the job, so a reader it wakes finds the row already there. A failed store wakes
  // nobody.
  if (seq) app.push_watch()->raise(*seq);
  return seq;
}

Result<JsonValue> call_hub_extension(PosApp& app, std::string_view extension, std::string_view command,
                                     const JsonValue& arguments) {
  auto found = find_hub_extension(app, extension);
  if (!found) return std::unexpected(CoreError::validation(fmt::format("Unknown hub extension \"{}\"", extension)));
  // Checked and sent in its trimmed form, so spaces around the name never reach the master.
  const std::string_view trimmed = trim(command);
  if (!valid_till_command(trimmed)) {
    return std::unexpected(CoreError::validation(fmt::format("Invalid command \"{}\"", trimmed)));
  }
  auto caller = app.db_task([](Connection& connection) { return read_calling_till(connection); });
  if (!caller) return std::unexpected(std::move(caller.error()));
  const std::optional<ErpClient> link = app.erp_link();
  // A terminal without a link is refused just like a till that was never paired, before anything
  // is sent.
  if (caller->role != DeviceRole::terminal || !link) {
    return std::unexpected(CoreError::not_configured("This till is not paired with a branch master"));
  }
  return call_hub_method(app, *link, fmt::format("{}{}", found->method_prefix(), trimmed), arguments, caller->revoked);
}

}  // namespace pos
