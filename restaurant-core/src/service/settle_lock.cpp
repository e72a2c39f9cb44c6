#include "restaurant-core/src/service/settle_lock.hpp"

namespace restaurant {

SettlePermit& SettlePermit::operator=(SettlePermit&& other) noexcept {
  if (this != &other) {
    if (lock_ != nullptr) lock_->held_.store(false);
    lock_ = other.lock_;
    other.lock_ = nullptr;
  }
  return *this;
}

SettlePermit::~SettlePermit() {
  if (lock_ != nullptr) lock_->held_.store(false);
}

std::optional<SettlePermit> SettleLock::try_acquire() {
  bool expected = false;
  if (!held_.compare_exchange_strong(expected, true)) return std::nullopt;
  return SettlePermit(this);
}

}  // namespace restaurant
