#pragma once

// What the application shell hands the core when it opens: the start-up
// environment, the application profile, the product layer's registrations and
// the platform services.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/app/runtime/backoff.hpp"
#include "pos-core/src/app/runtime/status.hpp"
#include "pos-core/src/app/seams/bootstrap_view.hpp"
#include "pos-core/src/app/seams/branch_master_finder.hpp"
#include "pos-core/src/app/seams/expense_host.hpp"
#include "pos-core/src/app/seams/hub_extension.hpp"
#include "pos-core/src/app/seams/hub_status.hpp"
#include "pos-core/src/app/seams/invoice_hooks.hpp"
#include "pos-core/src/app/seams/outbox_push_handler.hpp"
#include "pos-core/src/app/seams/reset_seam.hpp"
#include "pos-core/src/app/seams/session_seam.hpp"
#include "pos-core/src/app/seams/terminal_access.hpp"
#include "pos-core/src/db/migration.hpp"
#include "pos-core/src/erp/client.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/src/records/device/payment_terminal_settings.hpp"
#include "pos-core/src/records/staff/pin_hash.hpp"
#include "pos-core/src/repo/pin_attempt.hpp"
#include "pos-core/src/repo/sync/pull_entity.hpp"

namespace pos {

class DrawerIo;
class HouseAccountSeam;

struct StartupEnv {
  std::filesystem::path data_folder;
  std::string app_version;
  std::string platform;
  std::optional<std::string> default_server_url;  // none when the shell's text is blank
};

// The application's identity, as plain values.
struct ApplicationProfile {
  std::string primary_method_prefix;
  std::vector<std::string> extra_method_prefixes;
  std::string app_identifier;
  std::string database_file_name;
  std::string mdns_service_type;
  std::string update_check_method;
  std::string update_download_method;
  std::optional<std::string> product_device_type;
};

// A URL prefix the hub serves from a folder ("/kds/").
struct StaticPath {
  std::string url_path;
  std::filesystem::path folder;
};

// The product layer's registrations; every entry is non-null.
struct Extensions {
  std::vector<std::shared_ptr<const PullEntityHandler>> pull_entities;
  std::vector<std::shared_ptr<const OutboxPushHandler>> document_kinds;
  std::vector<MigrationModule> module_migrations;
  std::vector<std::shared_ptr<const InvoiceExtender>> invoice_extenders;
  std::vector<std::shared_ptr<const InvoiceRelayHook>> invoice_relays;
  std::vector<std::shared_ptr<const HubExtension>> hub_extensions;
  std::vector<StaticPath> static_paths;
  std::shared_ptr<const ReturnRules> return_rules;
  std::optional<std::chrono::nanoseconds> branch_duration;
  std::optional<DevicePinCap> device_pin_cap;
  std::shared_ptr<const AppProfile> terminal_access;
  std::shared_ptr<const ExpenseHost> expense_host;
  std::shared_ptr<ResetSeam> device_reset;          // none: the till cannot be reset
  std::shared_ptr<const RefusalRule> refusal_rule;  // none: every final refusal blocks
};

struct CoreConfig {
  ApplicationProfile profile;
  Extensions extensions;
  std::shared_ptr<SecretStore> secret_store;  // required
  std::shared_ptr<const Clock> clock;         // required
  // Builds the links to the back office; none: the profile's prefixes over
  // the system's roots.
  std::shared_ptr<const ErpConnector> connector;
  std::shared_ptr<StatusListener> status_listener;
  std::shared_ptr<SessionSeam> session;
  std::shared_ptr<const BootstrapViewer> bootstrap_viewer;  // none: contexts carry no view
  std::shared_ptr<HubStatusSource> hub_status;              // none: the device's role alone
  std::shared_ptr<HouseAccountSeam> house_account;          // none: the House Account operations refuse
  std::shared_ptr<DrawerIo> drawer_io;                      // none: the system's printers and sockets
  // The site finder's https address; empty or invalid, the till has none.
  std::string site_finder_address;
  // The payment provider's cloud addresses, held from the start.
  PaymentTerminalSettings payment_terminal;
  // How new PIN hashes are made; off: none is sealed and there is no PIN key.
  PinHardening pin_hardening;
  // The idle lock also counts on the boot clock, so setting the wall clock
  // back does not hold it off.
  bool idle_lock_on_boot_clock = false;
  // Turns a retry's base delay into the delay used; none: a random share.
  std::shared_ptr<const BackoffAdjuster> backoff;
  // How long the sync holds off after finding its server unreachable.
  OfflineRetry offline_retry;
  // Looks for a terminal's master when it went offline; none: no search.
  std::shared_ptr<BranchMasterFinder> branch_master_finder;
  // Where the branch master service listens and whether it advertises itself
  // by mDNS: every interface and on in the application; tests keep it on
  // 127.0.0.1 and quiet.
  std::string hub_bind = "0.0.0.0";
  bool hub_advertise = true;
  // How long a job of a hub request waits for the database (its turn, then
  // a lock another process holds) before the request is answered busy, so a
  // terminal soon works on its own instead of waiting for the hub.
  std::chrono::milliseconds hub_database_wait{std::chrono::seconds(1)};
};

}  // namespace pos
