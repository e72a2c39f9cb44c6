#include "pos-core/src/erp/transfer_stop.hpp"

#include <utility>

namespace pos {

namespace {

thread_local std::stop_token current_stop;

}  // namespace

ScopedTransferStop::ScopedTransferStop(std::stop_token stop)
    : previous_(std::exchange(current_stop, std::move(stop))) {}

ScopedTransferStop::~ScopedTransferStop() { current_stop = std::move(previous_); }

const std::stop_token& transfer_stop_token() { return current_stop; }

}  // namespace pos
