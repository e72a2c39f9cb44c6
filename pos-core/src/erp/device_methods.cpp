/*
 * Builds a method name and a JSON object of text parameters for each typed call, sends them
 * through the caller's ErpClient and reads the answer into a record. A failed call returns the
 * client's ErpError before any reading starts, and an answer that cannot be read becomes a decode
 * error. Nothing is kept between calls.
 */
#include "pos-core/src/erp/device_methods.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"

namespace pos {

namespace {

// The reader's message without a position: the answer's text is the server's.
template <class Reader>
auto read_answer(const JsonValue& answer, Reader reader) -> ErpResult<typename decltype(reader(answer))::value_type> {
  // The reader's result type supplies the record type, so the reader must return an expected whose
  // error carries a message.
  auto record = reader(answer);
  if (!record) return std::unexpected(ErpError::decode(std::move(record).error().message));
  return std::move(*record);
}

// Members without a value are left out: login without a device_type sends three members, not four.
// An empty text still counts as a value and is sent.
JsonValue text_params(std::initializer_list<std::pair<std::string_view, std::optional<std::string_view>>> members) {
  JsonValue params = JsonValue::object();
  for (const auto& [name, value] : members) {
    if (value) params.set(name, JsonValue(*value));  // absent, never null, when the caller has none
  }
  return params;
}

}  // namespace

ErpResult<LoginResult> login(const ErpClient& client, std::string_view user, std::string_view password,
                             std::string_view device_id, std::optional<std::string_view> device_type) {
  TRY_ASSIGN(
      const auto answer,
      client.call(
          "auth.login",
          text_params({{"usr", user}, {"pwd", password}, {"device_id", device_id}, {"device_type", device_type}})));
  return read_answer(answer, read_login_result);
}

// Does not go through read_answer, which hands its reader a const answer: here the answer is moved
// into read_bootstrap, so the decode mapping is repeated.
ErpResult<Bootstrap> get_bootstrap(const ErpClient& client, std::string_view device_id) {
  TRY_ASSIGN(auto answer, client.call("device.get_bootstrap", text_params({{"device_id", device_id}})));
  auto bootstrap = read_bootstrap(std::move(answer));
  if (!bootstrap) return std::unexpected(ErpError::decode(std::move(bootstrap).error().message));
  return std::move(*bootstrap);
}

// Only device_type can be missing from the request; the other five members go out even when empty.
ErpResult<RegisterResult> register_device(const ErpClient& client, const DeviceRegistration& registration) {
  TRY_ASSIGN(const auto answer,
             client.call("device.register_device", text_params({{"device_id", registration.device_id},
                                                                {"device_name", registration.device_name},
                                                                {"pos_profile", registration.pos_profile},
                                                                {"app_version", registration.app_version},
                                                                {"platform", registration.platform},
                                                                {"device_type", registration.device_type}})));
  return read_answer(answer, read_register_result);
}

ErpResult<RekeyResult> exchange_device_key(const ErpClient& client, std::string_view device_id) {
  TRY_ASSIGN(const auto answer, client.call("device.rekey_device", text_params({{"device_id", device_id}})));
  return read_answer(answer, read_rekey_result);
}

ErpResult<Capabilities> get_sync_capabilities(const ErpClient& client) {
  TRY_ASSIGN(const auto answer, client.call("sync.get_sync_capabilities", JsonValue::object()));
  return read_answer(answer, read_capabilities);
}

ErpResult<ServerInvoice> get_invoice_for_return(const ErpClient& client, std::string_view device_id,
                                                std::string_view invoice) {
  TRY_ASSIGN(const auto answer, client.call("returns.get_invoice_for_return",
                                            text_params({{"device_id", device_id}, {"invoice", invoice}})));
  // Tested before reading, so a missing invoice is reported as not_found with its name, not as an
  // answer that failed to read.
  if (answer.is_null())
    return std::unexpected(ErpError::not_found(fmt::format("Invoice {} not found on server", invoice)));
  return read_answer(answer, read_server_invoice);
}

// Puts the one member into an otherwise default row, so that restaurant_mode makes the decision
// here too. A missing member leaves the key out of the row; a null one is passed on as null.
RestaurantMode restaurant_mode_flag(const JsonValue& object) {
  PosProfileRow row;
  if (const JsonValue* mode = object.find("restaurant_mode")) row.other.emplace("restaurant_mode", *mode);
  return restaurant_mode(row);
}

}  // namespace pos
