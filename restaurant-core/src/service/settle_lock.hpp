#pragma once

// The settlement lock: one permit, held while a bill is being settled, so
// that work which must not cut a settlement off (an update's install) can
// keep settlements out.

#include <atomic>
#include <optional>

namespace restaurant {

class SettleLock;

// The held permit; it goes back when the holder is destroyed.
class SettlePermit {
 public:
  SettlePermit(SettlePermit&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
  SettlePermit& operator=(SettlePermit&& other) noexcept;
  SettlePermit(const SettlePermit&) = delete;
  SettlePermit& operator=(const SettlePermit&) = delete;
  ~SettlePermit();

 private:
  friend class SettleLock;
  explicit SettlePermit(SettleLock* lock) : lock_(lock) {}

  SettleLock* lock_;
};

class SettleLock {
 public:
  // The permit when it is free; none while another holder has it. Never waits.
  std::optional<SettlePermit> try_acquire();

 private:
  friend class SettlePermit;
  std::atomic<bool> held_{false};
};

}  // namespace restaurant
