#pragma once

// A paired till while its branch master may be away: what each call to the
// master says of its reachability, whose orders it holds, pushing one
// document's queued changes on demand, and its master found at a new address.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/hub/tls.hpp"
#include "pos-core/src/repo/branch/order_owner.hpp"

namespace pos {

class PosApp;

// How one call to the branch master went: answered unless it never reached
// it; succeeded when the answer was not an error.
struct HubCallResult {
  bool answered = false;
  bool succeeded = false;
};

// Sets the online flag from the call, keeps a successful contact's time, and
// refreshes the hub status when the flag changed. Never fails.
void note_hub_reachability(PosApp& app, HubCallResult call);

// The owner of an order carrying `owner_device_id` (`order_owner` in one
// database job). Blocking.
Result<OrderOwner> run_offline_db_task(PosApp& app, std::optional<std::string_view> owner_device_id);

// What became of a document's queued changes.
struct NothingLeft {
  bool operator==(const NothingLeft&) const = default;
};
struct BlockedChange {
  std::string event_id;
  std::string error;  // empty when none
  bool operator==(const BlockedChange&) const = default;
};
struct MasterUnreachable {
  std::int64_t queued = 0;
  bool operator==(const MasterUnreachable&) const = default;
};
struct StillQueued {
  std::int64_t queued = 0;
  bool operator==(const StillQueued&) const = default;
};
using PushNowOutcome = std::variant<NothingLeft, BlockedChange, MasterUnreachable, StillQueued>;

// Looks for the paired master at a new address and moves the link there;
// true when it moved. The pairing side implements it.
class MasterRediscovery {
 public:
  virtual ~MasterRediscovery() = default;
  virtual bool rediscover_branch_master(PosApp& app) = 0;
};

// On a terminal, pushes the queued changes of one document to the branch
// master now, under the sync lock and lease; the master being away is an
// outcome, not an error. `rediscovery` null looks nowhere else. Blocking.
Result<PushNowOutcome> push_document_now(PosApp& app, std::string_view document_type, std::string_view local_id,
                                         MasterRediscovery* rediscovery);

// A master as discovery found it on the network.
struct FoundMaster {
  std::string name;
  std::string address;
  std::string fingerprint;
};

// The first found master with the paired fingerprint at an address other
// than the stored one.
std::optional<MasterAddress> find_moved_master(std::span<const FoundMaster> found, std::string_view paired_fingerprint,
                                               std::string_view stored_address);

}  // namespace pos
