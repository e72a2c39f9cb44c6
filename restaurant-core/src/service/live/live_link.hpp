#pragma once

// A terminal's live link with its outlet hub, one background task per
// process: the refresh list worked off, the device's queue reported, then
// one long poll of the hub's events whose orders are fetched with their
// holds and told to the interface. The first page after the link holds no
// cursor re-reads the hub's active orders, as a reset does, and the polls
// after it try again until that re-read works. When the hub answers again after it was
// away, what waited here is pushed first. Off a terminal the task only looks
// at the role every 15 s.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace restaurant {

class RestaurantService;

class LiveLink {
 public:
  // One pass; how long to wait before the next (zero: at once).
  std::chrono::seconds pass(const RestaurantService& service);

  const std::optional<std::string>& events_cursor() const { return events_cursor_; }
  bool hub_away() const { return hub_away_; }

 private:
  void handle_page(const RestaurantService& service, const struct EventsPage& page);

  std::optional<std::string> events_cursor_;
  // The hub's active orders are to be read again: no cursor yet, or a reset.
  bool reread_due_ = true;
  bool hub_away_ = false;
};

// Pushes the changes queued while the hub was away, in the order of their
// first queued event, then reports the queue again and wakes the sync.
void send_what_waited(const RestaurantService& service);

// Passes until the service is gone or `sleep` answers false (the shell
// stopping).
void run_live_link(const std::weak_ptr<const RestaurantService>& service,
                   const std::function<bool(std::chrono::seconds)>& sleep);

}  // namespace restaurant
