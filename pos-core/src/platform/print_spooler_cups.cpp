#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cups/cups.h>
#include <fmt/core.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/platform/print_spooler.hpp"

namespace pos {

namespace {

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

bool succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

// The library's last error. When no IPP answer came back, the library words
// a lost or refused connection as an internal error or the service being
// unavailable; only then did the server not answer.
SpoolerError last_error(bool answered) {
  const ipp_status_t status = cupsLastError();
  SpoolerError::Kind kind = SpoolerError::Kind::refused;
  if (status == IPP_STATUS_ERROR_NOT_FOUND) {
    kind = SpoolerError::Kind::not_found;
  } else if (!answered && (status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)) {
    kind = SpoolerError::Kind::no_answer;
  }
  return {kind, fmt::format("{} (IPP status 0x{:04x})", cupsLastErrorString(), static_cast<int>(status))};
}

// A server that does not answer must not hold a printer's turn for long: the
// job watch asks every quarter second.
constexpr int kConnectMillis = 5000;
constexpr double kAnswerSeconds = 10;

SpoolerResult<Http> connect_print_server() {
  errno = 0;
  Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMillis, nullptr));
  if (http) httpSetTimeout(http.get(), kAnswerSeconds, nullptr, nullptr);
  if (!http) {
    const int code = errno == 0 ? ECONNREFUSED : errno;
    return std::unexpected(SpoolerError{
        SpoolerError::Kind::no_answer,
        fmt::format("cannot reach the print server {}: {} (os error {})", cupsServer(), std::strerror(code), code)});
  }
  return http;
}

// A queue's printer URI and the HTTP resource it is posted to, the name
// escaped for both.
struct QueueAddress {
  std::string uri;
  std::string resource;
};

SpoolerResult<QueueAddress> queue_address(const std::string& queue) {
  // The server's queue names hold none of these; in a path they would name
  // another resource than the queue.
  if (queue.find_first_of("/?#") != std::string::npos) {
    return std::unexpected(
        SpoolerError{SpoolerError::Kind::refused, fmt::format("the queue name {} makes no printer address", queue)});
  }
  char uri[HTTP_MAX_URI];
  char scheme[32];
  char user[HTTP_MAX_VALUE];
  char host[HTTP_MAX_HOST];
  char resource[HTTP_MAX_URI];
  int port = 0;
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                       queue.c_str()) < HTTP_URI_STATUS_OK ||
      httpSeparateURI(HTTP_URI_CODING_NONE, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                      resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return std::unexpected(
        SpoolerError{SpoolerError::Kind::refused, fmt::format("the queue name {} makes no printer address", queue)});
  }
  return QueueAddress{uri, resource};
}

// A request on the queue, as the user of this process.
Ipp queue_request(ipp_op_t operation, const QueueAddress& address) {
  Ipp request(ippNewRequest(operation));
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, address.uri.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// Sends the request (the library frees it) and answers the server's response
// when it reports success.
SpoolerResult<Ipp> send_request(http_t* http, Ipp request, const std::string& resource) {
  Ipp response(cupsDoRequest(http, request.release(), resource.c_str()));
  if (!response || !succeeded(ippGetStatusCode(response.get())))
    return std::unexpected(last_error(response != nullptr));
  return response;
}

// Reads the named attributes of a queue or of one of its jobs.
SpoolerResult<Ipp> read_attributes(const std::string& queue, ipp_op_t operation, std::optional<int> job,
                                   std::span<const char* const> names) {
  const auto address = queue_address(queue);
  if (!address) return std::unexpected(address.error());
  auto http = connect_print_server();
  if (!http) return std::unexpected(http.error());
  Ipp request = queue_request(operation, *address);
  if (job) ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", *job);
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(names.size()), nullptr, names.data());
  return send_request(http->get(), std::move(request), address->resource);
}

std::optional<int> enum_value(ipp_t* response, const char* name, int first, int last) {
  ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ENUM);
  if (attribute == nullptr) return std::nullopt;
  const int value = ippGetInteger(attribute, 0);
  if (value < first || value > last) return std::nullopt;
  return value;
}

SpoolerError unreadable(std::string_view what) {
  return {SpoolerError::Kind::refused, fmt::format("the print server did not report {}", what)};
}

// Sends the bytes as the job's one and last document.
SpoolerResult<void> send_document(http_t* http, const QueueAddress& address, int job, std::string_view title,
                                  std::span<const std::uint8_t> bytes) {
  Ipp request = queue_request(IPP_OP_SEND_DOCUMENT, address);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, std::string(title).c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_RAW);
  ippAddBoolean(request.get(), IPP_TAG_OPERATION, "last-document", 1);

  // The length covers the request and the document that follows it.
  if (cupsSendRequest(http, request.get(), address.resource.c_str(), ippLength(request.get()) + bytes.size()) !=
          HTTP_STATUS_CONTINUE ||
      cupsWriteRequestData(http, reinterpret_cast<const char*>(bytes.data()), bytes.size()) != HTTP_STATUS_CONTINUE) {
    return std::unexpected(last_error(false));
  }
  const Ipp response(cupsGetResponse(http, address.resource.c_str()));
  if (!response || !succeeded(ippGetStatusCode(response.get())))
    return std::unexpected(last_error(response != nullptr));
  return {};
}

bool discovered(const cups_dest_t& dest) {
  const char* type = cupsGetOption("printer-type", dest.num_options, dest.options);
  return type != nullptr && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_DISCOVERED) != 0;
}

}  // namespace

SpoolerResult<std::vector<std::string>> CupsPrintSpooler::destinations() const {
  auto http = connect_print_server();
  if (!http) return std::unexpected(http.error());
  struct Dests {
    int count = 0;
    cups_dest_t* list = nullptr;
    ~Dests() { cupsFreeDests(count, list); }
  } dests;
  dests.count = cupsGetDests2(http->get(), &dests.list);
  // A server without printers answers "not found".
  if (dests.count == 0 && !succeeded(cupsLastError()) && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    return std::unexpected(last_error(false));
  }
  std::vector<std::string> names;
  for (const cups_dest_t& dest : std::span(dests.list, static_cast<std::size_t>(dests.count))) {
    // Instances are the user's option sets on a printer, not printers; a
    // printer found on the network is not installed here.
    if (dest.instance != nullptr || dest.name == nullptr || *dest.name == '\0' || !is_valid_utf8(dest.name)) continue;
    if (discovered(dest)) continue;
    names.emplace_back(dest.name);
  }
  return names;
}

SpoolerResult<SpoolerPrinterState> CupsPrintSpooler::printer_state(const std::string& queue) const {
  static constexpr const char* kNames[] = {"printer-is-accepting-jobs", "printer-state", "printer-state-reasons"};
  const auto response = read_attributes(queue, IPP_OP_GET_PRINTER_ATTRIBUTES, std::nullopt, kNames);
  if (!response) return std::unexpected(response.error());
  ipp_attribute_t* accepting = ippFindAttribute(response->get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  const auto state = enum_value(response->get(), "printer-state", IPP_PSTATE_IDLE, IPP_PSTATE_STOPPED);
  if (accepting == nullptr || !state) return std::unexpected(unreadable("the printer's state"));

  // The states keep the protocol's order: idle 3, processing 4, stopped 5.
  SpoolerPrinterState printer{.accepting_jobs = ippGetBoolean(accepting, 0) != 0,
                              .state = static_cast<SpoolerPrinterState::State>(*state - IPP_PSTATE_IDLE),
                              .reasons = {}};
  ipp_attribute_t* reasons = ippFindAttribute(response->get(), "printer-state-reasons", IPP_TAG_KEYWORD);
  for (int i = 0; i < ippGetCount(reasons); ++i) {
    const char* reason = ippGetString(reasons, i, nullptr);
    if (reason != nullptr && std::string_view(reason) != "none") printer.reasons.emplace_back(reason);
  }
  return printer;
}

SpoolerResult<int> CupsPrintSpooler::send_raw_job(const std::string& queue, std::string_view title,
                                                  std::span<const std::uint8_t> bytes) const {
  const auto address = queue_address(queue);
  if (!address) return std::unexpected(address.error());
  auto http = connect_print_server();
  if (!http) return std::unexpected(http.error());

  Ipp request = queue_request(IPP_OP_CREATE_JOB, *address);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, std::string(title).c_str());
  const auto created = send_request(http->get(), std::move(request), address->resource);
  if (!created) return std::unexpected(created.error());
  ipp_attribute_t* id = ippFindAttribute(created->get(), "job-id", IPP_TAG_INTEGER);
  if (id == nullptr || ippGetInteger(id, 0) <= 0) return std::unexpected(unreadable("the new job's id"));
  const int job = ippGetInteger(id, 0);

  if (auto sent = send_document(http->get(), *address, job, title, bytes); !sent) {
    // A job without its document would wait on the server until it times out.
    if (!succeeded(cupsCancelJob2(http->get(), queue.c_str(), job, 0))) {
      log_warn(fmt::format("print job not cancelled: {}", last_error(false).message),
               {{"queue", queue}, {"job", std::to_string(job)}});
    }
    return std::unexpected(std::move(sent.error()));
  }
  return job;
}

SpoolerResult<SpoolerJobState> CupsPrintSpooler::job_state(const std::string& queue, int job) const {
  static constexpr const char* kNames[] = {"job-state"};
  const auto response = read_attributes(queue, IPP_OP_GET_JOB_ATTRIBUTES, job, kNames);
  if (!response) return std::unexpected(response.error());
  const auto state = enum_value(response->get(), "job-state", IPP_JSTATE_PENDING, IPP_JSTATE_COMPLETED);
  if (!state) return std::unexpected(unreadable("the job's state"));
  // The states keep the protocol's order, pending 3 to completed 9.
  return static_cast<SpoolerJobState>(*state - IPP_JSTATE_PENDING);
}

SpoolerResult<void> CupsPrintSpooler::cancel_job(const std::string& queue, int job) const {
  auto http = connect_print_server();
  if (!http) return std::unexpected(http.error());
  if (!succeeded(cupsCancelJob2(http->get(), queue.c_str(), job, 0))) return std::unexpected(last_error(false));
  return {};
}

}  // namespace pos
