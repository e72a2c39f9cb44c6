#include "pos-core/src/app.hpp"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/src/repo/device.hpp"
#include "pos-core/tests/app/registrations.hpp"
#include "pos-core/tests/app/served_till.hpp"
#include "pos-core/tests/support/folder_bytes.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/mock_secret_store.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::Return;
using ::testing::StartsWith;

constexpr std::string_view kServer = "https://erp.example";

constexpr Migration kOrderTable[] = {{1, "0001_rest_order", "CREATE TABLE rest_order (id TEXT PRIMARY KEY)"}};

class PosAppBuild : public ::testing::Test {
 protected:
  PosAppBuild() { open_core_database(dir); }

  Result<std::shared_ptr<PosApp>> build(CoreConfig config) {
    return PosApp::build(open_core_database(dir), StartupEnv{dir.path(), "0.11.2", "linux", std::nullopt},
                         std::move(config));
  }

  std::shared_ptr<PosApp> built(CoreConfig config) {
    auto app = build(std::move(config));
    if (!app) throw std::runtime_error(app.error().message);
    return *app;
  }

  // A device that knows its server and, when `registered`, its outlet.
  void link_device(bool registered) {
    Connection db = open_core_database(dir);
    ASSERT_TRUE(save_server_link(db, kServer, "till@example", "15.2", false, false, at(8, 30)));
    if (registered) {
      ASSERT_TRUE(save_registration(db, "T1", "Front till", "Main", "T1-", at(8, 31)));
    }
  }

  // The plain configuration, its status told to `listener`.
  CoreConfig heard_config() {
    CoreConfig config = plain_config();
    config.status_listener = listener;
    return config;
  }

  TempDir dir;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

struct Refusal {
  std::string name;
  std::function<void(CoreConfig&)> change;
  std::string message;
};

void add_static(CoreConfig& config, std::string path) {
  config.extensions.static_paths.push_back({std::move(path), "kds"});
}
void add_pull(CoreConfig& config, std::string name) {
  config.extensions.pull_entities.push_back(std::make_shared<NamedPullEntity>(std::move(name)));
}
void add_kind(CoreConfig& config, std::string name, std::optional<std::string> table) {
  config.extensions.document_kinds.push_back(std::make_shared<NamedDocumentKind>(std::move(name), std::move(table)));
}
void add_hub(CoreConfig& config, std::string name, std::string prefix) {
  config.extensions.hub_extensions.push_back(std::make_shared<NamedHubExtension>(std::move(name), std::move(prefix)));
}
void set_types(CoreConfig& config, std::vector<std::string> types) {
  config.extensions.terminal_access = std::make_shared<DeviceTypes>(std::move(types));
}
void set_cap(CoreConfig& config, std::chrono::nanoseconds window, std::uint32_t wrong) {
  config.extensions.device_pin_cap = DevicePinCap{window, wrong};
}

const std::string kPinLimit = "The device PIN limit must allow 5 to 1000 wrong PINs within a minute to a day";

const std::vector<Refusal> kRefusals = {
    {"check method equal to a prefix", [](CoreConfig& c) { c.profile.update_check_method = "tovira_restaurant.api."; },
     "Update method \"tovira_restaurant.api.\" is not under the app's method prefixes"},
    {"download method equal to the primary prefix",
     [](CoreConfig& c) { c.profile.update_download_method = "tovira_pos_api.api."; },
     "Update method \"tovira_pos_api.api.\" is not under the app's method prefixes"},
    {"method under no prefix", [](CoreConfig& c) { c.profile.update_check_method = "other.api.update.check"; },
     "Update method \"other.api.update.check\" is not under the app's method prefixes"},
    {"equal methods", [](CoreConfig& c) { c.profile.update_download_method = "tovira_restaurant.api.update.check"; },
     "The update check and download methods must differ"},
    {"device type with a capital", [](CoreConfig& c) { c.profile.product_device_type = "Restaurant_pos"; },
     "Invalid device type \"Restaurant_pos\": lowercase letters, digits, _ or - (at most 40)"},
    {"device type of 41 characters", [](CoreConfig& c) { c.profile.product_device_type = std::string(41, 'a'); },
     "Invalid device type \"" + std::string(41, 'a') + "\": lowercase letters, digits, _ or - (at most 40)"},
    {"4 wrong PINs", [](CoreConfig& c) { set_cap(c, 300s, 4); }, kPinLimit},
    {"1001 wrong PINs", [](CoreConfig& c) { set_cap(c, 300s, 1001); }, kPinLimit},
    {"a 59 s window", [](CoreConfig& c) { set_cap(c, 59s, 5); }, kPinLimit},
    {"a 86400.5 s window", [](CoreConfig& c) { set_cap(c, 86400s + 500ms, 5); }, kPinLimit},
    {"a window of a day and a nanosecond", [](CoreConfig& c) { set_cap(c, 86400s + 1ns, 5); }, kPinLimit},
    {"terminal access without types", [](CoreConfig& c) { set_types(c, {}); }, "Terminal access names no device types"},
    {"terminal type with a capital",
     [](CoreConfig& c) {
       set_types(c, {"restaurant_pos", "Waiter"});
     },
     "Invalid or repeated terminal device type \"Waiter\""},
    {"terminal type repeated",
     [](CoreConfig& c) {
       set_types(c, {"kds", "waiter", "kds"});
     },
     "Invalid or repeated terminal device type \"kds\""},
    {"terminal type of 41 characters", [](CoreConfig& c) { set_types(c, {std::string(41, 'k')}); },
     "Invalid or repeated terminal device type \"" + std::string(41, 'k') + "\""},
    {"pull entity named like a core one", [](CoreConfig& c) { add_pull(c, "item"); },
     "Pull entity \"item\" is registered twice"},
    {"blank pull entity", [](CoreConfig& c) { add_pull(c, " \u00a0"); }, "Pull entity \" \u00a0\" is registered twice"},
    {"pull entity repeated",
     [](CoreConfig& c) {
       add_pull(c, "rest_table");
       add_pull(c, "rest_table");
     },
     "Pull entity \"rest_table\" is registered twice"},
    {"document kind named like a core one", [](CoreConfig& c) { add_kind(c, "Sales Invoice", std::nullopt); },
     "Aggregate \"Sales Invoice\" is registered twice"},
    {"blank document kind", [](CoreConfig& c) { add_kind(c, "", std::nullopt); }, "Aggregate \"\" is registered twice"},
    {"table with a capital", [](CoreConfig& c) { add_kind(c, "Restaurant Order", "Rest_order"); },
     "Aggregate \"Restaurant Order\" names an invalid table"},
    {"table with a hyphen", [](CoreConfig& c) { add_kind(c, "Restaurant Order", "rest-order"); },
     "Aggregate \"Restaurant Order\" names an invalid table"},
    {"table of 65 characters", [](CoreConfig& c) { add_kind(c, "Restaurant Order", std::string(65, 't')); },
     "Aggregate \"Restaurant Order\" names an invalid table"},
    {"empty table", [](CoreConfig& c) { add_kind(c, "Restaurant Order", ""); },
     "Aggregate \"Restaurant Order\" names an invalid table"},
    {"extender that is no key",
     [](CoreConfig& c) {
       c.extensions.invoice_extenders.push_back(std::make_shared<NamedHook<InvoiceExtender>>("Tovira"));
     },
     "Invoice extender \"Tovira\" is registered twice"},
    {"extender repeated",
     [](CoreConfig& c) {
       for (int i = 0; i < 2; ++i) {
         c.extensions.invoice_extenders.push_back(std::make_shared<NamedHook<InvoiceExtender>>("tovira_restaurant"));
       }
     },
     "Invoice extender \"tovira_restaurant\" is registered twice"},
    {"relay repeated",
     [](CoreConfig& c) {
       for (int i = 0; i < 2; ++i) {
         c.extensions.invoice_relays.push_back(std::make_shared<NamedHook<InvoiceRelayHook>>("tovira_restaurant"));
       }
     },
     "Invoice relay \"tovira_restaurant\" is registered twice"},
    {"hub extension that is no key", [](CoreConfig& c) { add_hub(c, "Tovira", "tovira_restaurant.api."); },
     "Invalid hub extension name \"Tovira\""},
    {"hub extension on the primary prefix",
     [](CoreConfig& c) { add_hub(c, "tovira_restaurant", "tovira_pos_api.api."); },
     "Hub extension tovira_restaurant serves tovira_pos_api.api. which is not an extra method prefix"},
    {"hub extension without extra prefixes",
     [](CoreConfig& c) {
       c.profile.extra_method_prefixes.clear();
       c.profile.update_check_method = "tovira_pos_api.api.update.check";
       c.profile.update_download_method = "tovira_pos_api.api.update.download";
       add_hub(c, "tovira_restaurant", "tovira_restaurant.api.");
     },
     "Hub extension tovira_restaurant serves tovira_restaurant.api. which is not an extra method prefix"},
    {"two hub extensions on one prefix",
     [](CoreConfig& c) {
       add_hub(c, "tovira_restaurant", "tovira_restaurant.api.");
       add_hub(c, "second", "tovira_restaurant.api.");
     },
     "Hub extension \"second\" is registered twice"},
    {"hub extension name repeated",
     [](CoreConfig& c) {
       c.profile.extra_method_prefixes.push_back("other.api.");
       add_hub(c, "tovira_restaurant", "tovira_restaurant.api.");
       add_hub(c, "tovira_restaurant", "other.api.");
     },
     "Hub extension \"tovira_restaurant\" is registered twice"},
    {"path without its closing slash", [](CoreConfig& c) { add_static(c, "/kds"); }, "Invalid static path \"/kds\""},
    {"path under /hub/", [](CoreConfig& c) { add_static(c, "/hub/x/"); }, "Invalid static path \"/hub/x/\""},
    {"path /hub/", [](CoreConfig& c) { add_static(c, "/hub/"); }, "Invalid static path \"/hub/\""},
    {"path /api/", [](CoreConfig& c) { add_static(c, "/api/"); }, "Invalid static path \"/api/\""},
    {"path under /api/", [](CoreConfig& c) { add_static(c, "/api/kds/"); }, "Invalid static path \"/api/kds/\""},
    {"doubled slash", [](CoreConfig& c) { add_static(c, "/a//b/"); }, "Invalid static path \"/a//b/\""},
    {"dot segment", [](CoreConfig& c) { add_static(c, "/a/./"); }, "Invalid static path \"/a/./\""},
    {"dot-dot segment", [](CoreConfig& c) { add_static(c, "/../kds/"); }, "Invalid static path \"/../kds/\""},
    {"space in a path", [](CoreConfig& c) { add_static(c, "/k ds/"); }, "Invalid static path \"/k ds/\""},
    {"65-byte path", [](CoreConfig& c) { add_static(c, "/" + std::string(63, 'k') + "/"); },
     "Invalid static path \"/" + std::string(63, 'k') + "/\""},
    {"path repeated",
     [](CoreConfig& c) {
       add_static(c, "/kds/");
       add_static(c, "/kds/");
     },
     "Static path \"/kds/\" is registered twice"},
};

TEST_F(PosAppBuild, RefusesEachBadConfigurationWithoutWriting) {
  const std::string before = folder_bytes(dir.path());
  for (const auto& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    CoreConfig config = plain_config();
    // Registered modules would be migrated first if the checks came late.
    config.extensions.module_migrations.push_back({"rest_core", kOrderTable});
    refusal.change(config);
    const auto app = build(std::move(config));
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), CoreError::validation(refusal.message));
    EXPECT_EQ(folder_bytes(dir.path()), before);
  }
}

struct Accepted {
  std::string name;
  std::function<void(CoreConfig&)> change;
};

const std::vector<Accepted> kAccepted = {
    {"5 wrong PINs", [](CoreConfig& c) { set_cap(c, 300s, 5); }},
    {"1000 wrong PINs", [](CoreConfig& c) { set_cap(c, 300s, 1000); }},
    {"a 60 s window", [](CoreConfig& c) { set_cap(c, 60s, 5); }},
    {"a 86400 s window", [](CoreConfig& c) { set_cap(c, 86400s, 5); }},
    {"the kds path", [](CoreConfig& c) { add_static(c, "/kds/"); }},
    {"a 64-byte path", [](CoreConfig& c) { add_static(c, "/" + std::string(62, 'k') + "/"); }},
    {"what the restaurant registers",
     [](CoreConfig& c) {
       set_types(c, {"restaurant_pos", "waiter", "kds"});
       add_hub(c, "tovira_restaurant", "tovira_restaurant.api.");
       add_kind(c, "Restaurant Order", "rest_order");
       add_pull(c, "rest_table");
       c.extensions.invoice_extenders.push_back(std::make_shared<NamedHook<InvoiceExtender>>("tovira_restaurant"));
       c.extensions.invoice_relays.push_back(std::make_shared<NamedHook<InvoiceRelayHook>>("tovira_restaurant"));
       add_static(c, "/kds/");
     }},
};

TEST_F(PosAppBuild, AcceptsTheLimitsOfEachRule) {
  for (const auto& accepted : kAccepted) {
    SCOPED_TRACE(accepted.name);
    CoreConfig config = plain_config();
    accepted.change(config);
    const auto app = build(std::move(config));
    EXPECT_TRUE(app) << app.error().message;
  }
}

TEST_F(PosAppBuild, RegistryHoldsTheCoreNamesThenTheRegisteredOnes) {
  CoreConfig config = plain_config();
  add_kind(config, "Restaurant Order", "rest_order");
  add_pull(config, "rest_table");
  const auto app = built(std::move(config));
  const Registry& registry = app->registry();
  std::vector<std::string> entities;
  for (const auto& entity : registry.pull_entities) entities.push_back(entity.name);
  EXPECT_EQ(entities, (std::vector<std::string>{"item", "item_price", "customer", "stock", "batch", "cashier",
                                                "item_group", "pricing_rule", "uom", "expense_category",
                                                "expense_supplier", "expense_booking", "rest_table"}));
  std::vector<std::string_view> kinds;
  for (const auto& kind : registry.document_kinds) kinds.push_back(kind->document_type());
  EXPECT_EQ(kinds, (std::vector<std::string_view>{"Customer", "Sales Invoice", "Tovira POS Shift", "POS Expense",
                                                  "Customer Payment", "Customer Credit Facility", "Restaurant Order"}));
  EXPECT_TRUE(registry.branch);
  ASSERT_NE(registry.find_document_kind("POS Expense"), nullptr);
  EXPECT_EQ(registry.find_document_kind("sales invoice"), nullptr);
}

struct HubModules {
  std::string name;
  std::function<void(CoreConfig&)> change;
  std::int64_t push_rows;
  std::int64_t branch_rows;
};

TEST(PosAppHubModules, MigratesEachHubModuleOnlyWhenAsked) {
  const std::vector<HubModules> cases = {
      {"nothing registered", [](CoreConfig&) {}, 0, 0},
      {"a hub extension", [](CoreConfig& c) { add_hub(c, "tovira_restaurant", "tovira_restaurant.api."); }, 1, 0},
      {"a document kind", [](CoreConfig& c) { add_kind(c, "Restaurant Order", "rest_order"); }, 0, 2},
      {"a branch duration", [](CoreConfig& c) { c.extensions.branch_duration = 30s; }, 0, 2},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const LogCapture quiet;
    TempDir dir;
    CoreConfig config = plain_config();
    each.change(config);
    config.extensions.module_migrations.push_back({"rest_core", kOrderTable});
    ASSERT_TRUE(
        PosApp::build(open_core_database(dir), StartupEnv{dir.path(), "1", "linux", std::nullopt}, std::move(config)));
    Connection db = open_core_database(dir);
    auto rows = [&](std::string_view module) {
      return std::get<0>(
          *db.query_row<std::int64_t>("SELECT COUNT(*) FROM module_migration_history WHERE module = ?1", module));
    };
    EXPECT_EQ(rows("pos_core_hub_push"), each.push_rows);
    EXPECT_EQ(rows("pos_core_branch"), each.branch_rows);
    EXPECT_EQ(rows("rest_core"), 1);
  }
}

TEST_F(PosAppBuild, SecondStartAppliesNoMigration) {
  auto config = [] {
    CoreConfig c = plain_config();
    add_hub(c, "tovira_restaurant", "tovira_restaurant.api.");
    c.extensions.module_migrations.push_back({"rest_core", kOrderTable});
    return c;
  };
  {
    const LogCapture first;
    built(config());
    EXPECT_THAT(first.lines(), Contains(HasSubstr("applied migration migration=0001_rest_order")));
  }
  const LogCapture second;
  built(config());
  EXPECT_THAT(second.lines(), Not(Contains(HasSubstr("applied migration"))));
}

TEST_F(PosAppBuild, RefusesAnInvalidModuleName) {
  CoreConfig config = plain_config();
  config.extensions.module_migrations.push_back({"Rest-Core", kOrderTable});
  const auto app = build(std::move(config));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), CoreError::database("invalid migration module Rest-Core"));
}

struct CredentialCase {
  std::string name;
  std::function<void(MemorySecretStore&)> store;
  std::string warning;
};

TEST_F(PosAppBuild, CredentialProblemsOnlyWarn) {
  link_device(true);
  const std::vector<CredentialCase> cases = {
      {"no stored text", [](MemorySecretStore&) {}, "no stored credentials for the configured server"},
      {"no colon", [](MemorySecretStore& s) { ASSERT_TRUE(s.set_secret(kServer, "key-without-secret")); },
       "stored credentials are malformed"},
      {"colon last", [](MemorySecretStore& s) { ASSERT_TRUE(s.set_secret(kServer, "key:")); },
       "stored credentials are malformed"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    auto store = std::make_shared<MemorySecretStore>();
    each.store(*store);
    CoreConfig config = plain_config();
    config.secret_store = store;
    const LogCapture log;
    const auto app = built(std::move(config));
    EXPECT_THAT(log.lines(), Contains("warning " + each.warning));
    EXPECT_EQ(app->current_sync_status().phase, SyncPhase::NeedsAttention);
  }
}

TEST_F(PosAppBuild, UnavailableCredentialStoreOnlyWarns) {
  link_device(true);
  auto store = std::make_shared<MockSecretStore>();
  EXPECT_CALL(*store, get_secret(kServer))
      .WillOnce(Return(std::unexpected(credential_store_error("the collection is locked"))));
  CoreConfig config = plain_config();
  config.secret_store = store;
  const LogCapture log;
  ASSERT_TRUE(build(std::move(config)));
  EXPECT_THAT(log.lines(),
              Contains("warning credential store unavailable: credential store: the collection is locked"));
}

TEST_F(PosAppBuild, RegisteredTillWithoutCredentialsAsksToReconnect) {
  link_device(true);
  const auto app = built(heard_config());
  const SyncStatus status = app->current_sync_status();
  EXPECT_EQ(status.phase, SyncPhase::NeedsAttention);
  EXPECT_EQ(static_cast<int>(status.phase), 6);
  EXPECT_EQ(status.last_error, "Server credentials are missing; reconnect this till");
  EXPECT_EQ(listener->told(), std::vector<SyncStatus>{status});
}

TEST_F(PosAppBuild, UnregisteredTillStartsIdle) {
  link_device(false);
  const auto app = built(heard_config());
  EXPECT_EQ(app->current_sync_status(), SyncStatus{});
  EXPECT_TRUE(listener->told().empty());
}

// A till whose stored credential opens its link at start.
class PosAppLink : public ::testing::Test, public ServedTill {};

TEST_F(PosAppLink, ValidStoredCredentialsStartLinked) {
  register_with_server();
  store_credential("k3y-1a2b:s3cr3t-9z8y");
  server.on(method_path("device.ping"), ScriptedReply::json(200, R"({"message":"pong"})"));
  CoreConfig config = this->config();
  auto listener = std::make_shared<RecordingListener>();
  config.status_listener = listener;
  const LogCapture log;
  const auto app = built(std::move(config));

  EXPECT_NE(app->current_sync_status().phase, SyncPhase::NeedsAttention);
  EXPECT_EQ(app->current_sync_status().last_error, std::nullopt);
  EXPECT_TRUE(listener->told().empty());
  EXPECT_THAT(log.lines(), Not(Contains(StartsWith("warning"))));
  const auto link = app->erp_link();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->call("device.ping", JsonValue::object()), JsonValue("pong"));
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "token k3y-1a2b:s3cr3t-9z8y");
}

struct LinkFailure {
  std::string name;
  std::function<void(ServedTill&)> arrange;
  std::string warning;
};

TEST(PosAppLinkFailure, AConnectorFailureOnlyWarnsAndLeavesNoLink) {
  const std::vector<LinkFailure> cases = {
      {"a key that is no header text",
       [](ServedTill& till) {
         till.register_with_server();
         till.store_credential("k3y\x7f:s3cr3t");
       },
       "could not build transport: unexpected server response: API key contains invalid characters"},
      {"a plain-http server",
       [](ServedTill& till) {
         till.link_device("http://127.0.0.1:9", true);
         ASSERT_TRUE(till.store->set_secret("http://127.0.0.1:9", "k3y:s3cr3t"));
       },
       "could not build transport: unexpected server response: Server URL must start with https://"},
      {"a terminal without its master's fingerprint",
       [](ServedTill& till) {
         till.register_with_server();
         till.store_credential("k3y:s3cr3t");
         Connection db = open_core_database(till.dir);
         db.execute("UPDATE device_profile SET role = 'terminal'");
       },
       "could not build transport: unexpected server response: the branch master's certificate fingerprint is "
       "missing"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ServedTill till;
    each.arrange(till);
    const LogCapture log;
    const auto app = till.built();
    EXPECT_THAT(log.lines(), Contains("warning " + each.warning));
    EXPECT_FALSE(app->erp_link());
    EXPECT_EQ(app->current_sync_status().phase, SyncPhase::NeedsAttention);
    for (const auto& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr("s3cr3t")));
  }
}

TEST_F(PosAppLink, ATerminalLinksToItsMasterByTheStoredFingerprint) {
  TestCertificate master_certificate = TestCertificate::make(dir.path(), "master", "DNS:tovira-branch-master");
  TestHttpsServer master{master_certificate};
  master.on(method_path("device.ping"), ScriptedReply::json(200, R"({"message":"pong"})"));
  link_device(master.base_url(), true);
  ASSERT_TRUE(store->set_secret(master.base_url(), "term:s3cr3t"));
  {
    Connection db = open_core_database(dir);
    db.execute("UPDATE device_profile SET role = 'terminal', hub_fingerprint = ?1",
               master_certificate.tool_fingerprint);
  }
  const auto app = built();
  const auto link = app->erp_link();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->call("device.ping", JsonValue::object()), JsonValue("pong"));
  EXPECT_EQ(master.requests().at(0).header("Authorization"), "token term:s3cr3t");
}

TEST_F(PosAppLink, TheLinkSlotSwaps) {
  register_with_server();
  store_credential("k3y:s3cr3t");
  const auto app = built();
  const auto first = app->erp_link();
  ASSERT_TRUE(first);
  app->set_erp_link(std::nullopt);
  EXPECT_FALSE(app->erp_link());
  app->set_erp_link(first);
  EXPECT_EQ(app->erp_link(), first);
}

TEST_F(PosAppLink, KeepsTheSiteFinderOnlyWhenItIsAnHttpsDomain) {
  CoreConfig config = this->config();
  config.site_finder_address = " https://Directory.Tovira.example/api/device/find-site ";
  const auto app = built(std::move(config));
  ASSERT_TRUE(app->site_endpoint());
  EXPECT_EQ(app->site_endpoint()->domain, "tovira.example");

  CoreConfig plain = this->config();
  plain.site_finder_address = "http://directory.tovira.example/api/device/find-site";
  EXPECT_FALSE(built(std::move(plain))->site_endpoint());
  EXPECT_FALSE(built()->site_endpoint());
}

TEST_F(PosAppBuild, ReturnsExpiredLeasesAndSeedsTheCounts) {
  {
    Connection db = open_core_database(dir);
    seed_event(db,
               {.event_id = "e1", .state = "leased", .lease_owner = "gone", .lease_until = "2026-03-07T08:59:00.000Z"});
    seed_event(db,
               {.event_id = "e2", .state = "leased", .lease_owner = "live", .lease_until = "2026-03-07T09:30:00.000Z"});
    seed_event(db, {.event_id = "e3", .state = "blocked"});
  }
  const LogCapture log;
  const auto app = built(plain_config());
  EXPECT_THAT(log.lines(), Contains("info reclaimed expired outbox leases reclaimed=1"));
  EXPECT_EQ(app->current_sync_status().pending, 2U);
  EXPECT_EQ(app->current_sync_status().blocked, 1U);
}

TEST_F(PosAppBuild, KeepsTheStartAndSealsThePins) {
  auto sealing = std::make_shared<ScriptedSession>();
  CoreConfig config = plain_config();
  config.session = sealing;
  const auto app = built(std::move(config));
  EXPECT_EQ(sealing->seal_calls, 1);
  EXPECT_EQ(app->started().boot_ms, 120'500);
  EXPECT_EQ(app->started().now, at(9, 0));
  EXPECT_FALSE(app->restored_session().pins_in_force);
  EXPECT_THAT(app->sync_status().lease_owner(),
              MatchesRegex("till-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

class PosAppTasks : public PosAppBuild {
 protected:
  PosAppTasks() : app(built(heard_config())) {}
  std::shared_ptr<PosApp> app;
};

TEST_F(PosAppTasks, ThrowingJobFailsAndTheNextJobRuns) {
  const auto failed = app->db_task([](Connection&) -> int { throw std::runtime_error("disk on fire"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CoreError::database("database task failed: disk on fire"));
  const auto next =
      app->db_task([](Connection& c) { return std::get<0>(*c.query_row<std::int64_t>("SELECT 41 + 1")); });
  EXPECT_EQ(next, 42);
}

TEST_F(PosAppTasks, JobErrorPassesThroughUnchanged) {
  const auto refused = app->db_task(
      [](Connection&) -> Result<int> { return std::unexpected(CoreError::not_found("Receipt not found")); });
  EXPECT_EQ(refused, Result<int>(std::unexpect, CoreError::not_found("Receipt not found")));
}

TEST_F(PosAppTasks, OtherBlockingWorkHasItsOwnText) {
  const auto failed = app->background_task([]() -> int { throw std::runtime_error("no route"); });
  EXPECT_EQ(failed.error(), CoreError::database("background task failed: no route"));
  const auto odd = app->credential_task([]() -> Result<void> { throw 7; });
  EXPECT_EQ(odd.error(), CoreError::database("credential task failed: the task ended abnormally"));
  // Work on the pool may itself hand work over without waiting for a second thread.
  const auto nested = app->background_task([&] { return app->db_task([](Connection&) { return 5; }); });
  EXPECT_EQ(nested, 5);
}

TEST_F(PosAppTasks, ListenerHearsOnlyOfChanges) {
  EXPECT_TRUE(app->server_reachable());  // not known yet
  app->set_server_online(false);         // online was already false
  EXPECT_FALSE(app->server_reachable());
  app->set_server_online(true);
  app->set_server_online(true);
  EXPECT_TRUE(app->server_reachable());
  app->refresh_outbox_counts();  // still 0 and 0
  ASSERT_TRUE(app->db_task([](Connection& c) { seed_event(c, {.event_id = "e1"}); }));
  app->refresh_outbox_counts();
  app->refresh_outbox_counts();

  const auto told = listener->told();
  ASSERT_EQ(told.size(), 2U);
  EXPECT_TRUE(told[0].online);
  EXPECT_EQ(told[0].pending, 0U);
  EXPECT_EQ(told[1].pending, 1U);
  EXPECT_EQ(app->current_sync_status(), told[1]);
}

}  // namespace
}  // namespace pos::testing
