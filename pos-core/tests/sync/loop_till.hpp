#pragma once

// A registered till for the loop and supervisor tests: the push tests' till
// with a link to a back office that records each method asked for, can hold
// its first answer until the test lets it go, and is never reachable.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "pos-core/src/repo/settings.hpp"
#include "pos-core/tests/sync/push_till.hpp"

namespace pos::testing {

class UnreachableErp final : public ErpApi {
 public:
  ErpResult<JsonValue> call(std::string_view method, const JsonValue&) const override {
    std::unique_lock lock(mutex_);
    methods_.emplace_back(method);
    asked_.notify_all();
    released_.wait(lock, [&] { return !held_; });
    return std::unexpected(ErpError::offline("connection refused"));
  }
  ErpResult<RawAnswer> get_raw(std::string_view, std::span<const QueryPair>) const override {
    return std::unexpected(ErpError::offline("connection refused"));
  }

  // Calls wait until release().
  void hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    const std::lock_guard lock(mutex_);
    held_ = false;
    released_.notify_all();
  }
  // True once a call came, false when none came within a generous bound.
  bool wait_for_call() const {
    std::unique_lock lock(mutex_);
    return asked_.wait_for(lock, std::chrono::seconds(20), [&] { return !methods_.empty(); });
  }
  std::vector<std::string> methods() const {
    const std::lock_guard lock(mutex_);
    return methods_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable asked_;
  mutable std::condition_variable released_;
  mutable std::vector<std::string> methods_;
  bool held_ = false;
};

struct LoopTill : PushTill {
  // The app with its link to `server`.
  PosApp& linked() {
    app().set_erp_link(ErpClient(server));
    return app();
  }

  void set_interval(std::uint32_t seconds) {
    const auto put = put_setting(
        db, "app_settings",
        fmt::format(R"({{"receiptWidth":80,"receiptLanguage":"en","autoPrint":false,"syncIntervalSeconds":{}}})",
                    seconds),
        at(8, 0));
    if (!put) throw std::runtime_error(put.error().message);
  }

  // A second app on the same database file, as another process would open
  // it, with a back office of its own.
  struct Till {
    std::shared_ptr<PosApp> app;
    std::shared_ptr<UnreachableErp> server;
  };
  Till second() {
    app();
    Till till{open_app(), std::make_shared<UnreachableErp>()};
    till.app->set_erp_link(ErpClient(till.server));
    return till;
  }

  std::string lease() {
    return std::get<0>(
        *db.query_row<std::string>("SELECT quote(owner) || '|' || quote(lease_until) FROM sync_lease WHERE id = 1"));
  }

  std::shared_ptr<UnreachableErp> server = std::make_shared<UnreachableErp>();
};

}  // namespace pos::testing
