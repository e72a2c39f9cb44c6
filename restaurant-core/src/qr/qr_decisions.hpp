#pragma once

// How a QR request takes its one decision on the device holding the outlet's
// requests: whether it still may, and the decision written with its outbox
// event for the back office inside the caller's transaction.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/sync/outbox.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/qr/qr_records.hpp"
#include "restaurant-core/src/qr/qr_views.hpp"

namespace restaurant {

inline constexpr std::string_view kQrRequestDocType = "Tovira QR Request";

// The refusal text when the request can no longer take `action` ("approve",
// "reject" or "done") at `now`; none when it can.
std::optional<std::string> check_qr_decidable(const QrStoredRequest& stored, std::string_view action, pos::Instant now,
                                              std::int64_t expire_minutes);

// "QR order #12 · reject", "QR request #3 · done".
std::string qr_decision_label(std::string_view action, std::int64_t request_no);

// The request's newest outbox event unless it is done.
Result<std::optional<std::string>> qr_request_open_event(pos::Connection& db, std::string_view name);

struct QrDecisionWrite {
  const QrStoredRequest& stored;
  std::string action;
  pos::JsonValue payload;
  QrDecision decision;
};

// Queues the decision's event after the request's open one and stores the
// local status and decision. not_found "QR request {} is not on this device"
// when the row is gone; the caller's transaction then rolls the event back.
Result<void> record_qr_decision(pos::EventQueue& queue, const QrDecisionWrite& write);

}  // namespace restaurant
