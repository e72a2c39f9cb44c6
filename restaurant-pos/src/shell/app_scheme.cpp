/*
 * Serves the embedded pages to WebKit under the application's own scheme. register_app_scheme
 * hands WebKit the page list and the entry page, and WebKit passes them back to serve with each
 * request. serve looks the address up and answers from memory, with status 404 and a short text
 * when no file matches. Both kinds of answer carry the content security policy.
 */
#include "restaurant-pos/src/shell/app_scheme.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <libsoup/soup.h>

#include "restaurant-pos/src/shell/app_info.hpp"

namespace tovira {

namespace {

// Owns the entry page's name but only views the pages, so the embedded files must outlive the
// registration.
struct AppSite {
  std::span<const EmbeddedFile> pages;
  std::string entry_page;
};

constexpr std::string_view kNotFound = "Not found";

// The comparison is case-sensitive, and an unlisted extension is served as plain bytes. A new kind
// of page file needs a row here to get its proper type.
const char* content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, const char*> kTypes[] = {
      {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"}, {".css", "text/css"},
      {".png", "image/png"},  {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},    {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},   {".json", "application/json"},
  };
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

// The file an address of the app origin names; query and fragment are not
// part of the path.
const EmbeddedFile* find_file(std::string_view uri, const AppSite& site) {
  if (!uri.starts_with(kAppOrigin)) return nullptr;
  std::string_view path = uri.substr(kAppOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = site.entry_page;
  // The path must equal an embedded one exactly; percent escapes are not decoded.
  const auto found = std::ranges::find(site.pages, path, &EmbeddedFile::path);
  return found == site.pages.end() ? nullptr : &*found;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& site = *static_cast<const AppSite*>(data);
  const EmbeddedFile* file = find_file(webkit_uri_scheme_request_get_uri(request), site);
  const void* bytes = file ? static_cast<const void*>(file->bytes.data()) : kNotFound.data();
  const auto size = static_cast<gssize>(file ? file->bytes.size() : kNotFound.size());
  // The null destroy function means the stream reads the bytes in place and never frees them, so
  // they must stay valid while WebKit reads.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, size, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  const char* type = file ? content_type_for(file->path) : "text/plain";
  webkit_uri_scheme_response_set_status(response, file ? 200 : 404, file ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  // The response takes ownership of the headers, which is why they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only the references made here; WebKit holds its own for as long as it needs them.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> pages, std::string entry_page) {
  // A string, because the C calls below need text that ends in a null byte.
  const std::string scheme(kAppScheme);
  // WebKit keeps the AppSite for later requests and frees it through the lambda, so it must not be
  // deleted elsewhere.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, new AppSite{pages, std::move(entry_page)},
                                         [](gpointer data) { delete static_cast<AppSite*>(data); });
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace tovira
