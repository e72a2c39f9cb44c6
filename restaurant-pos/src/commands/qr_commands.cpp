/*
 * Answers with the list of QR requests: the service supplies the views, and its error, if there is
 * one, becomes the answer instead.
 */
#include <vector>

#include "restaurant-core/src/qr/qr_views.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

Answer qr_list(const CommandInput& input) {
  TRY_ASSIGN(const std::vector<restaurant::QrRequestView> views, input.service().qr_list());
  return record_answer(restaurant::qr_request_views_json(views));
}

}  // namespace tovira::commands
