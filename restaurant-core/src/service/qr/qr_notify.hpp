#pragma once

// On the outlet hub, a change of the stored QR requests told to every paired
// device, which then fetches the list again.

#include "restaurant-core/src/service/sync/status_listener.hpp"

namespace restaurant {

// "qr://changed" with data {} to the topic "*"; a failure is only logged at
// debug level ("could not publish QR changes: {}"): the next change
// publishes again.
void publish_qr_changed(HubEventPublisher& publisher);

}  // namespace restaurant
