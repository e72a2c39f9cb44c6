#pragma once

// The settlement lock: one permit, held while a bill is being settled, so
// that settlements run one at a time and work which must not cut a
// settlement off (an update's install) can keep settlements out.

#include <condition_variable>
#include <mutex>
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
  // The permit, waiting for the holder to give it back.
  SettlePermit acquire();

 private:
  friend class SettlePermit;
  void release();

  std::mutex mutex_;
  std::condition_variable freed_;
  bool held_ = false;
};

}  // namespace restaurant
