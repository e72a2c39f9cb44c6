#pragma once

// Sending the outbox to the back office (or a terminal's hub): up to 40
// cycles, each leasing at most 20 due events, one "sync.push_batch" request
// per device the events belong to, the answers recorded before the next
// cycle.

#include <span>
#include <string_view>
#include <vector>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/outbox_queries.hpp"

namespace pos {

class PosApp;

inline constexpr int kPushCycles = 40;

// The events of one cycle that belong to one device, in cycle order.
struct DeviceGroup {
  std::string device_id;
  std::vector<OutboxEvent> events;
};

// By `origin_device_id`, this device's own events under `own_device_id`;
// groups in the order their first event came.
std::vector<DeviceGroup> split_device_groups(std::vector<OutboxEvent> batch, std::string_view own_device_id);

// The parameters of "sync.push_batch": "device_id" and "events", each event
// with its origin's sequence number when it has one.
JsonValue push_request_json(const DeviceGroup& group);

// True when the push stopped on a failure, whose reason is then in the sync
// status; false when it ended normally (nothing left, or every cycle run: the
// sync is then woken for the rest).
bool push_outbox(PosApp& app, const ErpClient& client, std::string_view device_id);

}  // namespace pos
