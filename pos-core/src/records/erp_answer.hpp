#pragma once

// The back office's answers to signing in, exchanging the key and asking what
// the server can do. Members given twice are refused; other members ignored.

#include <cstdint>
#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// Answer of "auth.login".
struct LoginResult {
  std::string user;
  std::optional<std::string> full_name;
  std::string api_key;
  std::string api_secret;
  std::optional<std::string> key_kind;  // "device": a key of this device alone
  std::optional<std::string> pin_seal_key;

  bool operator==(const LoginResult&) const = default;
};

// Answer of "device.rekey_device".
struct RekeyResult {
  std::string user;
  std::string api_key;
  std::string api_secret;
  std::optional<std::string> key_kind;
  std::optional<std::string> pin_seal_key;

  bool operator==(const RekeyResult&) const = default;
};

struct Features {
  bool sales = false;
  bool returns = false;
  bool fawtara = false;
  bool verify_page = false;

  bool operator==(const Features&) const = default;
};

// Answer of "sync.get_sync_capabilities".
struct Capabilities {
  std::int64_t protocol_version = 0;
  std::optional<std::string> app_version{};
  std::optional<std::string> frappe_version{};
  std::optional<std::string> erpnext_version{};
  std::optional<std::string> server_time{};
  std::optional<std::string> site_timezone{};
  std::string user{};
  Features features{};

  bool operator==(const Capabilities&) const = default;
};

JsonResult<LoginResult> read_login_result(const JsonValue& value);
JsonResult<RekeyResult> read_rekey_result(const JsonValue& value);
JsonResult<Capabilities> read_capabilities(const JsonValue& value);

// An answer sent as a positional array must carry every member: "invalid
// length {n}, expected {expecting} with {members} elements" otherwise.
JsonResult<void> require_every_element(const JsonValue& value, std::size_t members, std::string_view expecting);

}  // namespace pos
