#pragma once

// The blocking pool: the worker threads that service code, database jobs and
// credential-store calls run on. A caller hands its work over and waits, so
// service code stays plain synchronous C++. A caller on a thread that may block
// anyway (the pool's own, or one marked with BlockingThread) runs the work
// itself instead: it would only sit waiting for another thread to do it.

#include <cstddef>
#include <exception>
#include <future>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/core.h>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

// Marks the calling thread, while it lives, as one whose work may block, such
// as a worker running command tasks: work it hands to a blocking pool then runs
// in place, with no hop to a pool thread and back, and needs no pool thread
// free. Threads that must not block (event loops, the window's main loop) are
// never marked and still hand their work over. The mark held before comes
// back after.
class BlockingThread {
 public:
  BlockingThread();
  BlockingThread(const BlockingThread&) = delete;
  BlockingThread& operator=(const BlockingThread&) = delete;
  ~BlockingThread();

  // Whether the calling thread is marked.
  static bool marked();

 private:
  bool previous_;
};

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads = default_size()) : pool_(threads) {}
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Lets the work already handed over finish.
  ~BlockingPool() { pool_.join(); }

  // Hands `work` over without waiting: for callers that must not block, which
  // hear of the outcome through the work itself.
  template <class Work>
  void post(Work&& work) {
    boost::asio::post(pool_, std::forward<Work>(work));
  }

  // Twice the cores, at least 8 (work here mostly waits on the disk, the
  // credential store or the network) and at most 32.
  static std::size_t default_size();

  // Runs `work` on a pool thread and waits for its result, a Result passing
  // through unchanged. Work that could not finish (it threw, or the pool
  // dropped it) gives a database-kind error, `failure` ("... failed: {}")
  // filled with what went wrong. Work handed over from a pool thread runs
  // there at once: waiting for a second thread could exhaust the pool. So does
  // work handed over from a marked thread, which would only wait.
  template <class Work>
  auto run(std::string_view failure, Work&& work) -> typename AsResult<std::invoke_result_t<Work&>>::type {
    using Out = typename AsResult<std::invoke_result_t<Work&>>::type;
    auto failed = [&](std::string_view what) {
      return Out(std::unexpect, CoreError::database(fmt::format(fmt::runtime(failure), what)));
    };
    try {
      if (BlockingThread::marked() || pool_.get_executor().running_in_this_thread()) return invoke<Out>(work);
      std::promise<Out> promise;
      std::future<Out> future = promise.get_future();
      boost::asio::post(pool_, [&work, promise = std::move(promise)]() mutable {
        try {
          promise.set_value(invoke<Out>(work));
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
      });
      return future.get();
    } catch (const std::future_error& error) {
      if (error.code() == std::future_errc::broken_promise) return failed("the task was cancelled");
      return failed(error.what());
    } catch (const std::exception& error) {
      return failed(error.what());
    } catch (...) {
      return failed("the task ended abnormally");
    }
  }

 private:
  template <class Out, class Work>
  static Out invoke(Work& work) {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      return {};
    } else {
      return work();
    }
  }

  boost::asio::thread_pool pool_;
};

inline constexpr std::string_view kCredentialTaskFailed = "credential task failed: {}";
inline constexpr std::string_view kBackgroundTaskFailed = "background task failed: {}";
inline constexpr std::string_view kPinCheckFailed = "PIN check failed: {}";

}  // namespace pos
