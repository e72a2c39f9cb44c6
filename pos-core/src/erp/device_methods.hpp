#pragma once

// The typed sign-in and device methods on the back office: parameters built,
// the method called through an ErpClient, the answer read into its record.
// An answer that does not read is decode with the reader's message.

#include <optional>
#include <string_view>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/device/registration.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"
#include "pos-core/src/records/sales/server_invoice.hpp"

namespace pos {

// Needs no Authorization: signing in is what hands out the key.
ErpResult<LoginResult> login(const ErpClient& client, std::string_view user, std::string_view password,
                             std::string_view device_id, std::optional<std::string_view> device_type = std::nullopt);

ErpResult<Bootstrap> get_bootstrap(const ErpClient& client, std::string_view device_id);

struct DeviceRegistration {
  std::string_view device_id;
  std::string_view device_name;
  std::string_view pos_profile;
  std::string_view app_version;
  std::string_view platform;
  std::optional<std::string_view> device_type = std::nullopt;
};

ErpResult<RegisterResult> register_device(const ErpClient& client, const DeviceRegistration& registration);

// "device.rekey_device": a key of this device's own in place of a user's.
ErpResult<RekeyResult> exchange_device_key(const ErpClient& client, std::string_view device_id);

// "sync.get_sync_capabilities", which also proves the link's key works.
ErpResult<Capabilities> get_sync_capabilities(const ErpClient& client);

// not_found "Invoice {} not found on server" when the server has none.
ErpResult<ServerInvoice> get_invoice_for_return(const ErpClient& client, std::string_view device_id,
                                                std::string_view invoice);

// The object's "restaurant_mode" member read as on, off or undecided.
RestaurantMode restaurant_mode_flag(const JsonValue& object);

}  // namespace pos
