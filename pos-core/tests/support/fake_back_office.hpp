#pragma once

// A fake back office for the sync: a real HTTPS server on 127.0.0.1 with a
// throwaway certificate, answering the methods of a sync pass as the site
// does, inside the {"message": ...} envelope: the bootstrap, the
// capabilities, the push, the pull by entity and cursor, the e-invoicing
// statuses, the device key exchange, the device registration and a
// customer's credit figures and open bills.
//
// The push keeps every event it accepted with its payload hash and the name
// it gave: a repeat of a kept event is a "duplicate" under the same name,
// another payload under a kept id a "payload_conflict". Once a key is set (or
// handed out by the key exchange) only that key is accepted, and any other
// Authorization is refused with 401. Every call is logged in order, and a
// queue of faults is played on the next requests, or on the next request of
// a given method.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/records/erp/erp_answer.hpp"
#include "pos-core/tests/support/fake_back_office_pass.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/profile_text.hpp"

namespace pos::testing {

// The URL path of a core method ("device.get_bootstrap") as the client sends it.
inline std::string fake_method_path(std::string_view method) {
  return fmt::format("/api/method/{}{}", kDefaultMethodPrefix, method);
}
// The user every key of the fake belongs to.
inline constexpr std::string_view kBackOfficeUser = "till@example";

// What the fake does with one request instead of answering it plainly.
enum class BackOfficeFault {
  validation_error,  // 417 with a Frappe ValidationError body; nothing changes
  server_error,      // 500 with a Frappe exception body; nothing changes
  stall,             // does the method's work (keeps a batch, swaps a key), then never answers
  two_results,       // a push answered with a second, refusing result for the first event behind its first;
                     // any other method answers plainly
  hang_up_before,    // closes the connection before anything changes
  hang_up_after,     // does the method's work, then closes the connection: the answer is lost
  rekey_required,    // 403 asking the till to exchange its key; nothing changes
  rate_limited,      // 429 with the Retry-After set by set_retry_after; nothing changes
};

inline std::string_view back_office_fault_name(BackOfficeFault fault) {
  switch (fault) {
    case BackOfficeFault::validation_error: return "validation_error";
    case BackOfficeFault::server_error: return "server_error";
    case BackOfficeFault::stall: return "stall";
    case BackOfficeFault::two_results: return "two_results";
    case BackOfficeFault::hang_up_before: return "hang_up_before";
    case BackOfficeFault::hang_up_after: return "hang_up_after";
    case BackOfficeFault::rekey_required: return "rekey_required";
    case BackOfficeFault::rate_limited: return "rate_limited";
  }
  return "?";
}

// One event of a recorded batch, as it came.
struct PushedEvent {
  std::string event_id;
  std::string aggregate_type;
  std::optional<std::int64_t> sequence_no;
  std::string payload_hash;
  JsonValue payload;
};

// One "sync.push_batch" request and the fault it met, if any.
struct PushBatch {
  std::string device_id;
  std::vector<PushedEvent> events;
  std::optional<BackOfficeFault> fault;
};

struct KeptDocument {
  std::string payload_hash;
  std::string name;
};

// One request as the fake took it: the method without the core prefix
// ("device.get_bootstrap"), its parameters (null when the body was not
// JSON) and the fault it met.
struct BackOfficeCall {
  std::string method;
  JsonValue params;
  std::optional<BackOfficeFault> fault;
};

// An API key pair and the kind of key the site says it is ("user", "device").
struct BackOfficeKey {
  std::string key;
  std::string secret;
  std::string kind;

  std::string authorization() const { return fmt::format("token {}:{}", key, secret); }
};

class FakeBackOffice {
 public:
  // Closing after every answer makes each request open a new connection, so
  // the client sees a hang-up instead of quietly sending again on a fresh
  // connection (what a client does when a kept-alive one turns out closed).
  enum class Connections { close_after_answer, keep_alive };

  explicit FakeBackOffice(const std::filesystem::path& folder,
                          Connections connections = Connections::close_after_answer)
      : certificate_(TestCertificate::make(folder, "back-office")),
        keep_alive_(connections == Connections::keep_alive),
        bootstrap_(*parse_json(profile_text())),
        server_(certificate_) {
    for (const std::string_view method :
         {"device.get_bootstrap", "sync.get_sync_capabilities", "sync.push_batch", "sync.pull_changes",
          "fawtara.get_status", "device.rekey_device", "credit.get_status", "credit.get_open_invoices",
          "credit.get_invoice_outstanding", "device.register_device"}) {
      server_.on(fake_method_path(method),
                 [this, method](const RecordedRequest& request) { return dispatch(method, request); });
    }
  }
  FakeBackOffice(const FakeBackOffice&) = delete;
  FakeBackOffice& operator=(const FakeBackOffice&) = delete;

  std::string base_url() const { return server_.base_url(); }
  const std::filesystem::path& ca_file() const { return certificate_.cert_file; }
  const TestHttpsServer& server() const { return server_; }
  // The site down or back: while down, every connection is reset at once.
  void refuse_connections(bool refusing) { server_.refuse_connections(refusing); }

  // A link to the fake under a key, trusting its certificate.
  ErpClient client(std::string_view key, std::string_view secret, ErpHttpOptions options = {}) const {
    const ErpConnector connector(MethodPrefixes{}, TlsConfig{.ca_file = ca_file()}, options);
    auto connected = connector.connect(base_url(), key, secret);
    if (!connected) throw std::runtime_error(connected.error().message);
    return *connected;
  }

  // The next requests meet these faults, one each, in order.
  void queue_fault(BackOfficeFault fault) {
    const std::lock_guard lock(mutex_);
    faults_.push_back({std::nullopt, fault});
  }
  // The next request of this method ("sync.pull_changes") meets the fault.
  void queue_fault(std::string_view method, BackOfficeFault fault) {
    const std::lock_guard lock(mutex_);
    faults_.push_back({std::string(method), fault});
  }
  // The faults still queued are dropped: every request is answered plainly.
  void clear_faults() {
    const std::lock_guard lock(mutex_);
    faults_.clear();
  }
  // The Retry-After of a rate_limited answer in whole seconds; none sends none.
  void set_retry_after(std::optional<std::uint64_t> seconds) {
    const std::lock_guard lock(mutex_);
    retry_after_ = seconds;
  }

  // From now on only this key is accepted; the bootstrap names its kind.
  // Until then any Authorization is, and the bootstrap names no key kind.
  void set_key(BackOfficeKey key) {
    const std::lock_guard lock(mutex_);
    key_ = std::move(key);
  }
  std::optional<BackOfficeKey> key() const {
    const std::lock_guard lock(mutex_);
    return key_;
  }

  // The outlet profile "device.get_bootstrap" answers, as JSON text; the
  // fake adds "key_kind" to an object and names the asking device in its
  // "device".
  void set_bootstrap(std::string_view text) {
    auto document = parse_json(text);
    if (!document) throw std::invalid_argument("the bootstrap is not JSON");
    const std::lock_guard lock(mutex_);
    bootstrap_ = std::move(*document);
  }
  // What "sync.get_sync_capabilities" offers.
  void set_capabilities(Features features, std::optional<std::string> site_timezone) {
    const std::lock_guard lock(mutex_);
    features_ = features;
    site_timezone_ = std::move(site_timezone);
  }
  // Appends to the entity's change stream; an entity never added is unknown
  // to the site.
  void add_changes(const std::string& entity, std::vector<JsonValue> records,
                   std::vector<std::string> tombstones = {}) {
    const std::lock_guard lock(mutex_);
    streams_[entity].add(std::move(records), std::move(tombstones));
  }
  // The e-invoicing status "fawtara.get_status" reports for a sale.
  void set_fawtara_status(const std::string& local_id, std::string status,
                          std::optional<std::string> document_id = std::nullopt) {
    const std::lock_guard lock(mutex_);
    fawtara_[local_id] = {std::move(status), std::move(document_id)};
  }
  // What "credit.get_status" and "credit.get_open_invoices" answer for a
  // customer (by ERP name); a customer never set gets null, as the site
  // answers for one it does not have. "credit.get_open_invoices" sends at
  // most the request's "limit" invoices, and "more" when it held some back.
  void set_credit_status(const std::string& customer, JsonValue status) {
    const std::lock_guard lock(mutex_);
    credit_status_.insert_or_assign(customer, std::move(status));
  }
  void set_open_invoices(const std::string& customer, JsonValue answer) {
    const std::lock_guard lock(mutex_);
    open_invoices_.insert_or_assign(customer, std::move(answer));
  }
  // What "credit.get_invoice_outstanding" answers for an invoice (by ERP
  // name); null for one never set.
  void set_invoice_outstanding(const std::string& invoice, JsonValue answer) {
    const std::lock_guard lock(mutex_);
    invoice_outstanding_.insert_or_assign(invoice, std::move(answer));
  }
  // The site lacks this method from now on: 404, as for any method it never had.
  void remove_method(std::string_view method) {
    const std::lock_guard lock(mutex_);
    missing_.emplace(method);
  }

  // From now on the site refuses every event of this document type with a
  // validation error of this text.
  void refuse_type(std::string aggregate_type, std::string message) {
    const std::lock_guard lock(mutex_);
    refused_types_.insert_or_assign(std::move(aggregate_type), std::move(message));
  }

  // From now on the site's result for each kept event of this document type
  // carries `key` with `value`, as the site tells a document's new state.
  void answer_type_with(std::string aggregate_type, std::string key, JsonValue value) {
    const std::lock_guard lock(mutex_);
    type_answers_.insert_or_assign(std::move(aggregate_type), std::pair(std::move(key), std::move(value)));
  }

  // The site already has this event, as from an earlier life of the till.
  void keep(const std::string& event_id, std::string payload_hash, std::string name) {
    const std::lock_guard lock(mutex_);
    kept_[event_id] = {std::move(payload_hash), std::move(name)};
  }

  std::vector<BackOfficeCall> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  // The methods asked, in order, a pull followed by its entity:
  // "device.get_bootstrap", "sync.pull_changes item", ...
  std::vector<std::string> asked() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> asked;
    for (const auto& call : calls_) {
      asked.push_back(call.method == "sync.pull_changes"
                          ? fmt::format("{} {}", call.method, text_member(call.params, "entity"))
                          : call.method);
    }
    return asked;
  }
  std::vector<PushBatch> batches() const {
    const std::lock_guard lock(mutex_);
    return batches_;
  }
  std::map<std::string, KeptDocument, std::less<>> kept() const {
    const std::lock_guard lock(mutex_);
    return kept_;
  }
  // Events answered "duplicate": sent again after the site had kept them.
  std::size_t duplicates() const {
    const std::lock_guard lock(mutex_);
    return duplicates_;
  }
  // How often the event came, over every batch.
  std::size_t times_sent(std::string_view event_id) const {
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& batch : batches_) {
      for (const auto& event : batch.events) count += event.event_id == event_id ? 1 : 0;
    }
    return count;
  }

  // Waits until `count` batches have been recorded; false when `limit` passed first.
  bool wait_for_batches(std::size_t count, std::chrono::seconds limit) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, limit, [&] { return batches_.size() >= count; });
  }
  // Waits until `count` requests of any method have come; false when `limit` passed first.
  bool wait_for_calls(std::size_t count, std::chrono::seconds limit) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
  }

 private:
  struct QueuedFault {
    std::optional<std::string> method;  // none: whatever comes next
    BackOfficeFault fault;
  };
  struct FawtaraStatus {
    std::string status;
    std::optional<std::string> document_id;
  };

  static std::string text_member(const JsonValue& object, std::string_view key) {
    const JsonValue* member = object.is_object() ? object.find(key) : nullptr;
    return member != nullptr && member->is_string() ? member->as_string() : std::string();
  }

  static PushBatch read_batch(const JsonValue& params) {
    PushBatch batch{text_member(params, "device_id"), {}, std::nullopt};
    const JsonValue* events = params.is_object() ? params.find("events") : nullptr;
    if (events == nullptr || !events->is_array()) return batch;
    for (const JsonValue& event : events->items()) {
      const JsonValue* sequence_no = event.is_object() ? event.find("sequence_no") : nullptr;
      const JsonValue* payload = event.is_object() ? event.find("payload") : nullptr;
      batch.events.push_back({text_member(event, "event_id"), text_member(event, "aggregate_type"),
                              sequence_no != nullptr ? sequence_no->as_int64() : std::nullopt,
                              text_member(event, "payload_hash"), payload != nullptr ? *payload : JsonValue()});
    }
    return batch;
  }

  static JsonValue error_result(std::string_view event_id, std::string_view code, std::string message) {
    JsonValue error = JsonValue::object();
    error.set("code", code);
    error.set("message", std::move(message));
    error.set("retryable", false);
    JsonValue result = JsonValue::object();
    result.set("event_id", event_id);
    result.set("status", "error");
    result.set("error", std::move(error));
    return result;
  }

  ScriptedReply answer(unsigned status, std::string body) const {
    ScriptedReply reply = ScriptedReply::json(status, std::move(body));
    reply.keep_alive = keep_alive_;
    return reply;
  }
  ScriptedReply refuse(std::string_view message) const { return answer(417, office_body::validation(message)); }
  ScriptedReply result(JsonValue message) const { return answer(200, office_body::envelope(std::move(message))); }

  // The first queued fault for this method or for any. Under the lock.
  std::optional<BackOfficeFault> take_fault(std::string_view method) {
    for (auto queued = faults_.begin(); queued != faults_.end(); ++queued) {
      if (!queued->method || *queued->method == method) {
        const BackOfficeFault fault = queued->fault;
        faults_.erase(queued);
        return fault;
      }
    }
    return std::nullopt;
  }

  // The answer that replaces the method's own, for faults that leave the
  // site unchanged. Under the lock.
  std::optional<ScriptedReply> refusal_for(std::optional<BackOfficeFault> fault) const {
    if (!fault) return std::nullopt;
    switch (*fault) {
      case BackOfficeFault::hang_up_before: return ScriptedReply::hang_up();
      case BackOfficeFault::validation_error: return refuse("Posting date 2026-03-07 is in a closed accounting period");
      case BackOfficeFault::server_error: return answer(500, office_body::exception());
      case BackOfficeFault::rekey_required: return answer(403, office_body::rekey_required());
      case BackOfficeFault::rate_limited: {
        ScriptedReply reply = answer(429, office_body::rate_limited());
        if (retry_after_) reply.headers.emplace_back("Retry-After", std::to_string(*retry_after_));
        return reply;
      }
      case BackOfficeFault::stall:
      case BackOfficeFault::two_results:
      case BackOfficeFault::hang_up_after: return std::nullopt;
    }
    return std::nullopt;
  }

  ScriptedReply dispatch(std::string_view method, const RecordedRequest& request) {
    const auto parsed = parse_json(request.body);
    const JsonValue params = parsed ? *parsed : JsonValue();
    std::unique_lock lock(mutex_);
    const std::optional<BackOfficeFault> fault = take_fault(method);
    calls_.push_back({std::string(method), params, fault});
    std::optional<PushBatch> batch;
    if (method == "sync.push_batch") {
      batch = read_batch(params);
      batch->fault = fault;
      batches_.push_back(*batch);
    }
    recorded_.notify_all();

    if (auto refusal = refusal_for(fault)) return std::move(*refusal);
    if (missing_.contains(method)) {
      return answer(404, office_body::method_missing(fmt::format("{}{}", kDefaultMethodPrefix, method)));
    }
    if (key_ && request.header("Authorization") != key_->authorization()) {
      return answer(401, office_body::not_authorised());
    }

    ScriptedReply reply = refuse("Invalid request");
    if (method == "sync.push_batch") {
      if (params.is_object()) reply = push_batch(batch->events, fault == BackOfficeFault::two_results);
    } else if (method == "device.get_bootstrap") {
      reply = bootstrap(params);
    } else if (method == "sync.get_sync_capabilities") {
      reply = capabilities();
    } else if (method == "sync.pull_changes") {
      reply = pull_changes(params);
    } else if (method == "fawtara.get_status") {
      reply = fawtara_status(params);
    } else if (method == "device.rekey_device") {
      reply = rekey_device();
    } else if (method == "credit.get_status") {
      reply = credit_status(params);
    } else if (method == "credit.get_open_invoices") {
      reply = open_invoices(params);
    } else if (method == "credit.get_invoice_outstanding") {
      const auto found = invoice_outstanding_.find(text_member(params, "invoice"));
      reply = result(found == invoice_outstanding_.end() ? JsonValue() : found->second);
    } else if (method == "device.register_device") {
      reply = register_device(params);
    }
    if (fault == BackOfficeFault::stall) return ScriptedReply::stall();
    if (fault == BackOfficeFault::hang_up_after) return ScriptedReply::hang_up();
    return reply;
  }

  // The site's answer for one event; keeps it when it is new. Under the lock.
  JsonValue accept(const PushedEvent& event) {
    if (event.event_id.empty()) return error_result("", "validation", "Event has no event_id");
    if (const auto refused = refused_types_.find(event.aggregate_type); refused != refused_types_.end()) {
      return error_result(event.event_id, "validation", refused->second);
    }
    auto found = kept_.find(event.event_id);
    const bool repeat = found != kept_.end();
    if (repeat && found->second.payload_hash != event.payload_hash) {
      return error_result(event.event_id, "payload_conflict",
                          fmt::format("Event {} was already received with another payload", event.event_id));
    }
    if (repeat) {
      ++duplicates_;
    } else {
      found =
          kept_.emplace(event.event_id, KeptDocument{event.payload_hash, fmt::format("BO-2026-{:05}", ++named_)}).first;
    }
    JsonValue result = JsonValue::object();
    result.set("event_id", event.event_id);
    result.set("status", repeat ? "duplicate" : "ok");
    result.set("doctype", event.aggregate_type);
    result.set("name", found->second.name);
    result.set("docstatus", 1);
    result.set("modified", "2026-03-07 09:00:00.000000");
    if (const auto told = type_answers_.find(event.aggregate_type); told != type_answers_.end()) {
      result.set(told->second.first, told->second.second);
    }
    return result;
  }

  ScriptedReply push_batch(const std::vector<PushedEvent>& events, bool two_results) {
    JsonValue results = JsonValue::array();
    for (const auto& event : events) {
      results.push_back(accept(event));
      if (two_results && results.items().size() == 1) {
        results.push_back(error_result(event.event_id, "validation", "Customer is disabled"));
      }
    }
    JsonValue message = JsonValue::object();
    message.set("results", std::move(results));
    return result(std::move(message));
  }

  // The set profile, named for the asking device as the site names it.
  ScriptedReply bootstrap(const JsonValue& params) const {
    JsonValue document = bootstrap_;
    if (key_ && document.is_object()) document.set("key_kind", key_->kind);
    const std::string device_id = text_member(params, "device_id");
    if (const JsonValue* device = document.is_object() ? document.find("device") : nullptr;
        device != nullptr && device->is_object() && !device_id.empty()) {
      JsonValue named = *device;
      named.set("device_id", device_id);
      document.set("device", std::move(named));
    }
    return result(std::move(document));
  }

  ScriptedReply capabilities() const {
    JsonValue features = JsonValue::object();
    features.set("sales", features_.sales);
    features.set("returns", features_.returns);
    features.set("fawtara", features_.fawtara);
    features.set("verify_page", features_.verify_page);
    JsonValue answer = JsonValue::object();
    answer.set("protocol_version", 1);
    answer.set("user", kBackOfficeUser);
    if (site_timezone_) answer.set("site_timezone", *site_timezone_);
    answer.set("features", std::move(features));
    return result(std::move(answer));
  }

  // A page of the entity's stream after the request's cursor, of at most the
  // request's "limit" changes.
  ScriptedReply pull_changes(const JsonValue& params) const {
    const std::string entity = text_member(params, "entity");
    const auto stream = streams_.find(entity);
    if (stream == streams_.end()) return refuse(fmt::format("Unknown entity: {}", entity));
    const JsonValue* cursor = params.is_object() ? params.find("cursor") : nullptr;
    if (cursor != nullptr && !cursor->is_null() && !cursor->is_string()) return refuse("Invalid cursor");
    const JsonValue* limit = params.is_object() ? params.find("limit") : nullptr;
    const auto asked = limit != nullptr ? limit->as_int64() : std::nullopt;
    if (!asked || *asked < 1) return refuse("Invalid limit");
    auto page = stream->second.page(
        entity, cursor != nullptr && cursor->is_string() ? std::optional(cursor->as_string()) : std::nullopt,
        static_cast<std::size_t>(*asked));
    if (!page) return refuse(fmt::format("Invalid cursor for {}", entity));
    return result(std::move(*page));
  }

  // A record for every asked sale the site has a status for.
  ScriptedReply fawtara_status(const JsonValue& params) const {
    const JsonValue* ids = params.is_object() ? params.find("local_ids") : nullptr;
    if (ids == nullptr || !ids->is_array()) return refuse("local_ids must be a list");
    JsonValue results = JsonValue::array();
    for (const JsonValue& id : ids->items()) {
      const auto found = id.is_string() ? fawtara_.find(id.as_string()) : fawtara_.end();
      if (found == fawtara_.end()) continue;
      JsonValue record = JsonValue::object();
      record.set("local_id", found->first);
      record.set("fawtara_status", found->second.status);
      record.set("document_id", found->second.document_id ? JsonValue(*found->second.document_id) : JsonValue());
      results.push_back(std::move(record));
    }
    JsonValue message = JsonValue::object();
    message.set("results", std::move(results));
    return result(std::move(message));
  }

  ScriptedReply credit_status(const JsonValue& params) const {
    const auto found = credit_status_.find(text_member(params, "customer"));
    return result(found == credit_status_.end() ? JsonValue() : found->second);
  }

  ScriptedReply open_invoices(const JsonValue& params) const {
    const auto found = open_invoices_.find(text_member(params, "customer"));
    if (found == open_invoices_.end()) return result(JsonValue());
    const JsonValue* limit = params.is_object() ? params.find("limit") : nullptr;
    const auto asked = limit != nullptr ? limit->as_int64() : std::nullopt;
    if (!asked || *asked < 1) return refuse("Invalid limit");
    JsonValue answer = found->second;
    const JsonValue* given = answer.is_object() ? answer.find("invoices") : nullptr;
    if (given != nullptr && given->is_array() && std::cmp_greater(given->items().size(), *asked)) {
      JsonValue sent = JsonValue::array();
      for (std::size_t i = 0; std::cmp_less(i, *asked); ++i) sent.push_back(given->items()[i]);
      answer.set("invoices", std::move(sent));
      answer.set("more", true);
    }
    return result(std::move(answer));
  }

  // Each device its own short code and prefix, "D1" and "D1-" for the first
  // one registered, kept when it registers again.
  ScriptedReply register_device(const JsonValue& params) {
    const std::string device_id = text_member(params, "device_id");
    if (device_id.empty()) return refuse("device_id is required");
    auto [found, added] = devices_.try_emplace(device_id, devices_.size() + 1);
    (void)added;
    const std::string profile = text_member(params, "pos_profile");
    JsonValue answer = JsonValue::object();
    answer.set("device_id", device_id);
    answer.set("device_short", fmt::format("D{}", found->second));
    answer.set("pos_profile", profile.empty() ? std::string("Main Street POS") : profile);
    answer.set("offline_prefix", fmt::format("D{}-", found->second));
    return result(std::move(answer));
  }

  // A new device key, from now on the only one accepted.
  ScriptedReply rekey_device() {
    ++rekeys_;
    key_ = BackOfficeKey{fmt::format("device-key-{}", rekeys_), fmt::format("device-secret-{}", rekeys_), "device"};
    JsonValue answer = JsonValue::object();
    answer.set("user", kBackOfficeUser);
    answer.set("api_key", key_->key);
    answer.set("api_secret", key_->secret);
    answer.set("key_kind", key_->kind);
    return result(std::move(answer));
  }

  TestCertificate certificate_;
  bool keep_alive_;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::deque<QueuedFault> faults_;
  std::optional<std::uint64_t> retry_after_ = 30;
  std::optional<BackOfficeKey> key_;
  int rekeys_ = 0;
  JsonValue bootstrap_;
  Features features_{.sales = true, .returns = true, .fawtara = false, .verify_page = false};
  std::optional<std::string> site_timezone_ = "Asia/Amman";
  std::map<std::string, FakeChangeStream, std::less<>> streams_;
  std::map<std::string, FawtaraStatus, std::less<>> fawtara_;
  std::map<std::string, JsonValue, std::less<>> credit_status_;
  std::map<std::string, JsonValue, std::less<>> invoice_outstanding_;
  std::map<std::string, JsonValue, std::less<>> open_invoices_;
  std::set<std::string, std::less<>> missing_;
  std::vector<BackOfficeCall> calls_;
  std::vector<PushBatch> batches_;
  std::map<std::string, KeptDocument, std::less<>> kept_;
  std::map<std::string, std::string, std::less<>> refused_types_;
  std::map<std::string, std::pair<std::string, JsonValue>, std::less<>> type_answers_;
  std::size_t duplicates_ = 0;
  int named_ = 0;
  std::map<std::string, std::size_t, std::less<>> devices_;
  // Last, so it stops before the state its handler reads goes.
  TestHttpsServer server_;
};

}  // namespace pos::testing
