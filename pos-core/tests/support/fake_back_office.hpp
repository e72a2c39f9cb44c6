#pragma once

// A fake back office for the outbox push: a real HTTPS server on 127.0.0.1
// with a throwaway certificate, answering "sync.push_batch" as the site does,
// inside the {"message": ...} envelope. It keeps every event it accepted with
// its payload hash and the name it gave: a repeat of a kept event is a
// "duplicate" under the same name, another payload under a kept id a
// "payload_conflict". It records every batch and plays a queue of faults on
// the next requests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/https_server.hpp"

namespace pos::testing {

inline constexpr std::string_view kPushBatchPath = "/api/method/tovira_pos_api.api.sync.push_batch";

// What the fake does with one request instead of answering it plainly.
enum class PushFault {
  validation_error,  // 417 with a Frappe ValidationError body; nothing kept
  server_error,      // 500 with a Frappe exception body; nothing kept
  stall,             // keeps the batch, then never answers
  two_results,       // answers, with a second, refusing result for the first event behind its first
  hang_up_before,    // closes the connection before keeping anything
  hang_up_after,     // keeps the batch, then closes the connection without answering: the answer is lost
};

inline std::string_view push_fault_name(PushFault fault) {
  switch (fault) {
    case PushFault::validation_error: return "validation_error";
    case PushFault::server_error: return "server_error";
    case PushFault::stall: return "stall";
    case PushFault::two_results: return "two_results";
    case PushFault::hang_up_before: return "hang_up_before";
    case PushFault::hang_up_after: return "hang_up_after";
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
  std::optional<PushFault> fault;
};

struct KeptDocument {
  std::string payload_hash;
  std::string name;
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
        server_(certificate_) {
    server_.on(std::string(kPushBatchPath), [this](const RecordedRequest& request) { return push_batch(request); });
  }
  FakeBackOffice(const FakeBackOffice&) = delete;
  FakeBackOffice& operator=(const FakeBackOffice&) = delete;

  std::string base_url() const { return server_.base_url(); }
  const std::filesystem::path& ca_file() const { return certificate_.cert_file; }
  const TestHttpsServer& server() const { return server_; }

  // The next requests meet these faults, one each, in order.
  void queue_fault(PushFault fault) {
    const std::lock_guard lock(mutex_);
    faults_.push_back(fault);
  }

  // The site already has this event, as from an earlier life of the till.
  void keep(const std::string& event_id, std::string payload_hash, std::string name) {
    const std::lock_guard lock(mutex_);
    kept_[event_id] = {std::move(payload_hash), std::move(name)};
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

 private:
  static std::string frappe_validation_body() {
    JsonValue message = JsonValue::object();
    message.set("message", "Posting date 2026-03-07 is in a closed accounting period");
    message.set("indicator", "red");
    JsonValue messages = JsonValue::array();
    messages.push_back(write_json(message));
    JsonValue body = JsonValue::object();
    body.set("exc_type", "ValidationError");
    body.set("_server_messages", write_json(messages));
    return write_json(body);
  }
  static std::string frappe_exception_body() {
    return R"({"exc_type":"QueryDeadlockError","exception":"Deadlock found when trying to get lock; try restarting transaction"})";
  }

  static std::string text_member(const JsonValue& object, std::string_view key) {
    const JsonValue* member = object.is_object() ? object.find(key) : nullptr;
    return member != nullptr && member->is_string() ? member->as_string() : std::string();
  }

  static PushBatch read_batch(const JsonValue& params) {
    PushBatch batch{text_member(params, "device_id"), {}, std::nullopt};
    const JsonValue* events = params.find("events");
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

  // The site's answer for one event; keeps it when it is new. Under the lock.
  JsonValue accept(const PushedEvent& event) {
    if (event.event_id.empty()) return error_result("", "validation", "Event has no event_id");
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
    return result;
  }

  ScriptedReply answer(unsigned status, std::string body) const {
    ScriptedReply reply = ScriptedReply::json(status, std::move(body));
    reply.keep_alive = keep_alive_;
    return reply;
  }

  ScriptedReply push_batch(const RecordedRequest& request) {
    const auto params = parse_json(request.body);
    std::unique_lock lock(mutex_);
    std::optional<PushFault> fault;
    if (!faults_.empty()) {
      fault = faults_.front();
      faults_.pop_front();
    }
    PushBatch batch = params && params->is_object() ? read_batch(*params) : PushBatch{};
    batch.fault = fault;
    const std::vector<PushedEvent> events = batch.events;
    batches_.push_back(std::move(batch));
    recorded_.notify_all();

    if (fault == PushFault::hang_up_before) return ScriptedReply::hang_up();
    if (fault == PushFault::validation_error) return answer(417, frappe_validation_body());
    if (fault == PushFault::server_error) return answer(500, frappe_exception_body());
    if (!params || !params->is_object()) return answer(417, frappe_validation_body());

    JsonValue results = JsonValue::array();
    for (const auto& event : events) {
      results.push_back(accept(event));
      if (fault == PushFault::two_results && results.items().size() == 1) {
        results.push_back(error_result(event.event_id, "validation", "Customer is disabled"));
      }
    }
    if (fault == PushFault::stall) return ScriptedReply::stall();
    if (fault == PushFault::hang_up_after) return ScriptedReply::hang_up();
    JsonValue message = JsonValue::object();
    message.set("results", std::move(results));
    JsonValue envelope = JsonValue::object();
    envelope.set("message", std::move(message));
    lock.unlock();
    return answer(200, write_json(envelope));
  }

  TestCertificate certificate_;
  bool keep_alive_;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::deque<PushFault> faults_;
  std::vector<PushBatch> batches_;
  std::map<std::string, KeptDocument, std::less<>> kept_;
  std::size_t duplicates_ = 0;
  int named_ = 0;
  // Last, so it stops before the state its handler reads goes.
  TestHttpsServer server_;
};

}  // namespace pos::testing
