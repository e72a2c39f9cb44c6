/*
 * Turns a received HTTP answer (status, body and optional retry delay) into either a JSON result
 * or an ErpError. read_call_answer parses the body once, unwraps a 2xx itself and hands any other
 * status to refusal_error, which picks the error kind by status and takes its readable text from
 * refusal_of. A body that is not JSON is an error on a 2xx, but on a refusal it only costs the
 * detail, which then falls back to the reason phrase. Nothing is kept between calls.
 */
#include "pos-core/src/erp/answer.hpp"

#include <charconv>
#include <vector>

#include "pos-core/src/base/html_text.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/json/parse.hpp"

namespace pos {

namespace {

// A missing key and a value that is not a string both give null, so callers handle them alike. The
// pointer refers into `object` and must not outlive it.
const std::string* text_member(const JsonValue& object, std::string_view key) {
  const JsonValue* member = object.find(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

// Frappe sends its messages as a JSON text of a list whose entries are often
// JSON texts themselves.
std::vector<std::string> server_messages(const JsonValue& body) {
  std::vector<std::string> messages;
  const std::string* list_text = text_member(body, "_server_messages");
  if (list_text == nullptr) return messages;
  // The member is text that itself holds JSON, so it needs a second parse; text that does not
  // parse to a list counts as no messages, and refusal_of then tries its other sources.
  const auto list = parse_json(*list_text);
  if (!list || !list->is_array()) return messages;
  for (const JsonValue& entry : list->items()) {
    // Stays empty for an entry of another kind, or an object without a text "message"; the check
    // at the end of the loop drops those.
    std::string message;
    if (entry.is_object()) {
      if (const std::string* text = text_member(entry, "message")) message = *text;
    } else if (entry.is_string()) {
      const auto inner = parse_json(entry.as_string());
      const std::string* text = inner && inner->is_object() ? text_member(*inner, "message") : nullptr;
      // A string that is not JSON, or holds no text "message", is itself taken as the message:
      // both "No stock" and "{\"message\": \"No stock\"}" give "No stock".
      message = text != nullptr ? *text : entry.as_string();
    }
    // Tags go before the empty check, so that an entry of markup alone does not leave a blank part
    // in the joined detail.
    message = strip_html_tags(message);
    if (!message.empty()) messages.push_back(std::move(message));
  }
  return messages;
}

// The last line of a traceback, after the exception class when it names one.
std::string_view exception_message(std::string_view exception) {
  // The final newline must go first, or the search below would find it and leave an empty last
  // line. "Traceback\nValidationError: Qty: 0\n" becomes "ValidationError: Qty: 0", then "Qty: 0",
  // since only the first ": " is cut at.
  if (exception.ends_with('\n')) exception.remove_suffix(1);
  if (const auto newline = exception.rfind('\n'); newline != std::string_view::npos) {
    exception.remove_prefix(newline + 1);
  }
  // With "\r\n" line ends, the "\r" is still there once the "\n" is gone.
  if (exception.ends_with('\r')) exception.remove_suffix(1);
  if (const auto colon = exception.find(": "); colon != std::string_view::npos) exception.remove_prefix(colon + 2);
  return exception;
}

// Never empty: 404 gives "Not Found", and a status without a phrase, such as 599, gives "error".
std::string fallback_detail(std::uint16_t status) {
  const auto phrase = http_reason_phrase(status);
  return phrase.empty() ? "error" : std::string(phrase);
}

// As refusal_of fills it, `detail` is never empty, while `exception_type` may be absent or hold an
// empty string.
struct Refusal {
  std::string detail;
  std::optional<std::string> exception_type;
};

// `body` must be an object. Sources are tried from the most readable down: the server messages,
// then "message", then the last line of "exception", then the exception type, then the status's
// phrase.
Refusal refusal_of(std::uint16_t status, const JsonValue& body) {
  Refusal refusal;
  if (const std::string* type = text_member(body, "exc_type")) refusal.exception_type = *type;
  std::vector<std::string> messages = server_messages(body);
  if (messages.empty()) {
    // A text "message" keeps "exception" from being read, even when nothing is left of it without
    // its tags.
    if (const std::string* message = text_member(body, "message")) {
      messages.push_back(strip_html_tags(*message));
    } else if (const std::string* exception = text_member(body, "exception")) {
      messages.push_back(strip_html_tags(exception_message(*exception)));
    }
  }
  for (const auto& message : messages) {
    // The separator goes only between parts: "A" and "B" give "A; B".
    if (!refusal.detail.empty()) refusal.detail += "; ";
    refusal.detail += message;
  }
  if (refusal.detail.empty()) {
    refusal.detail =
        refusal.exception_type && !refusal.exception_type->empty() ? *refusal.exception_type : fallback_detail(status);
  }
  return refusal;
}

// Either of two marks is enough: an "error" object with the code, or the exception type. An
// "error" that is not an object is passed over and the type still decides.
bool asks_for_rekey(const JsonValue& body) {
  const JsonValue* error = body.find("error");
  if (error != nullptr && error->is_object()) {
    const std::string* code = text_member(*error, "code");
    if (code != nullptr && *code == "rekey_required") return true;
  }
  const std::string* type = text_member(body, "exc_type");
  return type != nullptr && *type == "RekeyRequiredError";
}

// The status alone picks the kind, except that a 403 and a 404 also look at the body. Statuses
// without a branch of their own, such as 400, 409 or a 302, end as a frappe error with detail,
// type and status.
ErpError refusal_error(std::uint16_t status, const std::optional<JsonValue>& body,
                       std::optional<std::uint64_t> retry_after) {
  // False for a body that did not parse and for JSON that is no object; it guards the uses of
  // *body below.
  const bool is_object = body && body->is_object();
  Refusal refusal = is_object ? refusal_of(status, *body) : Refusal{fallback_detail(status), std::nullopt};
  if (status == 401) return ErpError::auth(status, std::move(refusal.detail));
  if (status == 403) {
    // Tested before the general 403, which would otherwise report a request for a new key as an
    // ordinary auth error.
    if (is_object && asks_for_rekey(*body)) return ErpError::rekey_required();
    // The type tells a branch master's refusals apart (a removed till's).
    ErpError refused = ErpError::auth(status, std::move(refusal.detail));
    refused.exception_type = std::move(refusal.exception_type);
    return refused;
  }
  if (status == 404) {
    // A 404 of this type is kept as the method's own refusal, with its type and status, instead of
    // not_found. An absent type never compares equal.
    if (refusal.exception_type == "ValidationError") {
      return ErpError::frappe(std::move(refusal.detail), std::move(refusal.exception_type), status);
    }
    return ErpError::not_found(std::move(refusal.detail));
  }
  // The detail is dropped here; only the delay goes on, and it may be none.
  if (status == 429) return ErpError::rate_limited(retry_after);
  if (status >= 500 && status <= 599) {
    // The type tells a branch master's busy reply from its other 503s.
    ErpError failed = ErpError::server(status, std::move(refusal.detail));
    failed.exception_type = std::move(refusal.exception_type);
    return failed;
  }
  return ErpError::frappe(std::move(refusal.detail), std::move(refusal.exception_type), status);
}

}  // namespace

// The views are of string literals, so they stay valid for the whole process. Statuses not listed,
// such as 306, give an empty view.
std::string_view http_reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// Empty text passes; parse_retry_after turns that away itself.
bool is_visible_header_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

// Blanks are trimmed before the sign is looked for, so " +120 " gives 120. from_chars takes no
// sign for an unsigned type, so "++5" and "-5" give none.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  if (!is_visible_header_text(value)) return std::nullopt;
  value = trim(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // from_chars stops without an error at the first character that is no digit, so "12s" is caught
  // only by the end check; a number too large for 64 bits is caught by the error.
  if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return seconds;
}

// A result that is not an object is returned whole. From an object only "message" is taken, and
// one without it still succeeds, with a default JsonValue.
ErpResult<JsonValue> read_call_answer(std::uint16_t status, std::string_view body,
                                      std::optional<std::uint64_t> retry_after) {
  auto parsed = parse_json(body);
  std::optional<JsonValue> json;
  // A failed parse is no error yet: `json` stays empty, and the status decides what that means.
  if (parsed) json = std::move(*parsed);
  if (status >= 200 && status <= 299) {
    if (!json) return std::unexpected(ErpError::decode("response is not JSON"));
    if (!json->is_object()) return std::move(*json);
    if (auto message = json->remove("message")) return std::move(*message);
    return JsonValue{};
  }
  return std::unexpected(refusal_error(status, json, retry_after));
}

}  // namespace pos
