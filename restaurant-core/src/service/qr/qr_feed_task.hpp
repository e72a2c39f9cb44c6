#pragma once

// The QR feed task of the deciding device (a till of its own or the outlet
// hub, never a terminal): it polls the back office's QR device feed every few
// seconds, stores what it sends in `rest_qr`, one transaction per answer, and
// announces the change. Started once at start-up; ends only when its wait
// says so.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/qr/qr_feed.hpp"
#include "restaurant-core/src/qr/qr_settings.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// Between checks while QR ordering is off, not set up, or this is a terminal.
inline constexpr std::chrono::seconds kQrFeedIdleWait{15};

// The wait after a pass: `poll_seconds` held to 2 to 60 (3 without one),
// doubled per failure in a row up to four times, at most 60.
std::chrono::seconds qr_feed_wait(std::optional<std::uint64_t> poll_seconds, std::uint32_t failures);

// Stores each request in one transaction that the first failure rolls back;
// whether any of them changed.
Result<bool> store_qr_feed_batch(pos::Connection& db, const std::vector<pos::JsonValue>& requests, pos::Instant now);

// One pass with the settings the cycle loaded: the device profile, the feed
// call with the version last seen, and the answer stored (an answer without
// requests writes nothing). Nothing to do (off, no key, a till not set up) is
// a success; a failure is its message.
std::expected<void, std::string> poll_qr_feed_once(const RestaurantService& service, const QrFeedSource& feed,
                                                   const QrSettings& settings);

// Cycles until `sleep` answers false or the service is gone; the first cycle
// runs at once. Holds the service only while a cycle runs.
void run_qr_feed_task(const std::weak_ptr<const RestaurantService>& service, std::shared_ptr<const QrFeedSource> feed,
                      const std::function<bool(std::chrono::seconds)>& sleep);

}  // namespace restaurant
