/*
 * Checks what restaurant_core_config builds from an AppConfig: the application profile, the
 * document kinds, the pull handlers, the hub and terminal extensions, and the defaults for
 * services left unset. Several tests just inspect the returned CoreConfig, while the pull tests
 * apply pages to a real database file in a temporary folder. Handlers report back through the
 * state the config shares with them, so those tests keep the config in a variable and read the
 * effect there. The rules for terminal access and for refused returns are also run directly, from
 * tables of cases.
 */
#include "restaurant-core/src/service/start/core_config.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/src/app/registry.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/outbox_fixture.hpp"
#include "pos-core/tests/support/profile_text.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/tests/support/outlet_fixture.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

using namespace std::chrono_literals;

// The smallest config the tests need: a secret store held in memory. The clock, the kitchen
// folder, the master pull context and the payment hosts stay unset, so a test that cares about one
// of them sets it itself.
AppConfig app_config() {
  AppConfig config;
  config.services.secret_store = std::make_shared<pos::MemorySecretStore>();
  return config;
}

TEST(RestaurantCoreConfig, CarriesTheRestaurantIdentity) {
  const pos::ApplicationProfile profile = restaurant_core_config(app_config()).profile;
  EXPECT_EQ(profile.primary_method_prefix, "tovira_pos_api.api.");
  EXPECT_EQ(profile.extra_method_prefixes, std::vector<std::string>{"tovira_restaurant.api."});
  EXPECT_EQ(profile.app_identifier, "com.tovira.restaurant");
  EXPECT_EQ(profile.database_file_name, "tovira-restaurant.db");
  EXPECT_EQ(profile.mdns_service_type, "_tovira-restaurant._tcp.local.");
  EXPECT_EQ(profile.update_check_method, "tovira_restaurant.api.update.check");
  EXPECT_EQ(profile.update_download_method, "tovira_restaurant.api.update.download");
  EXPECT_EQ(profile.product_device_type, "restaurant_pos");
}

// A comparable copy of what a document kind reports about itself. The operations and the table are
// views, so they must point at text that outlives the handlers: the comparison runs after the loop
// has let go of the config that held them.
struct Kind {
  std::string name;
  std::vector<std::string_view> operations;
  std::optional<std::string_view> table;

  bool operator==(const Kind&) const = default;
};

// Comparing whole vectors fixes the order of the kinds and of the operations within each kind, so
// inserting or swapping an entry fails here. An absent table is an expected value too; of these
// kinds just Tovira Order names one.
TEST(RestaurantCoreConfig, RegistersTheDocumentKindsInOrder) {
  const std::vector<Kind> expected = {
      {"Tovira Order", {"create", "update", "fire", "void", "transfer", "close"}, "rest_order"},
      {"Tovira Table", {"upsert"}, std::nullopt},
      {"Tovira Menu Item", {"upsert"}, std::nullopt},
      {"Tovira Service Provider", {"upsert"}, std::nullopt},
      {"Tovira QR Request", {"approve", "reject", "done"}, std::nullopt},
      {"Tovira Day Open", {"submit"}, std::nullopt},
  };
  std::vector<Kind> found;
  for (const auto& kind : restaurant_core_config(app_config()).extensions.document_kinds) {
    const auto operations = kind->operations();
    found.push_back({std::string(kind->document_type()), {operations.begin(), operations.end()}, kind->local_table()});
  }
  EXPECT_EQ(found, expected);
}

TEST(RestaurantCoreConfig, RefusesToDismissARefusedDayOpen) {
  const auto kinds = restaurant_document_kinds(std::make_shared<RestaurantSharedState>());
  // The projection is a pointer to a member function, which ranges::find invokes through the
  // stored handler pointer, so no lambda is needed to compare the type names.
  const auto day_open = std::ranges::find(kinds, "Tovira Day Open", &pos::OutboxPushHandler::document_type);
  ASSERT_NE(day_open, kinds.end());
  pos::Connection db = pos::testing::core_connection({});
  const pos::testing::TestKinds none({});
  pos::WriteContext context{.connection = db, .registry = none, .queued = 0, .now = {}};
  pos::DismissedChange change;
  change.aggregate_type = "Tovira Day Open";
  const auto dismissed = (*day_open)->on_dismiss(context, change);
  // Must stop the test here if the dismissal went through, because error() may be read only when
  // the result holds an error.
  ASSERT_FALSE(dismissed.has_value());
  EXPECT_EQ(dismissed.error(), pos::CoreError::validation("A refused Tovira Day Open cannot be dismissed; fix it in "
                                                          "tovira erp and retry it"));
}

TEST(RestaurantCoreConfig, PullsOrdersIntoTheSharedState) {
  // Kept in a variable because the order handler writes into this config's shared state, which the
  // last line reads back.
  const AppConfig config = app_config();
  const auto handlers = restaurant_core_config(config).extensions.pull_entities;
  // Without a master pull context there are three handlers, and the index picks the one under test
  // below: 1 is the order handler.
  ASSERT_EQ(handlers.size(), 3u);
  EXPECT_EQ(handlers[0]->entity(), "sync_retry");
  EXPECT_EQ(handlers[1]->entity(), "restaurant_order");
  EXPECT_EQ(handlers[2]->entity(), "qr_request");

  // A paired till only notes the order, in the state the service is handed.
  const pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", {});
  // The terminal role is what makes the handler note the order's local id for the service, the
  // case this test is about.
  testing::register_device(db, "T1-", "T1", "terminal");
  const pos::testing::TestKinds none({});
  pos::PullPage page;
  page.records.push_back(
      *pos::parse_json(R"({"name":"SO-1","local_id":"o1","status":"open","source":"pos","order_type":"dine_in"})"));
  ASSERT_TRUE(handlers[1]
                  ->apply_page(db, page,
                               {.entity = "restaurant_order",
                                .registry = none,
                                .outlet_profile = nullptr,
                                .start_cursor = std::nullopt,
                                .pin_key = nullptr,
                                .now = {}})
                  .has_value());
  // The noted value is the local_id "o1", not the server's name "SO-1".
  EXPECT_EQ(config.shared->sent_to_terminal.take(), std::vector<std::string>{"o1"});
}

TEST(RestaurantCoreConfig, PullsQrRequestsByTheFeedsRule) {
  const AppConfig config = app_config();
  const auto handlers = restaurant_core_config(config).extensions.pull_entities;
  const pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "till.db", {});
  testing::register_device(db);
  const pos::testing::TestKinds none({});
  // Applies a page holding one record to the QR handler, at index 2, and returns the result so
  // that both accepted and refused records can be checked. The JSON must parse, since the parse
  // result is dereferenced unchecked.
  const auto pull = [&](std::string_view record) {
    pos::PullPage page;
    page.records.push_back(*pos::parse_json(record));
    return handlers[2]->apply_page(db, page,
                                   {.entity = "qr_request",
                                    .registry = none,
                                    .outlet_profile = nullptr,
                                    .start_cursor = std::nullopt,
                                    .pin_key = nullptr,
                                    .now = {}});
  };
  // The request number arrives as padded text, " 7 ", and the query below must find it stored as
  // the integer 7.
  ASSERT_TRUE(pull(R"({"name":"QR-1","status":"pending","request_no":" 7 "})").has_value());
  // exchange reads the flag and clears it in one step; without the reset the next check would
  // still see the change made by this first pull.
  EXPECT_TRUE(config.shared->qr_changed.exchange(false));
  EXPECT_EQ(db.query<std::int64_t>("SELECT json_extract(record_json, '$.request_no') FROM rest_qr"),
            (std::vector<std::tuple<std::int64_t>>{{7}}));
  // The same request again, now with 7 as a number. Neither its status nor its stamp has moved, so
  // the flag must stay down.
  ASSERT_TRUE(pull(R"({"name":"QR-1","status":"pending","request_no":7})").has_value());
  EXPECT_FALSE(config.shared->qr_changed.load()) << "the same status and stamp";
  // A null where a list belongs is an error, not an empty list. The column in the message is where
  // the null ends: in this record the word takes up characters 24 to 27.
  const auto bad = pull(R"({"name":"QR-2","lines":null})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "bad qr_request record: invalid type: null, expected a sequence at line 1 column 27");
}

TEST(RestaurantCoreConfig, PullsTheMasterEntitiesBeforeOrdersWhenGivenTheirContext) {
  AppConfig config = app_config();
  // Setting the context adds twelve master entities to the three handlers present without it,
  // which gives 15. They take places 1 to 12, behind sync_retry and ahead of the orders, so the
  // checks at both ends of that range hold the block in place.
  config.master_pull = std::make_shared<RestaurantPullContext>();
  const pos::CoreConfig core = restaurant_core_config(config);
  std::vector<std::string_view> entities;
  for (const auto& handler : core.extensions.pull_entities) entities.push_back(handler->entity());
  ASSERT_EQ(entities.size(), 15u);
  EXPECT_EQ(entities.front(), "sync_retry");
  EXPECT_EQ(entities[1], "restaurant_floor");
  EXPECT_EQ(entities[12], "item_image");
  EXPECT_EQ(entities[13], "restaurant_order");
  EXPECT_EQ(entities.back(), "qr_request");
  // The longer list also has to pass the core's own registration check, which the checks on
  // positions above would not show.
  const auto registry = pos::check_registrations(core.profile, core.extensions);
  ASSERT_TRUE(registry) << registry.error().message;
}

// Walks two tables: which device type may call which method, and which type may send which
// operation on which document. Device types must match exactly: "Waiter" with a capital and the
// empty string are refused even sync.push_batch, which "waiter" may call.
TEST(TerminalAccessRules, DecideWhatEachConfirmedDeviceMayCallAndSend) {
  const TerminalAccess access;
  struct Call {
    const char* type;
    const char* method;
    bool allowed;
  };
  // The list's type is spelled out because nested braces alone give a range-based for nothing to
  // deduce an element type from.
  for (const Call& call : std::initializer_list<Call>{{"waiter", "credit.get_status", false},
                                                      {"restaurant_pos", "credit.get_status", true},
                                                      {"restaurant_pos", "hub.credit_unsynced", true},
                                                      {"kds", "credit.get_open_invoices", false},
                                                      {"restaurant_pos", "returns.get_invoice_for_return", true},
                                                      {"kds", "sync.push_batch", true},
                                                      {"waiter", "sync.push_batch", true},
                                                      {"kds", "hub.get_invoice", false},
                                                      {"Waiter", "sync.push_batch", false},
                                                      {"", "sync.push_batch", false}}) {
    EXPECT_EQ(access.may_call(call.type, call.method), call.allowed) << call.type << " " << call.method;
  }
  struct Send {
    const char* type;
    const char* aggregate;
    const char* operation;
    bool allowed;
  };
  // Permission depends on the operation and not just on the document: a waiter may transfer an
  // order but not void it, and a kds may update one but not fire it.
  for (const Send& send : std::initializer_list<Send>{{"waiter", "Tovira Order", "void", false},
                                                      {"waiter", "Tovira Order", "transfer", true},
                                                      {"waiter", "Tovira Table", "upsert", false},
                                                      {"kds", "Tovira Order", "fire", false},
                                                      {"kds", "Tovira Order", "update", true},
                                                      {"restaurant_pos", "Sales Invoice", "submit", true},
                                                      {"Waiter", "Tovira Order", "create", false}}) {
    EXPECT_EQ(access.may_send(send.type, send.aggregate, send.operation), send.allowed)
        << send.type << " " << send.aggregate << " " << send.operation;
  }
}

// A refusal is a text and consent is an empty optional. The platform is compared after trimming
// and without regard to case, so " Android " and "iOS" are both caught when the type is
// restaurant_pos, while the same Android device passes as a waiter.
TEST(TerminalAccessRules, RefuseAPhoneConfirmedAsATill) {
  const TerminalAccess access;
  EXPECT_EQ(access.confirm_refusal("restaurant_pos", std::nullopt, " Android "),
            "A phone or tablet cannot be confirmed as a restaurant till: confirm it as a waiter phone");
  EXPECT_TRUE(access.confirm_refusal("restaurant_pos", "waiter", "iOS").has_value());
  EXPECT_EQ(access.confirm_refusal("waiter", std::nullopt, " Android "), std::nullopt);
  EXPECT_EQ(access.confirm_refusal("restaurant_pos", std::nullopt, "windows"), std::nullopt);
  // The platform has to match as a whole word; a name that merely begins with android is let
  // through, and so is a device that reports no platform.
  EXPECT_EQ(access.confirm_refusal("restaurant_pos", std::nullopt, "androidx"), std::nullopt);
  EXPECT_EQ(access.confirm_refusal("restaurant_pos", std::nullopt, std::nullopt), std::nullopt);
}

// Each refused row differs from a settling one in a single respect, so a failure points at the
// condition that broke. To settle, the document must be a Sales Invoice marked as a return, the
// refusal must mean already cancelled, the credit offset must be above zero and no payment may
// give money back.
TEST(RefusedReturnRuleTest, SettlesOnlyACancelledHouseAccountReturnWithoutMoneyBack) {
  const RefusedReturnRule rule;
  struct Case {
    const char* doctype;
    const char* code;
    const char* message;
    const char* payload;
    bool settles;
  };
  // The code return_not_allowed is too general to settle on by itself, so the message decides:
  // this text settles, "Not allowed" does not.
  const char* kCancelled = "SINV-1 is already cancelled";
  // Amounts may be numbers or numeric text, so 12.5 and "12.50" both count. Values that cannot be
  // read work against settling: a payment of "n/a" is not taken as zero, and a credit offset of
  // true or a blank is not taken as an amount. The return flag may be 1 or true, but not 1.5.
  for (const Case& c : std::initializer_list<Case>{
           {"Sales Invoice", "return_already_cancelled", "", R"({"is_return":1,"credit_offset":"12.50"})", true},
           {"Sales Invoice", "return_not_allowed", kCancelled,
            R"({"is_return":true,"credit_offset":12.5,"payments":[{"amount":0},{"amount":"0"}]})", true},
           {"Sales Invoice", "return_not_allowed", "Not allowed", R"({"is_return":1,"credit_offset":"5"})", false},
           {"Sales Invoice", "return_already_cancelled", "", R"({"is_return":1,"credit_offset":"0.00"})", false},
           {"Sales Invoice", "return_already_cancelled", "",
            R"({"is_return":1,"credit_offset":"5","payments":[{"amount":"0.01"}]})", false},
           {"Sales Invoice", "return_already_cancelled", "",
            R"({"is_return":1,"credit_offset":"5","payments":[{"amount":"n/a"}]})", false},
           {"Sales Invoice", "return_already_cancelled", "", R"({"is_return":1.5,"credit_offset":"5"})", false},
           {"Sales Invoice", "return_already_cancelled", "", R"({"credit_offset":"5"})", false},
           {"Sales Invoice", "return_already_cancelled", "", R"({"is_return":1,"credit_offset":true})", false},
           {"Sales Invoice", "return_already_cancelled", "", R"({"is_return":1,"credit_offset":" "})", false},
           {"POS Invoice", "return_already_cancelled", "", R"({"is_return":1,"credit_offset":"5"})", false}}) {
    const pos::JsonValue payload = *pos::parse_json(c.payload);
    EXPECT_EQ(
        rule.settles({.doctype = c.doctype, .payload = payload, .error_code = c.code, .error_message = c.message}),
        c.settles)
        << c.code << " " << c.payload;
  }
}

TEST(RestaurantCoreConfig, ContextsCarryTheNormalisedProfile) {
  const pos::CoreConfig core = restaurant_core_config(app_config());
  // Stops the test if no viewer is registered, since the pointer is dereferenced below.
  ASSERT_TRUE(core.bootstrap_viewer);
  const pos::Bootstrap profile = pos::read_bootstrap_text(pos::testing::profile_text()).value();
  const pos::ProfileView view = core.bootstrap_viewer->bootstrap_view(profile);
  EXPECT_EQ(view.pos_profile, profile.profile.name);
  EXPECT_EQ(view.company_texts.invoice_title, "Tax Invoice");
}

TEST(RestaurantCoreConfig, RegistersItsModuleHubExtensionAndTerminalTypes) {
  const pos::Extensions extensions = restaurant_core_config(app_config()).extensions;
  ASSERT_EQ(extensions.module_migrations.size(), 1u);
  EXPECT_EQ(extensions.module_migrations[0].name, "tovira_restaurant");
  // Grows with every migration added to the restaurant module; the test that opens a new database
  // expects the same 24.
  EXPECT_EQ(extensions.module_migrations[0].migrations.size(), 24u);
  ASSERT_EQ(extensions.hub_extensions.size(), 1u);
  EXPECT_EQ(extensions.hub_extensions[0]->name(), "tovira_restaurant");
  EXPECT_EQ(extensions.hub_extensions[0]->method_prefix(), "tovira_restaurant.api.");
  ASSERT_TRUE(extensions.terminal_access);
  const auto types = extensions.terminal_access->device_types();
  EXPECT_EQ(std::vector<std::string_view>(types.begin(), types.end()),
            (std::vector<std::string_view>{"restaurant_pos", "waiter", "kds"}));
  ASSERT_TRUE(extensions.expense_host);
  EXPECT_EQ(extensions.expense_host->expense_table(), "rest_expense");
  // Ties the table of refused returns above to the real configuration: the cast succeeds only if
  // the registered rule is a RefusedReturnRule or derives from it.
  EXPECT_TRUE(std::dynamic_pointer_cast<const RefusedReturnRule>(extensions.return_rules));
  // Both sides are durations, so the units are converted exactly; the branch duration is one
  // minute and the wrong-PIN window below is 15 minutes, with a cap of 20.
  EXPECT_EQ(extensions.branch_duration, std::chrono::nanoseconds(60s));
  ASSERT_TRUE(extensions.device_pin_cap);
  EXPECT_EQ(extensions.device_pin_cap->max_wrong_pins, 20u);
  EXPECT_EQ(extensions.device_pin_cap->window, std::chrono::nanoseconds(900s));
}

// The order counts: the two core modules come first and the restaurant's own last, and the vector
// comparison fails if they change places.
TEST(RestaurantCoreConfig, MigratesTheHubModulesThenItsOwn) {
  std::vector<std::string_view> names;
  for (const auto& module : pos::hub_extension_modules(restaurant_core_config(app_config()).extensions)) {
    names.push_back(module.name);
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"pos_core_hub_push", "pos_core_branch", "tovira_restaurant"}));
}

TEST(RestaurantCoreConfig, PassesTheCoresChecks) {
  // Runs the check with and without a kitchen folder, because setting one adds a static path to
  // the registrations being checked.
  for (const bool kds : {false, true}) {
    AppConfig config = app_config();
    if (kds) config.kds_folder = "/opt/tovira/kds";
    const pos::CoreConfig core = restaurant_core_config(config);
    const auto registry = pos::check_registrations(core.profile, core.extensions);
    ASSERT_TRUE(registry) << registry.error().message;
    EXPECT_TRUE((*registry)->branch);
    EXPECT_NE((*registry)->find_document_kind("Tovira Order"), nullptr);
  }
}

// Present means that kds_folder is set: left unset, no path is served; once set, exactly one entry
// maps /kds/ to that folder.
TEST(RestaurantCoreConfig, ServesTheKitchenPagesOnlyWhenPresent) {
  EXPECT_TRUE(restaurant_core_config(app_config()).extensions.static_paths.empty());

  AppConfig config = app_config();
  config.kds_folder = "/opt/tovira/kds";
  const auto paths = restaurant_core_config(config).extensions.static_paths;
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].url_path, "/kds/");
  EXPECT_EQ(paths[0].folder, "/opt/tovira/kds");
}

TEST(RestaurantCoreConfig, KeepsTheServicesAndFillsInTheClock) {
  AppConfig config = app_config();
  // A foreign database name is planted in the services' profile to show that the restaurant's own
  // profile replaces it, while the secret store is passed on as the same object.
  config.services.profile.database_file_name = "retail.db";
  const pos::CoreConfig core = restaurant_core_config(config);
  EXPECT_EQ(core.secret_store, config.services.secret_store);
  ASSERT_TRUE(core.clock);
  EXPECT_EQ(core.profile.database_file_name, "tovira-restaurant.db");

  // With a clock supplied, the very same pointer must come back; the check above covers the other
  // case, where a missing clock is filled in.
  const auto clock = std::make_shared<pos::SystemClock>();
  config.services.clock = clock;
  EXPECT_EQ(restaurant_core_config(config).clock, clock);
}

// Settings left at their default come out in calibrated mode. A cost chosen in the services, here
// 1000 fixed iterations, must pass through unchanged.
TEST(RestaurantCoreConfig, HardensNewPinHashesAtTheMeasuredCostUnlessTheServicesChoseACost) {
  AppConfig config = app_config();
  EXPECT_EQ(restaurant_core_config(config).pin_hardening,
            pos::PinHardening{.mode = pos::PinHardening::Mode::calibrated});
  config.services.pin_hardening = {.mode = pos::PinHardening::Mode::fixed, .fixed_iterations = 1000};
  EXPECT_EQ(restaurant_core_config(config).pin_hardening, config.services.pin_hardening);
}

TEST(RestaurantCoreConfig, BuildsThePaymentTerminalSettingsFromItsHosts) {
  AppConfig config = app_config();
  EXPECT_EQ(restaurant_core_config(config).payment_terminal, pos::payment_terminal_settings({}));

  // The order of the hosts decides their use: the first becomes the production address and the
  // second the test address, both with the same scheme, port and path put around the bare host
  // name.
  config.payment_terminal_hosts = {"pay.example", "uat.pay.example"};
  const pos::PaymentTerminalSettings settings = restaurant_core_config(config).payment_terminal;
  EXPECT_EQ(settings.production_base_url, "https://pay.example:8201/API/CloudBasedIntegration/V1/");
  EXPECT_EQ(settings.test_base_url, "https://uat.pay.example:8201/API/CloudBasedIntegration/V1/");
}

}  // namespace
}  // namespace restaurant
