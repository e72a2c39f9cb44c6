#include "restaurant-core/src/service/settle_lock.hpp"

namespace restaurant {

SettlePermit& SettlePermit::operator=(SettlePermit&& other) noexcept {
  if (this != &other) {
    if (lock_ != nullptr) lock_->release();
    lock_ = other.lock_;
    other.lock_ = nullptr;
  }
  return *this;
}

SettlePermit::~SettlePermit() {
  if (lock_ != nullptr) lock_->release();
}

std::optional<SettlePermit> SettleLock::try_acquire() {
  const std::lock_guard lock(mutex_);
  if (held_) return std::nullopt;
  held_ = true;
  return SettlePermit(this);
}

SettlePermit SettleLock::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !held_; });
  held_ = true;
  return SettlePermit(this);
}

void SettleLock::release() {
  {
    const std::lock_guard lock(mutex_);
    held_ = false;
  }
  freed_.notify_one();
}

}  // namespace restaurant
