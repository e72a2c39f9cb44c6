/*
 * Keeps one stop token per thread and lets another thread stop registered tasks through their
 * sources. Scopes on a thread must end in reverse order, since each puts back the token it
 * replaced.
 */
#include "pos-core/src/erp/transfer_stop.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace pos {

namespace {

thread_local std::stop_token current_stop;

}  // namespace

ScopedTransferStop::ScopedTransferStop(std::stop_token stop)
    : previous_(std::exchange(current_stop, std::move(stop))) {}

ScopedTransferStop::~ScopedTransferStop() { current_stop = std::move(previous_); }

const std::stop_token& transfer_stop_token() { return current_stop; }

TransferCuts::Running::Running(TransferCuts& cuts, const std::stop_token& follow)
    : cuts_(cuts), follow_(follow, AskStop{source_}), installed_(source_.get_token()) {
  const std::lock_guard lock(cuts_.mutex_);
  cuts_.running_.push_back(source_);
}

TransferCuts::Running::~Running() {
  const std::lock_guard lock(cuts_.mutex_);
  // Stop sources compare equal only when they share a stop state, so this removes just this task's
  // entry.
  std::erase(cuts_.running_, source_);
}

bool TransferCuts::cut() {
  const std::lock_guard lock(mutex_);
  // Stop callbacks run right here with the mutex held, so they must not create or destroy a
  // Running of these cuts.
  for (std::stop_source& source : running_) source.request_stop();
  return !running_.empty();
}

}  // namespace pos
