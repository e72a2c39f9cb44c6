#pragma once

// Web addresses read as the URL Standard reads them, for the schemes a till
// may be pointed at (http, https, ws, wss, ftp): the parser browsers share,
// so an address a person copies from one reads the same here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

struct StandardUrl {
  std::string scheme;  // lower case
  bool has_username = false;
  bool has_password = false;
  // A domain in ASCII lower case (an international name in its ASCII
  // form), an IPv4 address in dotted decimal or an IPv6 address in its
  // brackets, compressed.
  std::string host;
  std::optional<std::uint16_t> port;  // none for the scheme's default
  std::string path;                   // "/" at least, percent-encoded
  bool has_query = false;             // a "?" was given, even an empty one
  bool has_fragment = false;          // a "#" was given, even an empty one
};

// The text's scheme in lower case when it starts with one ("https:"), after
// the leading controls and spaces the parser drops.
std::optional<std::string> url_scheme(std::string_view text);

// Whether the reader knows the scheme (lower case): one of those above.
bool is_standard_scheme(std::string_view scheme);

// The URL of `text` when its scheme is one of those above and the text is a
// URL by the Standard's rules; none otherwise.
std::optional<StandardUrl> read_standard_url(std::string_view text);

// An international domain name in its ASCII form, lower case (libidn2 reads
// UTF-8 whatever the process locale); none for a name that has no such form.
std::optional<std::string> idna_ascii(const std::string& name);

}  // namespace pos
