#pragma once

// Emits a named event with a JSON payload to the application's pages.

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tovira {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;

  // Callable from any thread; the error is the shell's text. With no page
  // listening the event reaches nobody, which is no error.
  virtual std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) = 0;
};

// Stands for the window until it exists: events emitted before reach nobody.
class EmitterSlot final : public EventEmitter {
 public:
  void fill(std::shared_ptr<EventEmitter> emitter) {
    const std::lock_guard lock(mutex_);
    emitter_ = std::move(emitter);
  }

  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
    std::shared_ptr<EventEmitter> emitter;
    {
      const std::lock_guard lock(mutex_);
      emitter = emitter_;
    }
    if (!emitter) return {};
    return emitter->emit(event, payload_json);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<EventEmitter> emitter_;
};

}  // namespace tovira
