/*
 * Authenticates paired tills against their stored rows, revokes and readmits them, and stores when
 * they were last seen. With an open writer, sightings collect in a map shared under a mutex, and
 * the writer's thread stores each batch in one transaction; once it has closed, the caller stores
 * its own. Closing has a fixed order: refuse new sightings, stop and join the thread, then store
 * what is left. Unpairing and readmission each make their change and its audit entry in one
 * immediate transaction.
 */
#include "pos-core/src/hub/services/terminals.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"
#include "pos-core/src/hub/server/secrets.hpp"
#include "pos-core/src/repo/sales/audit.hpp"

namespace pos {

namespace {

constexpr std::string_view kTerminalEntity = "Branch Terminal";
// How long the writer waits before trying again after a failed write.
constexpr std::chrono::seconds kStampRetry{1};
// How long a sighting waits for those that follow it before they are
// stored together: the stored ones fall at most this far behind.
constexpr std::chrono::milliseconds kStampMostBehind{250};

HubResult<std::string> refuse(CoreError error) { return std::unexpected(hub_error_reply(error)); }
HubResult<std::string> wrong_code(std::string message) {
  return std::unexpected(hub_pairing_code_error(std::move(message)));
}

}  // namespace

// An unknown id is an empty optional, not an error. A revoked row is still returned with its flag
// set, so that a removed till can be told from an unknown one.
Result<std::optional<HubTerminalEntry>> StoredHubTerminals::get_hub_terminal(Connection& connection,
                                                                             std::string_view terminal_id) const {
  TRY_ASSIGN(const std::optional<HubTerminal> row, pos::get_hub_terminal(connection, terminal_id));
  if (!row) return std::nullopt;
  return HubTerminalEntry{.terminal = caller_from_terminal_row(*row),
                          .secret_salt = row->secret_salt,
                          .secret_hash = row->secret_hash,
                          .revoked = row->revoked};
}

// False means that nothing was kept, either because there is no stamp store or because its writer
// has closed; the sighting is then still the caller's to store.
bool StoredHubTerminals::stamp_behind(std::string_view terminal_id, std::optional<std::string_view> address,
                                      Instant now) const {
  return stamps_ && stamps_->record(terminal_id, address, now);
}

Result<void> StoredHubTerminals::touch_hub_terminal(Connection& connection, std::string_view terminal_id,
                                                    std::optional<std::string_view> address, Instant now) const {
  if (stamp_behind(terminal_id, address, now)) return {};
  // The `pos::` is needed: inside the class the plain name finds this member, which hides the free
  // function that updates the row.
  return pos::touch_hub_terminal(connection, terminal_id, address, std::nullopt, now);
}

bool HubTerminalStamps::record(std::string_view terminal_id, std::optional<std::string_view> address, Instant at) {
  bool first = false;
  {
    const std::lock_guard lock(mutex_);
    // Read under the same lock the writer's destructor sets it under, so a sighting is either in
    // the map before the closing write or refused here.
    if (closed_) return false;
    // Must be read before keep() adds the stamp, or the map would not be empty and the writer
    // would not be woken.
    first = pending_.empty();
    keep(std::string(terminal_id),
         Stamp{.at = at, .address = address ? std::optional<std::string>(*address) : std::nullopt});
  }
  // Only the first of a batch wakes the writer; the rest join it.
  if (first) waiting_.notify_all();
  return true;
}

void HubTerminalStamps::keep(const std::string& terminal_id, Stamp stamp) {
  // The stamp is passed as a copy, so it is still whole for the merge below when the till already
  // has an entry.
  const auto [found, added] = pending_.try_emplace(terminal_id, stamp);
  if (added) return;
  // Time and address merge separately. If 10:00:05 waits without an address and 10:00:03 arrives
  // with address A, the entry keeps 10:00:05 and takes A; had it held address B, B would stay.
  Stamp& kept = found->second;
  // A stored address is only ever replaced, never cleared, as each request
  // would have done in turn.
  if (stamp.at >= kept.at) {
    kept.at = stamp.at;
    if (stamp.address) kept.address = std::move(stamp.address);
  } else if (!kept.address) {
    kept.address = std::move(stamp.address);
  }
}

// Lives on the heap behind the writer's unique_ptr, so the thread's raw pointer to it stays valid
// when the writer is moved.
struct HubTerminalStampWriter::State {
  explicit State(std::shared_ptr<Database> db) : database(std::move(db)) {}

  void loop() {
    std::unique_lock lock(stamps->mutex_);
    for (;;) {
      stamps->waiting_.wait(lock, [&] { return stopping || !stamps->pending_.empty(); });
      // The first stamp waits for those that follow it, so that one commit
      // stores them all; what is left at the stop the closing write stores.
      if (stamps->waiting_.wait_for(lock, kStampMostBehind, [&] { return stopping; })) return;
      // write() locks this same mutex, which is not recursive, so it must be free here; requests
      // can also go on recording during the commit.
      lock.unlock();
      const Result<void> written = write();
      lock.lock();
      if (!written) {
        log_warn(fmt::format("terminal sightings not stored: {}", written.error().message));
        // The wait releases the lock, so recording continues. The failed batch is back in the map,
        // so the next round passes its first wait at once and gathers for 250 ms again: about 1.25
        // s between tries.
        if (stamps->waiting_.wait_for(lock, kStampRetry, [&] { return stopping; })) return;
      }
    }
  }

  // Everything waiting when the job's turn comes, in one transaction; put
  // back to wait when it fails.
  Result<void> write() {
    // Held until a failed batch is back in the map. A flush that arrives while the thread is
    // writing therefore waits, and then finds either stored stamps or the returned ones.
    const std::lock_guard serial(write_mutex);
    HubTerminalStamps::Pending batch;
    Result<void> stored = database->run([&](Connection& connection) -> Result<void> {
      {
        // Taken inside the job, so sightings that arrive while it queues join the batch, and a job
        // that never starts has taken nothing. The lock covers only the swap, not the database
        // work.
        const std::lock_guard lock(stamps->mutex_);
        batch.swap(stamps->pending_);
      }
      if (batch.empty()) return {};
      Transaction transaction(connection, TransactionKind::immediate);
      for (const auto& [terminal_id, stamp] : batch) {
        TRY(stamp_hub_terminal_seen(connection, terminal_id, stamp.address, stamp.at));
      }
      transaction.commit();
      return {};
    });
    if (!stored) {
      const std::lock_guard lock(stamps->mutex_);
      // Merged rather than assigned, because a newer sighting of the same till may have been
      // recorded during the write and must not be set back.
      for (auto& [terminal_id, stamp] : batch) stamps->keep(terminal_id, std::move(stamp));
    }
    return stored;
  }

  const std::shared_ptr<Database> database;
  std::shared_ptr<HubTerminalStamps> stamps = std::make_shared<HubTerminalStamps>();
  std::mutex write_mutex;
  bool stopping = false;  // under the stamps' lock
  std::thread thread;
};

HubTerminalStampWriter::HubTerminalStampWriter(std::shared_ptr<Database> database)
    : state_(std::make_unique<State>(std::move(database))) {
  // Started in the constructor body, when the state is complete, since the thread uses it at once.
  state_->thread = std::thread([state = state_.get()] { state->loop(); });
}

HubTerminalStampWriter::HubTerminalStampWriter(HubTerminalStampWriter&&) noexcept = default;

HubTerminalStampWriter::~HubTerminalStampWriter() {
  // A moved-from writer has no state, hence no thread to stop.
  if (!state_) return;
  {
    const std::lock_guard lock(state_->stamps->mutex_);
    // Both flags change under the lock the thread waits with, so it cannot miss the stop between
    // testing its condition and falling asleep.
    state_->stamps->closed_ = true;
    state_->stopping = true;
  }
  state_->stamps->waiting_.notify_all();
  state_->thread.join();
  // After the join nothing else refills the map from the thread, and closed_ keeps new stamps out,
  // so this one write covers the rest. There is no further try: a failure is only logged.
  if (auto left = state_->write(); !left) {
    log_warn(fmt::format("terminal sightings lost at close: {}", left.error().message));
  }
}

const std::shared_ptr<HubTerminalStamps>& HubTerminalStampWriter::stamps() const { return state_->stamps; }

Result<void> HubTerminalStampWriter::flush() { return state_->write(); }

HubTerminalCaller caller_from_terminal_row(const HubTerminal& row) {
  return HubTerminalCaller{.terminal_id = row.terminal_id,
                           .name = row.name,
                           .device_id = row.device_id,
                           .device_short = row.device_short,
                           .offline_prefix = row.offline_prefix,
                           .pos_profile = row.pos_profile,
                           .claimed_type = row.claimed_type,
                           .confirmed_type = row.confirmed_type};
}

// The outer result of the read job carries a database failure, the inner one a refusal of the
// credentials. The sighting is noted only once both have passed, and a failure to note it fails
// the request.
HubResult<HubTerminalCaller> authenticate_terminal(PosApp& app, const HubTerminalRegistry& terminals,
                                                   std::optional<std::string_view> authorization,
                                                   std::optional<std::string_view> peer) {
  const auto token = authorization ? token_from_authorization(*authorization) : std::nullopt;
  if (!token) return std::unexpected(invalid_credentials_error());
  // Taken before the read job, so the sighting carries the request's time and not that of its turn
  // at the database.
  const Instant now = app.clock().now();
  auto checked = app.db_read_task([&](Connection& connection) -> Result<HubResult<HubTerminalCaller>> {
    return check_terminal_credentials(connection, terminals, token->first, token->second);
  });
  if (!checked) return std::unexpected(hub_error_reply(checked.error()));
  if (!*checked) return std::move(*checked);
  if (auto noted = note_terminal_sighting(app, terminals, **checked, now, peer); !noted) {
    return std::unexpected(std::move(noted).error());
  }
  return std::move(*checked);
}

Result<void> unpair_terminal(Connection& connection, std::string_view terminal_id, std::string_view device_id,
                             Instant now) {
  return sqlite_guarded([&]() -> Result<void> {
    Transaction transaction(connection, TransactionKind::immediate);
    TRY_ASSIGN(const bool revoked, revoke_hub_terminal(connection, terminal_id, now));
    // False when the call revoked nothing, so a repeated unpairing adds no second audit entry.
    if (revoked) {
      JsonValue detail = JsonValue::object();
      detail.set("device_id", JsonValue(device_id));
      TRY(insert_audit_event(connection, "terminal_unpaired", kTerminalEntity, terminal_id, detail, std::nullopt, now));
    }
    transaction.commit();
    return {};
  });
}

// Refusals are the inner result and database errors the outer one, so a refusal passes through the
// guard as an ordinary value. The checks run in order: known device, code meant for this till,
// till revoked, old secret proven, and only then is the code consumed.
HubResult<std::string> readmit_terminal(Connection& connection, const ReadmitRequest& request, Instant now) {
  auto done = sqlite_guarded([&]() -> Result<HubResult<std::string>> {
    Transaction work(connection, TransactionKind::immediate);
    TRY_ASSIGN(const std::optional<HubTerminal> row, find_latest_hub_terminal_by_device(connection, request.device_id));
    if (!row) {
      return refuse(CoreError::validation("This till is not known to the branch master; pair it as a new till"));
    }
    // Commits the open transaction itself, because the count would be lost if the refusal returned
    // without it. Call it only before any other write, which it would commit too.
    const auto count_wrong_code = [&](std::string message) -> Result<HubResult<std::string>> {
      TRY(count_pairing_attempt(connection, now));
      work.commit();
      return wrong_code(std::move(message));
    };
    // A code without a terminal is accepted only when devices are not told apart; one that names a
    // terminal must name this row's.
    if (!request.for_terminal) {
      if (request.tells_devices_apart) {
        return wrong_code(
            "This code pairs a new device. To let a removed device back in, a manager gives a code for that device "
            "on the branch master");
      }
    } else if (*request.for_terminal != row->terminal_id) {
      return count_wrong_code("This code was given for another device");
    }
    if (!row->revoked) {
      return refuse(CoreError::validation(
          fmt::format("{} is still paired with the branch master; nothing to let back in", row->name)));
    }
    // Proof is the old id and the old secret together, checked against the stored salt and hash
    // before readmission replaces them.
    const bool proven = request.terminal_id && request.terminal_secret && *request.terminal_id == row->terminal_id &&
                        verify_secret(row->secret_salt, row->secret_hash, *request.terminal_secret);
    if (!proven) {
      return count_wrong_code(request.terminal_secret
                                  ? "This device is not the one that was removed; reset it and pair it as a new device"
                                  : "This device did not send the token it was paired with; update it to the branch "
                                    "master's version, or reset it and pair it as a new device");
    }
    // Consumed after the proof, so a device that fails it does not use up the code, and in the
    // same transaction as the readmission and its audit entry.
    TRY_ASSIGN(const bool used, consume_pairing_code(connection, request.code_hash, row->terminal_id, now));
    if (!used) return wrong_code("The pairing code is wrong, expired or already used");
    const std::optional<std::string> previous = row->confirmed_type;
    TRY(readmit_hub_terminal(connection, row->terminal_id, request.secret_salt, request.secret_hash, now));
    JsonValue detail = JsonValue::object();
    detail.set("code_for_terminal", JsonValue(request.for_terminal.has_value()));
    detail.set("device_id", JsonValue(row->device_id));
    detail.set("device_short", row->device_short ? JsonValue(*row->device_short) : JsonValue());
    detail.set("previous_confirmed_type", previous ? JsonValue(*previous) : JsonValue());
    TRY(insert_audit_event(connection, "terminal_readmitted", kTerminalEntity, row->terminal_id, detail,
                           request.actor ? std::optional<std::string_view>(*request.actor) : std::nullopt, now));
    work.commit();
    return row->terminal_id;
  });
  if (!done) return std::unexpected(hub_error_reply(done.error()));
  return std::move(*done);
}

}  // namespace pos
