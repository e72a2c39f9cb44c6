#include "pos-core/src/erp/transfer_stop.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace pos {

namespace {

thread_local std::stop_token current_stop;

struct Cuttable {
  const void* owner;
  std::stop_source source;
};

// The running cuttable stops of every owner.
struct CuttableList {
  std::mutex mutex;
  std::vector<Cuttable> running;
};

CuttableList& cuttable_list() {
  static CuttableList list;
  return list;
}

}  // namespace

ScopedTransferStop::ScopedTransferStop(std::stop_token stop)
    : previous_(std::exchange(current_stop, std::move(stop))) {}

ScopedTransferStop::~ScopedTransferStop() { current_stop = std::move(previous_); }

const std::stop_token& transfer_stop_token() { return current_stop; }

CuttableTransfers::CuttableTransfers(const void* owner, const std::stop_token& follow)
    : follow_(follow, AskStop{source_}), installed_(source_.get_token()) {
  CuttableList& list = cuttable_list();
  const std::lock_guard lock(list.mutex);
  list.running.push_back({owner, source_});
}

CuttableTransfers::~CuttableTransfers() {
  CuttableList& list = cuttable_list();
  const std::lock_guard lock(list.mutex);
  std::erase_if(list.running, [&](const Cuttable& entry) { return entry.source == source_; });
}

bool cut_transfers(const void* owner) {
  CuttableList& list = cuttable_list();
  const std::lock_guard lock(list.mutex);
  bool cut = false;
  for (Cuttable& entry : list.running) {
    if (entry.owner != owner) continue;
    entry.source.request_stop();
    cut = true;
  }
  return cut;
}

}  // namespace pos
