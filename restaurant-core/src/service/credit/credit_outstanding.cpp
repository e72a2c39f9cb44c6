/*
 * Finds out from ERPNext what is still open on an invoice and which settlements it has. A terminal
 * asks through the outlet hub, any other device asks the site itself, and both answers are read by
 * invoice_outstanding_answer. Three outcomes are kept apart: an empty optional when nobody could
 * be asked, not_found when the server answered null, and an error for the rest.
 */
#include "restaurant-core/src/service/credit/credit_outstanding.hpp"

#include <fmt/format.h>

#include "pos-core/src/app.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/lenient.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/sync/update.hpp"
#include "restaurant-core/src/service/erp_result.hpp"
#include "restaurant-core/src/service/service_seams.hpp"
#include "restaurant-core/src/service/setup/support_operations.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

// The site's answer, posted with the device's token to its own site only
// (https, no redirect followed). No answer, or no https site to send the
// token to, is no information.
Result<std::optional<pos::JsonValue>> ask_site(const RestaurantService& service, std::string_view name) {
  pos::PosApp& app = service.app();
  TRY_ASSIGN(const std::optional<ServerCall> call, server_call(service));
  if (!call) return std::nullopt;
  // The id is read in a database job of its own that ends before the request goes out, so the
  // database task is not held up by the network.
  TRY_ASSIGN(const std::string device_id, job_result(app.db_task(load_device_id)));
  pos::JsonValue body = pos::JsonValue::object();
  body.set("device_id", device_id);
  body.set("invoice", std::string(name));
  Result<pos::JsonValue> answer = post_server_call(service, *call, kInvoiceOutstandingMethod, body);
  if (!answer) {
    const ErrorCode code = answer.error().code;
    // Only these two codes mean that nobody could be asked. Any other failure, such as a refusal
    // by the server, is passed on so that it is not mistaken for being offline.
    if (code == ErrorCode::offline || code == ErrorCode::not_configured) return std::nullopt;
    return std::unexpected(std::move(answer.error()));
  }
  // A JSON null is returned as a filled optional holding null, which later becomes not_found; an
  // empty optional would say that no answer came.
  return std::move(*answer);
}

}  // namespace

pos::JsonResult<InvoiceOutstanding> read_invoice_outstanding(const pos::JsonValue& value) {
  InvoiceOutstanding out;
  TRY(pos::read_record(value, {.expecting = "struct InvoiceOutstanding"},
                       pos::field("outstanding", out.outstanding, pos::decimal_or_none),
                       pos::defaulted("settlements", out.settlements, [](const pos::JsonValue& list) {
                         return pos::read_list(list, pos::read_invoice_settlement);
                       })));
  return out;
}

Result<InvoiceOutstanding> invoice_outstanding_answer(const pos::JsonValue& value, std::string_view name) {
  // Must come before the read: null is the server's way of saying it does not know the invoice,
  // and would otherwise surface as a serialization error.
  if (value.is_null()) {
    return std::unexpected(RestaurantError(ErrorCode::not_found, fmt::format("Invoice {} not found on server", name)));
  }
  auto read = read_invoice_outstanding(value);
  if (!read) return std::unexpected(serialization_error(read.error().text()));
  return std::move(*read);
}

// A till without a device profile gives an empty id, not an error, and the caller sends it on as
// it is.
Result<std::string> load_device_id(pos::Connection& connection) {
  TRY_ASSIGN(const std::optional<pos::DeviceProfile> profile, from_core(pos::load_device_profile(connection)));
  return profile ? profile->device_id : std::string();
}

Result<std::optional<InvoiceOutstanding>> fetch_invoice_outstanding(const RestaurantService& service,
                                                                    std::string_view name) {
  std::optional<pos::JsonValue> answer;
  if (service.outlet_hub().device_role() == pos::DeviceRole::terminal) {
    pos::JsonValue arguments = pos::JsonValue::object();
    arguments.set("invoice", std::string(name));
    TRY_ASSIGN(HubReply reply, service.outlet_hub().call_outlet_hub(kInvoiceOutstandingRequest, arguments));
    // An absent hub is no information, just as an offline site is in the other branch; errors from
    // the hub call itself have already returned.
    if (reply.hub_away) return std::nullopt;
    answer = std::move(reply.answer);
  } else {
    TRY_ASSIGN(answer, ask_site(service, name));
    if (!answer) return std::nullopt;
  }
  // Both routes meet here, so a null or unreadable answer gives the same error whichever way it
  // came.
  TRY_ASSIGN(InvoiceOutstanding outstanding, invoice_outstanding_answer(*answer, name));
  return outstanding;
}

// Passes the server's answer on unread, null included, and leaves its meaning to the device that
// asked. The body carries that device's id, not the id of the till running this.
Result<pos::JsonValue> invoice_outstanding_for_device(const RestaurantService& service, std::string_view name,
                                                      std::string_view device_id) {
  const std::optional<pos::ErpClient> link = service.app().erp_link();
  // No link is an error here, unlike in ask_site, because the plain JSON result has no way to say
  // that nobody was asked; a null would read as an unknown invoice.
  if (!link) return std::unexpected(RestaurantError(ErrorCode::offline, "The outlet hub is not connected to ERPNext"));
  pos::JsonValue body = pos::JsonValue::object();
  body.set("device_id", std::string(device_id));
  body.set("invoice", std::string(name));
  // The link puts the core's method prefix in front.
  return from_erp(link->call("credit.get_invoice_outstanding", body));
}

}  // namespace restaurant
