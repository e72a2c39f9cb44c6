#include "pos-core/src/erp/server_url.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <memory>
#include <optional>

#include <curl/curl.h>
#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/erp/url_standard.hpp"

namespace pos {

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part of the URL, none when curl holds none (or an empty one).
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  if (out.empty()) return std::nullopt;
  return out;
}

using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// The URL's host in lower case, an international name in its ASCII form
// (not curl's conversion, which depends on the process locale). None without
// a host or for a name that has no ASCII form.
std::optional<std::string> ascii_host(CURLU* url) {
  auto host = url_part(url, CURLUPART_HOST);
  if (!host) return std::nullopt;
  if (std::ranges::all_of(*host, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return ascii_lower(std::move(*host));
  }
  return idna_ascii(*host);
}

}  // namespace

std::expected<ParsedUrl, std::string> parse_url(std::string_view text) {
  const std::string trimmed(trim(text));
  UrlHandle url(curl_url());
  if (!url) return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(code)));
  std::string host = ascii_host(url.get()).value_or("");
  if (!host.empty()) curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
  return ParsedUrl{.url = url_part(url.get(), CURLUPART_URL).value_or(trimmed),
                   .scheme = ascii_lower(url_part(url.get(), CURLUPART_SCHEME).value_or("")),
                   .host = std::move(host),
                   .port = url_part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT),
                   .path = url_part(url.get(), CURLUPART_PATH).value_or("/")};
}

bool is_ip_host(std::string_view host) {
  if (host.starts_with('[')) return true;  // only an IPv6 address is bracketed, zone or not
  unsigned char address[16];
  const std::string text(host);
  return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

std::expected<std::string, std::string> validate_server_url(std::string_view text) {
  const std::string_view trimmed = trim(text);
  const std::optional<std::string> scheme = url_scheme(trimmed);
  const std::optional<StandardUrl> url = read_standard_url(trimmed);
  // A scheme the reader does not know is still a URL, just not an https one.
  if (!scheme || (!url && is_standard_scheme(*scheme))) return std::unexpected("Server URL is not a valid URL");
  if (*scheme != "https") return std::unexpected("Server URL must start with https://");
  // An https URL always has a host: an empty one is no URL at all.
  if (url->has_username || url->has_password) return std::unexpected("Server URL must not contain credentials");
  if (url->has_query || url->has_fragment) return std::unexpected("Server URL must not contain a query or fragment");
  std::string base = "https://" + url->host;
  if (url->port) base += fmt::format(":{}", *url->port);
  base += url->path;
  while (base.ends_with('/')) base.pop_back();
  return base;
}

}  // namespace pos
