#pragma once

// Registering the till on one of its site's POS profiles (the outlet), or
// switching it to another: the site's registration and the outlet profile
// stored in one transaction, the old outlet's pulled data deleted with it.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/records/device/registration.hpp"

namespace restaurant {

// The site's registration answer checked against this till: server "Server
// registered a different device id", or server "Server returned an invalid
// device registration" for an offline prefix that is empty, longer than 24
// bytes or holds anything but ASCII letters, digits, '-' and '_', or a blank
// device short code.
pos::Result<void> check_register_result(const pos::RegisterResult& result, std::string_view device_id);

// What one registration writes.
struct TillRegistration {
  pos::RegisterResult result;
  std::string device_name;  // cleaned
  std::optional<std::string> actor;
  bool switching = false;
};

// In one IMMEDIATE transaction: when switching, the pulled catalogue, pricing
// rules and item groups, cashiers and sync cursors deleted; then the device
// profile's registration, the profile cache and a "device_registered" audit
// row. Any failure rolls all of it back.
pos::Result<void> store_registration(pos::Connection& connection, const TillRegistration& registration,
                                     const pos::Bootstrap& bootstrap, pos::Instant now);

}  // namespace restaurant
