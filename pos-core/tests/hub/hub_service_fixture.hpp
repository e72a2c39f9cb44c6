#pragma once

// A branch master for the hub services' tests and benchmarks: the hub
// server's listener with the real method dispatcher, an application profile
// telling tills, phones and screens apart, a note document kind and an
// invoice relay scripted by their payloads, a recording back office and five
// paired terminals whose secrets' digests python3 made.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/hub/services/pairing.hpp"
#include "pos-core/src/hub/services/service.hpp"
#include "pos-core/src/hub/services/terminals.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/src/repo/sales/audit.hpp"
#include "pos-core/tests/app/registrations.hpp"
#include "pos-core/tests/hub/hub_fixture.hpp"

namespace pos::testing {

// A till of its own in `dir`, set up as a terminal.
inline Result<std::shared_ptr<PosApp>> build_terminal_till(const std::filesystem::path& dir, CoreConfig config) {
  TRY_ASSIGN(std::shared_ptr<PosApp> till,
             PosApp::build(open_core_database(dir / "till.db", at(9, 0)),
                           StartupEnv{dir / "till", "0.11.2", "linux", std::nullopt}, std::move(config)));
  TRY(till->db_task([](Connection& db) -> Result<void> {
    TRY(ensure_device_profile(db, at(9, 0)));
    db.execute("UPDATE device_profile SET role = 'terminal'");
    return {};
  }));
  return till;
}

constexpr std::string_view kSalt = "00112233445566778899aabbccddeeff";

// The restaurant's rule in small: tills call anything; phones and screens
// push only, and screens send no notes.
class TestAccess final : public AppProfile {
 public:
  std::span<const std::string_view> device_types() const override { return kTypes; }
  bool may_call(std::string_view type, std::string_view method) const override {
    return type == "restaurant_pos" || ((type == "waiter" || type == "kds") && method == "sync.push_batch");
  }
  bool may_send(std::string_view type, std::string_view, std::string_view) const override { return type != "kds"; }
  std::optional<std::string> confirm_refusal(std::string_view, std::optional<std::string_view>,
                                             std::optional<std::string_view>) const override {
    return std::nullopt;
  }

 private:
  static constexpr std::string_view kTypes[] = {"restaurant_pos", "waiter", "kds"};
};

// Notes a till keeps at the hub: "refuse" is refused by the check, "bad" by
// the keeping, "fail" fails the keeping outright; "items" are touched stock.
class NoteKind final : public OutboxPushHandler {
 public:
  std::string_view document_type() const override { return "Test Note"; }
  std::span<const std::string_view> operations() const override { return kSubmitOnly; }
  Result<EventDescription> describe_hub_event(Connection&, const HubEventContext& context) const override {
    if (context.payload.find("refuse")) return std::unexpected(CoreError::validation("The note is refused"));
    return EventDescription{.label = "Note " + context.local_id, .depends_on_event_id = std::nullopt};
  }
  Result<void> store_at_hub(Connection&, const HubEventContext& context, std::string_view,
                            std::vector<std::string>& item_codes, Instant) const override {
    if (context.payload.find("bad")) return std::unexpected(CoreError::validation("The note cannot be kept"));
    if (context.payload.find("fail")) return std::unexpected(CoreError::database("database error: disk I/O error"));
    if (const JsonValue* items = context.payload.find("items")) {
      for (const JsonValue& item : items->items()) item_codes.push_back(item.as_string());
    }
    return {};
  }
};

// The relay of a sale's "notes" extension: it audits "note_relayed" and then,
// when the value is "fail", fails.
class NoteRelay final : public InvoiceRelayHook {
 public:
  std::string_view name() const override { return "notes"; }
  Result<void> core_opened(Connection&, std::shared_ptr<const Clock>) const override { return {}; }
  Result<void> apply_relayed_invoice(Connection& connection, const RelayedInvoice& invoice,
                                     const JsonValue& extension) const override {
    TRY(insert_audit_event(connection, "note_relayed", "Sales Invoice", invoice.local_id, JsonValue::object(),
                           std::nullopt, at(9, 0)));
    if (extension.is_string() && extension.as_string() == "fail") {
      return std::unexpected(CoreError::validation("The note does not relay"));
    }
    return {};
  }
};

// The back office as the hub's link: every call recorded, a fixed answer.
class RecordingErp final : public ErpApi {
 public:
  ErpResult<JsonValue> call(std::string_view method, const JsonValue& params) const override {
    std::lock_guard lock(mutex);
    calls.emplace_back(std::string(method), params);
    if (offline) return std::unexpected(ErpError::offline("connection refused"));
    if (script) {
      if (auto scripted = script(method, params)) return std::move(*scripted);
    }
    if (method == "device.get_bootstrap") {
      return parse_json(
                 fmt::format(R"({{"device":{{"device_id":"{}"}},"profile":{{"name":"Main Street POS","company":"TF",)"
                             R"("warehouse":"Stores","selling_price_list":"Standard","currency":"JOD",)"
                             R"("currency_precision":3}},"company":{{"name":"TF"}},)"
                             R"("payment_methods":[{{"mode_of_payment":"Cash","type":"Cash"}}],)"
                             R"("payment_terminals":[{{"name":"T1","config":{{"security_token":"erp-token"}}}}]}})",
                             params.member_or_null("device_id").as_string()))
          .value();
    }
    JsonValue answer = JsonValue::object();
    answer.set("forwarded", JsonValue(true));
    return answer;
  }
  ErpResult<RawAnswer> get_raw(std::string_view method, std::span<const QueryPair> query) const override {
    std::lock_guard lock(mutex);
    raw_calls.emplace_back(std::string(method), std::vector<QueryPair>(query.begin(), query.end()));
    return RawAnswer{.status = 200, .content_type = "application/json", .content_disposition = {}, .body = raw_body};
  }

  // Answers a call in place of the fixed answer when it gives one.
  std::function<std::optional<ErpResult<JsonValue>>(std::string_view method, const JsonValue& params)> script;
  mutable std::mutex mutex;
  mutable std::vector<std::pair<std::string, JsonValue>> calls;
  mutable std::vector<std::pair<std::string, std::vector<QueryPair>>> raw_calls;
  std::atomic<bool> offline = false;
  std::string raw_body =
      R"({"version":"2","url":"https://erp.example/api/method/tovira_restaurant.api.update.download?v=2"})";
};

inline std::string python_digest(std::string_view salt, std::string_view secret) {
  std::string digest = run_output(fmt::format(
      "python3 -c 'import hashlib,sys; print(hashlib.sha256(sys.argv[1].encode()).hexdigest())' '{}{}'", salt, secret));
  while (!digest.empty() && digest.back() == '\n') digest.pop_back();
  return digest;
}

class HubServiceFixture {
 public:
  // With `freshness`, tills get their own profile from the back office, a
  // kept copy standing in for that long.
  explicit HubServiceFixture(std::optional<std::chrono::nanoseconds> freshness = std::nullopt)
      : hub(true, {}, [freshness](CoreConfig& config) {
          config.extensions.branch_duration = freshness;
          config.extensions.terminal_access = std::make_shared<TestAccess>();
          config.extensions.document_kinds.push_back(std::make_shared<NoteKind>());
          config.extensions.invoice_relays.push_back(std::make_shared<NoteRelay>());
          auto session = std::make_shared<ScriptedSession>();
          session->unlocked = std::optional<std::string>("mgr");
          config.session = std::move(session);
        }) {
    dispatcher.config = hub_server_config(hub.app);
    auto terminals = std::make_shared<StoredHubTerminals>();
    dispatcher.terminals = terminals;
    hub.services->terminal_registry = terminals;
    hub.services->method_answer = [this](const HubMethodCall& call) { return dispatch_hub_request(dispatcher, call); };
    erp = std::make_shared<RecordingErp>();
    hub.app->set_erp_link(ErpClient(erp));
    add_terminal("t-unconf", "dev-unconf", std::nullopt, false);
    add_terminal("t-waiter", "dev-waiter", "waiter", false);
    add_terminal("t-kds", "dev-kds", "kds", false);
    add_terminal("t-till", "Dev-Till", "restaurant_pos", false);
    add_terminal("t-gone", "dev-gone", "restaurant_pos", true);
  }

  void add_terminal(const std::string& id, const std::string& device, std::optional<std::string> confirmed,
                    bool revoked) {
    const std::string hash = python_digest(kSalt, "secret-" + id);
    const auto added = hub.app->db_task([&](Connection& db) {
      db.execute(
          "INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, device_short, "
          "revoked, paired_at, updated_at, confirmed_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9)",
          id, "Till " + id, std::string(kSalt), hash, device, "S-" + id, revoked ? 1 : 0,
          std::string("2026-03-07T08:00:00.000Z"), confirmed);
      return Result<void>{};
    });
    if (!added) throw std::runtime_error(added.error().message);
  }

  // POST of `body` to the core method, as the terminal `id` when given.
  CurlReply call(const std::string& method, const std::string& body, std::optional<std::string> id = std::nullopt,
                 const std::string& secret_of = "") {
    const auto file = hub.dir / "body.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
    std::string options = fmt::format("-H 'Content-Type: application/json' --data-binary '@{}'", file.string());
    if (id) {
      const std::string secret = secret_of.empty() ? "secret-" + *id : secret_of;
      options += fmt::format(" -H 'Authorization: token {}:{}'", *id, secret);
    }
    return hub.curl("POST", "/api/method/tovira_pos_api.api." + method, options);
  }

  static JsonValue json_of(const CurlReply& reply) {
    auto parsed = parse_json(reply.body);
    if (!parsed) throw std::runtime_error("not JSON: " + reply.body);
    return std::move(*parsed);
  }

  std::int64_t count(const std::string& sql) {
    return *hub.app->db_task(
        [&](Connection& db) -> Result<std::int64_t> { return std::get<0>(*db.query_row<std::int64_t>(sql)); });
  }

  HubServerFixture hub;
  HubDispatcher dispatcher;
  std::shared_ptr<RecordingErp> erp;
};

// A master that tills pair with: registered on its back office as "Front
// till", its service listening, and each till registered there as "T3" on
// "Main" (under another id when `registered_as` says so).
class PairableHub : public HubServiceFixture {
 public:
  explicit PairableHub(std::optional<std::chrono::nanoseconds> freshness = std::nullopt)
      : HubServiceFixture(freshness) {
    hub.app->db_task([](Connection& db) -> Result<void> {
      if (auto linked = save_server_link(db, "https://erp.example", "hub@example", "15.2", false, false, at(8, 1));
          !linked) {
        return linked;
      }
      return save_registration(db, "H", "Front till", "Main", "H-", at(8, 2));
    });
    hub.app->set_hub_lan_addresses(std::vector<std::string>{"192.168.1.20:8456"});
    erp->script = [this](std::string_view method, const JsonValue& params) -> std::optional<ErpResult<JsonValue>> {
      if (method != "device.register_device") return std::nullopt;
      JsonValue answer = JsonValue::object();
      answer.set("device_id", registered_as.empty() ? params.member_or_null("device_id") : JsonValue(registered_as));
      answer.set("device_short", JsonValue("T3"));
      answer.set("offline_prefix", JsonValue(offline_prefix));
      answer.set("pos_profile", JsonValue("Main"));
      return answer;
    };
  }

  std::string new_code(std::optional<std::string_view> for_terminal = std::nullopt) {
    auto code = create_pairing_code(*hub.app, for_terminal);
    if (!code) throw std::runtime_error(code.error().message);
    return code->code;
  }

  std::string registered_as;
  std::string offline_prefix = "T3-";
};

}  // namespace pos::testing
