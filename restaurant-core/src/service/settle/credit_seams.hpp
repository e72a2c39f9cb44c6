#pragma once

// The roads a House Account tender reaches at settlement: the customer's
// status asked of the server at pay time, whether the cached outstanding still
// holds, and the timer that bounds the wait for the server. Each is
// implemented once by the road that owns it; tests script them.

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>

#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/repo/credit/customer.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// What the server said of a customer's House Account at pay time.
struct CreditRefresh {
  bool check_applies = true;           // false: the answer says the pay-time check does not apply
  std::optional<bool> credit_enabled;  // the customer's switch, when the answer carries it

  bool operator==(const CreditRefresh&) const = default;
};

class CreditStatusSeam {
 public:
  virtual ~CreditStatusSeam() = default;

  // Asks the server for the customer's status and stores it; the core's error
  // when the server cannot be asked. Called on a thread of its own, which the
  // settlement may stop waiting for: it must be safe to call from any thread.
  virtual Result<CreditRefresh> fetch_credit_status(const pos::CustomerRow& customer) = 0;
};

// Whether the customer's cached outstanding still holds, and that outstanding.
struct CreditActivity {
  bool holds = false;
  std::int64_t outstanding_minor = 0;

  bool operator==(const CreditActivity&) const = default;
};

class CreditActivitySeam {
 public:
  virtual ~CreditActivitySeam() = default;

  // Inside the caller's job: the cached outstanding holds when it was fetched
  // within the last 300 seconds and nothing put on the customer's House
  // Account since is unsent.
  virtual Result<CreditActivity> recent_credit_activity(pos::Connection& connection, const pos::CustomerRow& customer,
                                                        std::uint32_t precision) = 0;
};

// Bounds the wait for a pay-time answer.
class RefreshTimer {
 public:
  virtual ~RefreshTimer() = default;

  // Waits until `answer` is ready or `limit` has passed; true when the answer
  // came within it.
  virtual bool answered_within(const std::future<Result<CreditRefresh>>& answer, std::chrono::milliseconds limit) = 0;
};

// Waits on the steady clock.
class SteadyRefreshTimer final : public RefreshTimer {
 public:
  bool answered_within(const std::future<Result<CreditRefresh>>& answer, std::chrono::milliseconds limit) override {
    return answer.wait_for(limit) == std::future_status::ready;
  }
};

}  // namespace restaurant
