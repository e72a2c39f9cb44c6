#pragma once

// A wall and boot clock that tests move by hand: time passing moves both, a
// changed date moves the wall clock alone and a restart starts the boot clock
// again from zero. Safe to read from other threads while a test moves it.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "pos-core/src/platform/clock.hpp"

namespace pos::testing {

class FakeClock final : public Clock {
 public:
  // No boot reading: a device without a boot clock.
  FakeClock(Instant wall, std::optional<std::chrono::milliseconds> boot) : wall_(wall), boot_(boot) {}

  Instant now() const override {
    const std::lock_guard lock(mutex_);
    return wall_;
  }
  std::optional<BootTime> boot_clock() const override {
    const std::lock_guard lock(mutex_);
    if (!boot_) return std::nullopt;
    const auto count = static_cast<std::uint64_t>(boot_->count());
    return BootTime{count / 1000, static_cast<std::uint32_t>(count % 1000) * 1'000'000};
  }

  // Time passes on both clocks.
  void advance(std::chrono::milliseconds by) {
    const std::lock_guard lock(mutex_);
    wall_ += by;
    if (boot_) *boot_ += by;
  }
  // The date is set: the wall clock moves, the boot clock does not.
  void move_wall(std::chrono::milliseconds by) {
    const std::lock_guard lock(mutex_);
    wall_ += by;
  }
  // The device restarted: the boot clock counts again from zero.
  void restart() {
    const std::lock_guard lock(mutex_);
    if (boot_) boot_ = std::chrono::milliseconds{0};
  }

 private:
  mutable std::mutex mutex_;
  Instant wall_;
  std::optional<std::chrono::milliseconds> boot_;
};

}  // namespace pos::testing
