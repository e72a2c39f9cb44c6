#pragma once

// What a request to the site outside the back-office client needs: the
// update check's URL, the Authorization value from the stored credential and,
// on a terminal, its branch hub's certificate fingerprint.

#include <optional>
#include <string>
#include <string_view>

#include "pos-core/src/base/error.hpp"

namespace pos {

class PosApp;

struct UpdateEndpoint {
  // The check URL with the updater's markers "{{target}}", "{{arch}}" and
  // "{{current_version}}" still in it.
  std::string url;
  // "token {key}:{secret}"; sensitive, it only goes into request headers.
  std::string authorization;
  // A terminal's hub fingerprint as stored; none on any other device.
  std::optional<std::string> hub_fingerprint;
};

// "{server}/api/method/{method}?target={{target}}-{{arch}}&current_version=
// {{current_version}}&device_id={id}": the server without trailing "/", the
// device id percent-encoded byte by byte (letters, digits and "-._~" kept).
std::string update_check_url(std::string_view server_url, std::string_view method, std::string_view device_id);

// None while the device is not registered (no server URL, short code, POS
// Profile or offline prefix) or has no usable stored credential; a failed
// database or credential job is the core's error.
Result<std::optional<UpdateEndpoint>> erp_token_header(PosApp& app);

}  // namespace pos
