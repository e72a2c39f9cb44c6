#pragma once

// Pulling master data and the server's changes: every registered entity in
// turn, page after page from its stored cursor, each page applied with its
// cursor in one database job, at most 400 pages of an entity in one pull.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/erp/error.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"

namespace pos {

class PosApp;
class Session;

inline constexpr int kPullPagesPerEntity = 400;
inline constexpr int kPullPageLimit = 500;

// What a pull runs over besides the facade and its link.
struct PullSources {
  std::span<const PullEntity> entities;  // in the order they are pulled
  Session* session;                      // null: pages carry no PIN key and a hub's key is not kept
  const PulledPageRelay* hub_relay;      // null: a branch hub keeps no copy for its terminals
};

// The parameters of "sync.pull_changes" for one page; "pin_seal" only when
// asked for.
JsonValue pull_request_json(std::string_view device_id, std::string_view entity,
                            const std::optional<std::string>& cursor, bool pin_seal);

// True when a failed pull says the server does not know the entity: a
// server error whose body, or a Frappe error whose message, names an unknown
// or unsupported entity, and any Frappe validation error.
bool server_lacks_entity(const ErpError& error);

// Pulls every entity of `sources` under one run id, the phase
// `PullingChanges`. True when the pull stopped on a failure, whose reason is
// then in the sync status; false when every entity was pulled.
bool pull_changes(PosApp& app, const ErpClient& client, std::string_view device_id, const PullSources& sources);

}  // namespace pos
