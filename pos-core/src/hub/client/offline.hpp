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
#include "pos-core/src/hub/server/tls.hpp"
#include "pos-core/src/repo/branch/order_owner.hpp"
#include "pos-core/src/service/branch_master_call.hpp"

namespace pos {

class PosApp;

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
// The master could not be reached: the caller stops pushing other
// documents and tells the user it is away.
struct MasterUnreachable {
  std::int64_t queued = 0;
  bool operator==(const MasterUnreachable&) const = default;
};
struct StillQueued {
  std::int64_t queued = 0;
  bool operator==(const StillQueued&) const = default;
};
using PushNowOutcome = std::variant<NothingLeft, BlockedChange, MasterUnreachable, StillQueued>;

// On a terminal, pushes the queued changes of one document to the branch
// master now, under the sync lock and lease (an expired lease of a till that
// died is taken back first); the master being away is an outcome, not an
// error. Nothing is sent while the master asked the till to hold back. A
// push that found the master away looks for it once through the core's
// master finder and pushes again where it moved. Blocking.
Result<PushNowOutcome> push_document_now(PosApp& app, std::string_view document_type, std::string_view local_id);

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
