/*
 * Fills in the interfaces of a product layer with small classes whose answers come from a
 * constructor argument, a public field or a constant, so a test can register them and know what
 * the core gets back. The entity, document, extension, profile and hook classes do not change
 * after construction and leave the connections they are handed alone. The listener, session and
 * hub status classes also record what the core told or asked them, for the test to read
 * afterwards. The listener guards its records with a mutex; the other two use plain fields, to be
 * set and read while no other thread is calling in.
 */
#pragma once

// Registrations and services of a product layer, held in memory.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/app/runtime/config.hpp"
#include "pos-core/src/app/runtime/status.hpp"
#include "pos-core/src/hub/push/extension_channel.hpp"
#include "pos-core/src/platform/clock.hpp"

namespace pos::testing {

class NamedPullEntity final : public PullEntityHandler {
 public:
  explicit NamedPullEntity(std::string name) : name_(std::move(name)) {}
  std::string_view entity() const override { return name_; }
  bool optional() const override { return false; }
  // Reports success without reading the page, so pulled records of this entity are accepted and
  // stored nowhere.
  Result<void> apply_page(Connection&, const PullPage&, const PullApplyContext&) const override { return {}; }

 private:
  std::string name_;
};

class NamedDocumentKind final : public OutboxPushHandler {
 public:
  // The table name is taken as given, even a malformed one, which lets a test hand
  // check_registrations a name it has to refuse.
  NamedDocumentKind(std::string name, std::optional<std::string> table)
      : name_(std::move(name)), table_(std::move(table)) {}
  std::string_view document_type() const override { return name_; }
  std::span<const std::string_view> operations() const override { return kOperations; }
  // The view points into table_ and is valid only as long as this object lives; no table is
  // reported as nullopt, not as an empty name.
  std::optional<std::string_view> local_table() const override {
    return table_ ? std::optional<std::string_view>(*table_) : std::nullopt;
  }

 private:
  // Static storage keeps the span returned by operations() valid after the call; a local array
  // would be gone by then.
  static constexpr std::string_view kOperations[] = {"submit"};
  std::string name_;
  std::optional<std::string> table_;
};

class NamedHubExtension final : public HubExtension {
 public:
  NamedHubExtension(std::string name, std::string prefix) : name_(std::move(name)), prefix_(std::move(prefix)) {}
  std::string_view name() const override { return name_; }
  std::string_view method_prefix() const override { return prefix_; }
  // "echo" answers its arguments, "record" has the till's "event" stored,
  // "fail" refuses; no other command is known.
  std::expected<JsonValue, HubError> handle_command(HubCtx& ctx, std::string_view command,
                                                    const JsonValue& arguments) const override {
    if (command == "echo") return arguments;
    if (command == "record") return ctx.accept_event(arguments.member_or_null("event"));
    if (command == "fail") return std::unexpected(hub_validation_error("The command failed"));
    return std::unexpected(hub_not_found_error(fmt::format("Unknown command {}", command)));
  }
  // Every topic for a till; "station:{}" for a screen whose scope names one.
  std::expected<std::vector<std::string>, HubError> allowed_topics(PosApp& /*app*/,
                                                                   const HubCaller& caller) const override {
    // Terminals are answered first because client() is dereferenced below, and only a caller that
    // is not a terminal gets that far.
    if (caller.terminal()) return std::vector<std::string>{"*"};
    const JsonValue& station = caller.client()->scope.member_or_null("station");
    if (station.is_string()) return std::vector<std::string>{"station:" + station.as_string()};
    // A station that is missing or not a string gives an empty list, not an error; a scope with
    // the station "grill" would have given "station:grill".
    return std::vector<std::string>{};
  }
  // Takes every screen but those of the kind "refused".
  Result<void> check_screen_kind(std::string_view kind, const JsonValue& /*scope*/) const override {
    if (kind == "refused") return std::unexpected(CoreError::validation("No such screen here"));
    return {};
  }

 private:
  std::string name_;
  std::string prefix_;
};

class DeviceTypes final : public AppProfile {
 public:
  // The views point into the strings that types_ owns, so they are built after the move and types_
  // must not change afterwards. A short string may keep its characters inside the string object,
  // so even a reallocation of the vector would leave views dangling.
  explicit DeviceTypes(std::vector<std::string> types) : types_(std::move(types)) {
    for (const auto& type : types_) views_.emplace_back(type);
  }
  std::span<const std::string_view> device_types() const override { return views_; }
  // The profile contributes device type names only: calls and sends are denied whatever the
  // arguments.
  bool may_call(std::string_view, std::string_view) const override { return false; }
  bool may_send(std::string_view, std::string_view, std::string_view) const override { return false; }
  std::optional<std::string> confirm_refusal(std::string_view, std::optional<std::string_view>,
                                             std::optional<std::string_view>) const override {
    return std::nullopt;
  }

 private:
  std::vector<std::string> types_;
  std::vector<std::string_view> views_;
};

// Fits a hook interface whose only pure virtual method is name(). One that demands more needs its
// own specialisation, as the two below have.
template <class Hook>
class NamedHook final : public Hook {
 public:
  explicit NamedHook(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

// Invoice hooks that add nothing and accept every opening.
template <>
class NamedHook<InvoiceExtender> final : public InvoiceExtender {
 public:
  explicit NamedHook(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  Result<void> core_opened(Connection&, std::shared_ptr<const Clock>) const override { return {}; }
  Result<std::optional<JsonValue>> invoice_extension(Connection&, const SalesInvoiceDraft&) const override {
    return std::nullopt;
  }

 private:
  std::string name_;
};

// Reports a relayed invoice as applied without writing anything, so a test sees the relay go
// through but finds no row from it.
template <>
class NamedHook<InvoiceRelayHook> final : public InvoiceRelayHook {
 public:
  explicit NamedHook(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  Result<void> core_opened(Connection&, std::shared_ptr<const Clock>) const override { return {}; }
  Result<void> apply_relayed_invoice(Connection&, const RelayedInvoice&, const JsonValue&) const override { return {}; }

 private:
  std::string name_;
};

// Time stands still: repeated calls give the same instant, and nullopt for `boot` gives the code
// under test a clock with no boot reading.
class FixedClock final : public Clock {
 public:
  FixedClock(Instant now, std::optional<BootTime> boot) : now_(now), boot_(boot) {}
  Instant now() const override { return now_; }
  std::optional<BootTime> boot_clock() const override { return boot_; }

 private:
  Instant now_;
  std::optional<BootTime> boot_;
};

// Every status it was told, in order.
class RecordingListener final : public StatusListener {
 public:
  void status_changed(const SyncStatus& status) override {
    const std::lock_guard lock(mutex_);
    told_.push_back(status);
  }
  // Returns a copy made under the lock, so the test can walk through it while further changes are
  // still being reported.
  std::vector<SyncStatus> told() const {
    const std::lock_guard lock(mutex_);
    return told_;
  }
  void session_changed(const SessionCashier& view) override {
    const std::lock_guard lock(mutex_);
    sessions_.push_back(view);
  }
  std::vector<SessionCashier> sessions() const {
    const std::lock_guard lock(mutex_);
    return sessions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SyncStatus> told_;
  std::vector<SessionCashier> sessions_;
};

// A session whose user is set by the test; it counts its sealings, answers
// the lock checks as told and keeps the PIN keys handed to it unless told to
// refuse them.
class ScriptedSession final : public SessionSeam {
 public:
  void core_opened(PosApp&) override { ++seal_calls; }
  SessionUser current_session_user() const override { return user; }
  // The callback runs before `unlocked` is read, so it can change the answer to the very check
  // that called it. It is tested first because calling an empty std::function throws.
  Result<std::optional<std::string>> require_unlocked(PosApp&) override {
    if (on_unlock_check) on_unlock_check();
    return unlocked;
  }
  Result<void> adopt_server_pin_key(PosApp&, std::string_view key) override {
    // A refused key returns before the push, so `adopted` holds only the accepted keys, in order
    // and with repeats.
    if (refusal) return std::unexpected(*refusal);
    adopted.emplace_back(key);
    return {};
  }

  int seal_calls = 0;
  SessionUser user;
  // The lock check's answer: the signed-in user, none, or a refusal.
  Result<std::optional<std::string>> unlocked = std::optional<std::string>{};
  std::function<void()> on_unlock_check;  // run at each lock check, before it answers
  std::optional<CoreError> refusal;
  std::vector<std::string> adopted;
};

class FixedHubStatus final : public HubStatusSource {
 public:
  explicit FixedHubStatus(Result<HubStatus> status) : status_(std::move(status)) {}
  // Counts the call before answering, so a status that is an error is counted like any other.
  Result<HubStatus> load_hub_status(PosApp&) override {
    ++calls;
    return status_;
  }
  int calls = 0;

 private:
  Result<HubStatus> status_;
};

}  // namespace pos::testing
