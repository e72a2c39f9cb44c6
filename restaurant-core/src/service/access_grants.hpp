#pragma once

// The two unlocks a manager gives on this till, each in its own slot under
// its own lock: the admin grant, which keeps the manager's PIN so that the
// back office can check outlet changes again, and the settings grant. Both
// live in memory only and end at their expiry or when another user acts.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "pos-core/src/base/timestamp.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"

namespace restaurant {

// How long an unlock lasts; checking a grant never extends it.
inline constexpr std::chrono::seconds kAccessGrantLife{900};

struct AdminGrant {
  ManagerEntry approver;
  std::string pin;                  // as typed at the unlock; never written anywhere
  std::optional<std::string> user;  // the acting user at the unlock
  pos::Instant expires;
};

struct SettingsGrant {
  ManagerEntry approver;
  std::optional<std::string> user;
  pos::Instant expires;
};

// Overwrites a secret's bytes before its memory is let go.
inline void wipe_secret(std::string& text) {
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

// The kept PIN is overwritten before its grant's memory is let go.
inline void wipe_grant(AdminGrant& grant) { wipe_secret(grant.pin); }
inline void wipe_grant(SettingsGrant&) {}

// One grant or none. The check and the clearing it may do are one critical
// section, as is a replacement.
template <class Grant>
class GrantSlot {
 public:
  // A copy of the grant when it is still valid for `user` at `now`: it
  // expires at its expiry instant, and a check for another user (absent and
  // present differ) ends it.
  std::optional<Grant> current(const std::optional<std::string>& user, pos::Instant now) {
    const std::lock_guard lock(mutex_);
    if (!grant_) return std::nullopt;
    if (!(now < grant_->expires) || grant_->user != user) {
      end();
      return std::nullopt;
    }
    return grant_;
  }

  void replace(Grant grant) {
    const std::lock_guard lock(mutex_);
    end();
    grant_ = std::move(grant);
  }

  void clear() {
    const std::lock_guard lock(mutex_);
    end();
  }

 private:
  void end() {
    if (!grant_) return;
    wipe_grant(*grant_);
    grant_.reset();
  }

  std::mutex mutex_;
  std::optional<Grant> grant_;
};

struct AccessGrants {
  GrantSlot<AdminGrant> admin;
  GrantSlot<SettingsGrant> settings;
};

// The admin grant valid for `user` at `now`.
inline std::optional<AdminGrant> current_admin_grant(GrantSlot<AdminGrant>& slot,
                                                     const std::optional<std::string>& user, pos::Instant now) {
  return slot.current(user, now);
}

}  // namespace restaurant
