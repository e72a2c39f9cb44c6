#pragma once

// The benchmarks' view of requests to a back office: each request's start
// and duration, noted around the real link.

#include <chrono>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/erp/client.hpp"

namespace pos::bench {

// A link that notes when each request starts and how long its answer took.
class TimedLink final : public ErpApi {
 public:
  explicit TimedLink(ErpClient inner) : inner_(std::move(inner)) {}

  ErpResult<JsonValue> call(std::string_view method, const JsonValue& params) const override {
    const auto start = std::chrono::steady_clock::now();
    auto answer = inner_.call(method, params);
    const std::lock_guard lock(mutex_);
    starts_.push_back(start);
    requests_.push_back(std::chrono::steady_clock::now() - start);
    return answer;
  }
  ErpResult<RawAnswer> get_raw(std::string_view method, std::span<const QueryPair> query) const override {
    return inner_.get_raw(method, query);
  }

  std::vector<std::chrono::steady_clock::time_point> take_starts() const {
    const std::lock_guard lock(mutex_);
    return std::exchange(starts_, {});
  }
  std::vector<std::chrono::steady_clock::duration> take_requests() const {
    const std::lock_guard lock(mutex_);
    return std::exchange(requests_, {});
  }

 private:
  ErpClient inner_;
  mutable std::mutex mutex_;
  mutable std::vector<std::chrono::steady_clock::time_point> starts_;
  mutable std::vector<std::chrono::steady_clock::duration> requests_;
};

}  // namespace pos::bench
