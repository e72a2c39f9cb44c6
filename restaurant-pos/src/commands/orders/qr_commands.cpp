/*
 * Answers the commands on QR requests by handing the named arguments to the service and writing
 * out what it returns. An error from the service ends the command at TRY_ASSIGN and becomes its
 * answer. Listing, rejecting and finishing all go out through the JSON form of QrRequestView.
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

// Approving has a result type of its own, and its serializer's return is the answer as it stands,
// without record_answer.
Answer qr_approve(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::QrApproveResult result,
             input.service().qr_approve(input.record<restaurant::QrApproveInput>("input")));
  return restaurant::serialize_qr_approve_result(result);
}

Answer qr_reject(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::QrRequestView view,
             input.service().qr_reject(input.text("request"), input.text("reason")));
  return record_answer(restaurant::qr_request_view_json(view));
}

Answer qr_done(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::QrRequestView view, input.service().qr_done(input.text("request")));
  return record_answer(restaurant::qr_request_view_json(view));
}

}  // namespace tovira::commands
