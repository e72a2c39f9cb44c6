#pragma once

// The interface events the restaurant layer raises: changed orders, the link
// and sync status, the lock state and changed QR requests, each emitted to
// the pages by name with its JSON payload. A failed emission is logged and
// dropped; callers are never told.

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/base/char_class.hpp"
#include "restaurant-core/src/service/service_seams.hpp"
#include "restaurant-core/src/service/sync/status_listener.hpp"
#include "restaurant-pos/src/shell/event_emitter.hpp"

namespace tovira {

// Letters, digits, '-', '/', ':' and '_' only, and not empty.
constexpr bool valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  for (const char c : event) {
    const bool allowed = pos::is_ascii_alnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// An event name checked when the program is compiled: a name that breaks the
// rule above does not build.
class EventName {
 public:
  consteval EventName(const char* name) : name_(name) {  // NOLINT(google-explicit-constructor)
    if (!valid_event_name(name_)) throw "event names are letters, digits, '-', '/', ':' and '_'";
  }
  constexpr std::string_view text() const { return name_; }

 private:
  std::string_view name_;
};

class EventSink final : public restaurant::ServiceEvents, public restaurant::StatusEvents {
 public:
  explicit EventSink(std::shared_ptr<EventEmitter> emitter);

  void orders_changed(std::span<const std::string> local_ids) override;  // "orders://changed"
  void hub_status(const restaurant::HubStatusView& view) override;       // "hub://status"
  void session_changed(const restaurant::LockStateView& view) override;  // "session://changed"
  void qr_changed() override;                                            // "qr://changed"

  // Calls the sync loop's wake-up once one is set; nothing before.
  void wake_sync() override;
  void set_sync_wake(std::function<void()> wake);

 private:
  void emit(EventName event, std::string_view payload, std::string_view failure) const;

  std::shared_ptr<EventEmitter> emitter_;
  std::mutex wake_mutex_;
  std::function<void()> wake_;
};

}  // namespace tovira
