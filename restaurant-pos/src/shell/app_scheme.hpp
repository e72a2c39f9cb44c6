#pragma once

// Serves the embedded pages on the "tovira://app/" scheme: each file with its
// content type and the pages' content-security policy.

#include <span>
#include <string>

#include <webkit2/webkit2.h>

#include "restaurant-pos/src/shell/pages.hpp"

namespace tovira {

// Registers the scheme on `context`, marked secure. "tovira://app/" alone is
// `entry_page`; a path no file has answers 404. `pages` must outlive the
// context (the embedded set is static).
void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> pages, std::string entry_page);

}  // namespace tovira
