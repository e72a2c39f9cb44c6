#pragma once

// A registered till on a database file for push tests, with a back office
// that answers as each test scripts it, and retry delays fixed at a share of
// their base.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/sync/outbox_push.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/fake_clock.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"

namespace pos::testing {

// `percent` of every base delay.
class ScaledBackoff final : public BackoffAdjuster {
 public:
  explicit ScaledBackoff(int percent) : percent_(percent) {}
  std::chrono::milliseconds adjust(std::chrono::milliseconds base) const override { return base * percent_ / 100; }

 private:
  int percent_;
};

// Every event of a push request accepted under the name "DOC-{local id}".
inline ErpResult<JsonValue> accept_all(const JsonValue& params) {
  JsonValue results = JsonValue::array();
  for (const JsonValue& event : params.find("events")->items()) {
    JsonValue result = JsonValue::object();
    result.set("event_id", *event.find("event_id"));
    result.set("name", "DOC-" + event.find("local_id")->as_string());
    result.set("status", "ok");
    results.push_back(std::move(result));
  }
  JsonValue answer = JsonValue::object();
  answer.set("results", std::move(results));
  return answer;
}

// A back office in the test's process: each call takes the next scripted
// answer, then accepts everything; every request is kept.
class ScriptedErp final : public ErpApi {
 public:
  using Answer = std::function<ErpResult<JsonValue>(const JsonValue& params)>;

  struct Request {
    std::string method;
    JsonValue params;
  };

  ErpResult<JsonValue> call(std::string_view method, const JsonValue& params) const override {
    Answer answer = accept_all;
    {
      const std::lock_guard lock(mutex_);
      requests_.push_back(Request{std::string(method), params});
      if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    return answer(params);
  }
  ErpResult<RawAnswer> get_raw(std::string_view, std::span<const QueryPair>) const override {
    return std::unexpected(ErpError::not_found("no raw answers here"));
  }

  void then(Answer answer) {
    const std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  void then_fail(ErpError error) {
    then([error](const JsonValue&) -> ErpResult<JsonValue> { return std::unexpected(error); });
  }
  // The answer's text, read as JSON.
  void then_answer(std::string_view text) {
    then([value = *parse_json(text)](const JsonValue&) -> ErpResult<JsonValue> { return value; });
  }

  std::vector<Request> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::deque<Answer> answers_;
  mutable std::vector<Request> requests_;
};

struct PushTill {
  static constexpr std::string_view kServer = "https://erp.example";
  // A kind no handler records, so only the outbox shows the results.
  static constexpr std::string_view kKind = "Test Document";

  PushTill() {
    const auto device = ensure_device_profile(db, at(8, 0));
    if (!device) throw std::runtime_error(device.error().message);
    device_id = device->device_id;
    if (!save_server_link(db, kServer, "till@example", "15.2", false, false, at(8, 30)) ||
        !save_registration(db, "T1", "Front till", "Main", "T1-", at(8, 31)) ||
        !store->set_secret(kServer, "k3y:s3cret")) {
      throw std::runtime_error("till not registered");
    }
  }

  PosApp& app() {
    if (!app_) app_ = open_app();
    return *app_;
  }

  // An app on the till's database file, with its store, clock and back-off.
  std::shared_ptr<PosApp> open_app() const {
    const LogCapture quiet;
    CoreConfig config = plain_config();
    config.secret_store = store;
    config.clock = clock;
    config.backoff = backoff;
    config.branch_master_finder = finder;
    config.offline_retry = offline_retry;
    auto built = PosApp::build(open_core_database(dir), StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt},
                               std::move(config));
    if (!built) throw std::runtime_error(built.error().message);
    return *built;
  }

  bool push() {
    const LogCapture quiet;  // the stop's warning
    return push_outbox(app(), ErpClient(erp), device_id);
  }

  // An event of kKind, due unless `seed` says otherwise.
  void queue(Seed seed) {
    seed.aggregate_type = std::string(kKind);
    seed.local_id = "doc-" + seed.event_id;
    seed_event(db, seed);
  }
  void queue(std::string_view event_id) { queue({.event_id = std::string(event_id)}); }
  void set_payload(std::string_view event_id, std::string_view text) {
    db.execute("UPDATE sync_outbox SET payload_json = ?1 WHERE event_id = ?2", text, event_id);
  }
  void set_origin(std::string_view event_id, std::string_view device, std::int64_t sequence_no) {
    db.execute("UPDATE sync_outbox SET origin_device_id = ?1, origin_sequence_no = ?2 WHERE event_id = ?3", device,
               sequence_no, event_id);
  }

  std::string state(std::string_view event_id) {
    return std::get<0>(*db.query_row<std::string>(
        "SELECT state || '|' || attempt_count || '|' || quote(last_error_code) || '|' || quote(next_attempt_at) || "
        "'|' || quote(lease_owner) FROM sync_outbox WHERE event_id = ?1",
        event_id));
  }

  // The event ids of every request, one text per request.
  std::vector<std::string> sent() const {
    std::vector<std::string> batches;
    for (const auto& request : erp->requests()) {
      std::string ids;
      for (const JsonValue& event : request.params.find("events")->items()) {
        ids += (ids.empty() ? "" : " ") + event.find("event_id")->as_string();
      }
      batches.push_back(ids);
    }
    return batches;
  }

  TempDir dir;
  Connection db = open_core_database(dir);
  std::string device_id;
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(at(9, 0), std::chrono::milliseconds(5000));
  std::shared_ptr<ScaledBackoff> backoff = std::make_shared<ScaledBackoff>(50);
  std::shared_ptr<ScriptedErp> erp = std::make_shared<ScriptedErp>();
  // Where a master that stopped answering is looked for; none looks nowhere.
  std::shared_ptr<BranchMasterFinder> finder;
  OfflineRetry offline_retry;
  std::shared_ptr<PosApp> app_;
};

}  // namespace pos::testing
