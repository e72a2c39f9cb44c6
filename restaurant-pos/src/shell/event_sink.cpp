/*
 * Turns the restaurant layer's calls into named page events: a handler passes its JSON payload
 * through the private emit, which hands it to the shared emitter and logs any error. The sync
 * wake-up is separate, a callback kept under its own mutex and run by wake_sync on the caller's
 * thread.
 */
#include "restaurant-pos/src/shell/event_sink.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace tovira {

EventSink::EventSink(std::shared_ptr<EventEmitter> emitter) : emitter_(std::move(emitter)) {
  if (!emitter_) throw std::invalid_argument("event sink: an emitter is required");
}

void EventSink::orders_changed(std::span<const std::string> local_ids) {
  pos::JsonValue payload = pos::JsonValue::object();
  payload.set("localIds", pos::texts_json(local_ids));
  emit("orders://changed", pos::write_json(payload), "could not emit orders change: {}");
}

void EventSink::hub_status(const restaurant::HubStatusView& view) {
  emit("hub://status", view.to_json(), "could not emit hub status: {}");
}

void EventSink::session_changed(const restaurant::LockStateView& view) {
  emit("session://changed", view.to_json(), "could not emit session change: {}");
}

void EventSink::qr_changed() { emit("qr://changed", "{}", "could not emit QR change: {}"); }

void EventSink::wake_sync() {
  std::function<void()> wake;
  {
    // Copied out so that the call runs without the mutex; a callback that itself calls
    // set_sync_wake would otherwise deadlock.
    const std::lock_guard lock(wake_mutex_);
    wake = wake_;
  }
  if (wake) wake();
}

void EventSink::set_sync_wake(std::function<void()> wake) {
  const std::lock_guard lock(wake_mutex_);
  wake_ = std::move(wake);
}

void EventSink::emit(EventName event, std::string_view payload, std::string_view failure) const {
  auto emitted = emitter_->emit(event.text(), payload);
  // The failure text arrives at run time, so fmt cannot check it when compiling; it needs one {}
  // for the error.
  if (!emitted) pos::log_warn(fmt::format(fmt::runtime(failure), emitted.error()));
}

}  // namespace tovira
