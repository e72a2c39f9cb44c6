#pragma once

// The restaurant service every restaurant command and background task
// receives: the core facade, the restaurant layer's shared state, the clock,
// the interface's event sink, and the roads it reaches through its seams.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pos-core/src/app.hpp"
#include "pos-core/src/escpos/raster_text.hpp"
#include "pos-core/src/platform/clock.hpp"
#include "restaurant-core/src/bills/bill_hold_steps.hpp"
#include "restaurant-core/src/engine/holds.hpp"
#include "restaurant-core/src/engine/shared_state.hpp"
#include "restaurant-core/src/engine/state/fire_result.hpp"
#include "restaurant-core/src/engine/state/line_stations.hpp"
#include "restaurant-core/src/engine/state/order_record.hpp"
#include "restaurant-core/src/engine/state/order_state.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/printing/printer_port.hpp"
#include "restaurant-core/src/qr/qr_settings.hpp"
#include "restaurant-core/src/qr/qr_views.hpp"
#include "restaurant-core/src/records/bills/bill_request.hpp"
#include "restaurant-core/src/records/bills/hold_override.hpp"
#include "restaurant-core/src/records/setup/hub_access.hpp"
#include "restaurant-core/src/records/setup/status_views.hpp"
#include "restaurant-core/src/service/access_grants.hpp"
#include "restaurant-core/src/service/day_facts.hpp"
#include "restaurant-core/src/service/order_jobs.hpp"
#include "restaurant-core/src/service/service_seams.hpp"
#include "restaurant-core/src/service/settle_lock.hpp"
#include "restaurant-core/src/service/setup/setup_status.hpp"
#include "restaurant-core/src/service/setup/site_sign_in.hpp"
#include "restaurant-core/src/service/setup/support_operations.hpp"
#include "restaurant-core/src/service/setup_links.hpp"
#include "restaurant-core/src/service/sync/status_listener.hpp"
#include "restaurant-core/src/service/sync/sync_problems.hpp"

namespace restaurant {

// The roads the service reaches through; every member is required.
struct ServiceSeams {
  std::shared_ptr<ServiceEvents> events;
  std::shared_ptr<StaffSessionSeam> session;
  std::shared_ptr<OrderChangePublisher> publisher;
  std::shared_ptr<OutletHubSeam> hub;
  std::shared_ptr<PrinterPort> printers;  // the printers as they are connected
  // The fonts text the printers cannot print is drawn with; none when none
  // were loaded (such text is then left off).
  std::shared_ptr<const pos::PrintFonts> print_fonts = nullptr;
};

// A manager's name and PIN length checked, and the manager holds one of the
// roles that approve.
struct CheckedManager {
  std::string user;  // trimmed
  std::vector<std::string> approver_roles;

  bool operator==(const CheckedManager&) const = default;
};

// What proves the manager a void or a price change names, and, on a
// terminal, the hub approval taken from memory for it, given back when the
// change fails.
struct NamedApproverProof {
  ApproverProof proof;
  std::optional<HeldHubApproval> held;
};

// The action a manager approves for voids, and for the holds, refused
// changes and PIN checks guarded like them.
inline constexpr std::string_view kApproveVoids = "approve voids";

// A guarded action's approver, trimmed: validation "Choose a manager and enter
// the PIN" when blank or when the PIN is not 1 to 32 bytes. Guarded actions
// check this before anything else and the PIN itself last.
Result<std::string> named_approver(std::string_view approver, std::string_view pin);

// Refuses a manager's approval through the outlet hub while it is away.
inline constexpr std::string_view kHubChecksPinAway =
    "The outlet hub is not reachable: it checks a manager's PIN for this till. Try again when the hub is back";

// A paired till asking the outlet hub, as the hub's registry of the
// authenticated device names it (never as the request says).
struct PairedTillCaller {
  std::string terminal_id;  // the remote-caller key is "terminal:{terminal_id}"
  std::string device_id;    // recorded with the approval

  bool operator==(const PairedTillCaller&) const = default;
};

// This till as its loaded context names it.
struct TillIdentity {
  std::string device_id;
  std::string device_name;  // empty when the device has none

  bool operator==(const TillIdentity&) const = default;
};

class RestaurantService {
 public:
  // The clock is the core's. Throws std::invalid_argument when the core, the
  // shared state or a seam is missing.
  RestaurantService(std::shared_ptr<pos::PosApp> app, std::shared_ptr<RestaurantSharedState> shared, ServiceSeams seams,
                    SetupLinks links = {});

  RestaurantService(const RestaurantService&) = delete;
  RestaurantService& operator=(const RestaurantService&) = delete;

  pos::PosApp& app() const { return *app_; }
  // For work that may outlive the call that started it.
  std::shared_ptr<pos::PosApp> shared_app() const { return app_; }
  RestaurantSharedState& shared() const { return *shared_; }
  const pos::Clock& clock() const { return *clock_; }
  // Held while a bill is being settled: settlements wait for it, an update
  // is refused while it is held.
  SettleLock& settle_lock() const { return settle_lock_; }
  // Held by a House Account bill cancel from its kept-answer check to its
  // slip, so that one tap's cancels run one after the other.
  std::mutex& credit_cancel_lock() const { return credit_cancel_lock_; }
  // The day lock, the same kind of permit: held by a day open, a day close
  // until its shift is closed, and the Day Open reconcile, so that these
  // never overlap. Whoever needs both takes the settlement lock first.
  SettleLock& write_lock() const { return write_lock_; }
  // One bill photo pass at a time, taken without waiting.
  SettleLock& photo_pass_lock() const { return photo_pass_lock_; }
  ServiceEvents& events() const { return *seams_.events; }
  // The approvals the outlet hub granted this terminal, by manager user.
  HubApprovalMemory& hub_approvals() const { return hub_approvals_; }
  // Site names by origin, for messages that name a site address.
  KnownSites& known_sites() const { return known_sites_; }
  // The managers' unlocks of the administration and settings screens.
  AccessGrants& access_grants() const { return access_grants_; }
  // Ends both managers' unlocks; locking the till calls it.
  void clear_unlocked_user() const;

  // This till's device id and name; not_configured "Set up this till with an
  // outlet first" without an outlet profile, or the context's load error.
  Result<TillIdentity> require_outlet_profile() const;

  // The unexpired hold override kept for the order and this till; none also
  // when the till is not set up. Purges the expired overrides.
  std::optional<HoldOverride> hold_override_for_this_till(std::string_view order_local_id) const;

  // Tells the interface the order changed, then publishes the change with the
  // stations of its lines to the hub's devices. Never fails: an order that
  // does not load is only not published.
  void announce_order_change(std::string_view order_local_id) const;

  // The user a command acts as: the cashier signed in by PIN, else the
  // device's site user when it has a non-blank one, else none. Fails with
  // locked "The till is locked. Enter your PIN to continue." while a cashier
  // must sign in; on success the idle timer starts again.
  Result<std::optional<std::string>> acting_user() const;
  // The same for reading commands: applies the idle lock first and leaves the
  // idle timer as it is.
  Result<std::optional<std::string>> acting_user_after_idle_check() const;
  // not_configured "Set up this till with an outlet first" before not_found
  // "Order {} not found".
  Result<OrderState> load_order(std::string_view local_id) const;
  // The orders of these ids that load, in one database job; none when the
  // job fails.
  std::vector<OrderState> load_orders(std::span<const std::string> local_ids) const;
  // The same after a terminal fetched the order afresh from its hub; the
  // record form the order commands answer with.
  Result<OrderRecord> order_by_local_id(std::string_view local_id) const;

  // The order road (order_road.cpp).
  //
  // The one road of an order change: on a terminal to the outlet hub, after
  // the changes still queued here for the same orders, and on this till with
  // the very event sent when the hub is away; elsewhere on this till, with
  // void tickets for what the kitchen had. The changed orders; nothing is
  // stored on failure. A name in the event's `approved_by` counts only with
  // the matching proof in `call.proof`.
  Result<std::vector<OrderRecord>> submit_order_event(OrderEventCall call,
                                                      const std::optional<std::string>& acting_user) const;
  // Writes the change and its outbox event here in one transaction, the
  // payload marked "offline" on a terminal cut off from its hub, and
  // announces the changed orders.
  Result<std::vector<OrderEventResult>> apply_order_events(const std::optional<std::string>& actor,
                                                           OrderEventCall call) const;
  // Fires the order's pending items (`request` is a fire's payload with its
  // "local_id") and prints the new tickets.
  Result<FireResult> fire_order(const std::optional<std::string>& actor, const pos::JsonValue& request) const;
  // The same for a fire already prepared (`input` in given-events mode): its
  // changes stored, then the new tickets printed.
  Result<FireResult> fire_order(const FireOrderJobInput& input) const;
  // Tells the interface, the hub's devices and the sync loop that these
  // orders changed; nothing for none.
  void announce_orders_changed(std::span<const OrderRecord> orders) const;
  // A terminal keeps the orders its outlet hub answered with as the hub holds
  // them, tells the interface of those written (unless `announce` is off:
  // the caller tells it) and counts the charge problems again; the local ids
  // written. Ids written before a failure are told all the same.
  Result<std::vector<std::string>> keep_hub_orders(std::span<const OrderRecord> orders, bool announce = true) const;
  // The same after the orders were kept in a job of the caller's.
  Result<std::vector<std::string>> hub_orders_kept(KeptHubOrders kept, bool announce = true) const;
  // On a terminal: the order ids waiting for a fresh copy from the hub (sent
  // by the back office, or refused by the hub), leaving none.
  std::vector<std::string> take_refresh_list() const;
  // On a terminal, the hub's orders of a screen's scope kept here, and the
  // live orders it no longer lists fetched again (hub_order_refresh.cpp).
  // Never fails: an unreachable hub, an unreadable answer or a failed save
  // is only logged.
  void refresh_scope_from_hub(std::string_view scope) const;
  // A terminal whose link to the outlet hub is down.
  bool working_offline() const;

  // Voids the payload's order, or its "line_ids", down the order road
  // (order_voids.cpp). A named "approved_by" is proven by named_approver_proof.
  // What it cancelled is recorded for the day report, best effort.
  Result<OrderRecord> void_order(const pos::JsonValue& payload, std::string_view approver_pin) const;
  // The orders of a screen's scope ("kitchen", "recent", any other) by local
  // id, from this till's database (order_lists.cpp).
  Result<std::vector<OrderRecord>> orders_for_scope(std::string_view scope) const;

  void publish_order_changes(std::span<const std::string> local_ids, std::span<const std::string> stations) const;

  // This device's role, as the live link state holds it.
  pos::DeviceRole device_role() const;
  OutletHubSeam& outlet_hub() const { return *seams_.hub; }
  // The printers, one job or paper question at a time per printer.
  PrinterPort& printers() const { return *seams_.printers; }
  // A shared copy of the print fonts; none when none were loaded.
  std::shared_ptr<const pos::PrintFonts> print_fonts() const { return seams_.print_fonts; }
  // Sends a cash drawer pulse (`pulse`, which never fails) without waiting
  // for it, once the pulse sent before it is done; the service ends only
  // after its last pulse is done.
  void send_drawer_pulse(std::function<void()> pulse) const;

  // The outlet's staff with their roles.
  Result<std::vector<StaffEntry>> staff_list() const;

  // Manager approvals (manager_approval.cpp).
  //
  // A manager's approval of `action` ("approve voids", ...) on this till: with
  // a PIN, proven by it after the checks of check_manager_pin; with an empty
  // PIN, only by the named manager signed in by PIN as the acting cashier,
  // audited "manager_approved_in_session". A locked till refuses first.
  Result<ManagerEntry> manager_approval(std::string_view user, std::string_view pin, std::string_view action) const;
  // The name and the PIN's length (1 to 32 bytes: validation "Choose a manager
  // and enter the PIN"), then require_approver_role; never the PIN itself.
  Result<CheckedManager> check_manager_pin(std::string_view user, std::string_view pin, std::string_view action) const;
  // The checked manager's PIN proven: the typing-run gate, then the approver
  // check with its attempt limits; the approver.
  Result<ManagerEntry> prove_manager_pin(const CheckedManager& manager, std::string_view pin) const;
  // The approver roles when the user holds one; else permission "{full name}
  // may not {action} (needs the {roles joined by " or "} role)", or auth
  // "Unknown user" when the staff list has no named entry for the user.
  Result<std::vector<std::string>> require_approver_role(std::string_view user, std::string_view action) const;
  // The roles the user holds on the outlet's staff list.
  Result<std::vector<std::string>> cashier_roles(std::string_view user) const;
  // The trimmed, non-blank "void_approver_roles" of the outlet's restaurant
  // settings; "Restaurant Manager" alone when there are none.
  Result<std::vector<std::string>> approver_roles() const;
  // On a terminal: the hub checks the PIN for this till; its approval is kept
  // in hub_approvals() for 300 s.
  Result<HubApproval> manager_approval_via_hub(std::string_view user, std::string_view pin) const;
  // The manager who approves voids, chosen by name and PIN (manager_pin.cpp):
  // checked on this till, and on a terminal by its hub as well, which keeps
  // an approval for this till. Elsewhere this till keeps the approval itself
  // for 600 s, for one later change naming the manager.
  Result<ManagerEntry> verify_manager_pin(std::string_view user, std::string_view pin) const;
  // The proof of the manager a change names as approver: on a terminal the
  // approval its hub granted, taken from memory at once (permission
  // `hub_must_check` without one); elsewhere `pin` proven here, or the manager
  // signed in here when `pin` is empty and the manager is `actor`; otherwise
  // the change spends the manager's approval this till kept, in its write.
  Result<NamedApproverProof> named_approver_proof(std::string_view approver, std::string_view pin,
                                                  std::string_view action, const std::optional<std::string>& actor,
                                                  std::string_view hub_must_check) const;
  // A terminal's taken hub approval kept again after its change failed.
  void give_back_approval(const NamedApproverProof& proof) const;
  // On the outlet hub, a paired till's "approve" (paired_till_approval.cpp):
  // the name and PIN length, the void approver role (no PIN counted on a
  // refusal), then the PIN checked here with the till's wrong PINs counted
  // under "terminal:{terminal id}"; the approval issued to the till's device
  // for 12 hours. The approver and their full name with its token.
  Result<HubApproval> approve_for_paired_till(const PairedTillCaller& caller, std::string_view user,
                                              std::string_view pin) const;

  // The site's user signs in again with the password (sign_in_again.cpp):
  // the new key stored and linked, the sync woken; the link status after.
  Result<HubStatusView> sign_in_again(std::string_view password) const;

  // Set-up sign-in (site_sign_in.cpp). The user's site found through the
  // gateway, then signed in to with sign_in_to_site.
  Result<SiteSignIn> find_site(const SignInGatewayClient* gateway, const KeptSiteDirectory& directory,
                               std::string_view user, std::string_view password) const;
  // The same through the service's gateway and the directory kept in its
  // core's database.
  Result<SiteSignIn> find_site(std::string_view user, std::string_view password) const;
  // Signs in at the site, keeps its key for this till and makes it the till's
  // server; lists its POS Profiles into profile_modes().
  Result<SiteSignIn> sign_in_to_site(const KnownSite& site, std::string_view user, std::string_view password) const;
  const ProfileModes& profile_modes() const { return profile_modes_; }

  // Bill-part reservations (bill_reservations.cpp).
  Result<BillPartReservation> reserve_bill_part(const BillRequest& request, std::string_view part_id,
                                                bool started) const;
  Result<void> release_bill_part(const BillRequest& request, std::string_view part_id) const;
  Result<void> override_bill_hold(std::string_view order_local_id, std::string_view part_id, std::string_view approver,
                                  std::string_view pin) const;
  // Announces the order when a hold was removed.
  Result<void> release_bill_hold(std::string_view order_local_id, std::string_view part_id,
                                 std::optional<std::string_view> device_id,
                                 std::optional<std::string_view> approver) const;
  // The order's holds on this device, expired ones removed first.
  Result<std::vector<Hold>> bill_holds(std::string_view order_local_id) const;

  // A manager lets a held order be billed on this device (order_hold_override.cpp).
  Result<std::optional<HoldOverride>> override_order_hold(std::string_view order_local_id, std::string_view approver,
                                                          std::string_view pin, std::string_view reason) const;

  // Guards towards the outlet hub (hub_guards.cpp).
  Result<std::optional<HubAccess>> hub_access() const;
  // Never fails: a failed store is logged and the previous record stays.
  void store_hub_access(bool confirmed, std::optional<std::string> confirmed_type) const;
  // Stores "not confirmed" when the hub's error text says so.
  void note_hub_not_confirmed(std::string_view hub_error) const;
  // Before this till changes orders on its own while the hub is away.
  Result<void> guard_offline_order_change(std::string_view operation,
                                          std::span<const std::string> order_local_ids) const;
  // Billing the order while the hub cannot be reached.
  Result<void> check_bill_allowed_offline(std::string_view order_local_id) const;
  // A terminal tells the hub which orders still have changes queued here.
  Result<void> send_queue_report() const;

  // Setup status (setup_status.cpp); refreshes the known sites on the way.
  Result<SetupStatusView> setup_status() const;
  // Turns the till back into an unconfigured one (device_reset.cpp): the
  // core's reset, which clears the restaurant's own setup in the same
  // transaction as its own; the setup status after.
  Result<SetupStatusView> reset_device() const;

  // A kitchen display's one-time pairing code for the station, on the
  // branch master (kds_pairing.cpp): {code, expiresAt, ext, kind, name,
  // addresses, fingerprint}. The signed-in cashier is audited as its issuer.
  Result<pos::JsonValue> kds_pairing_code(std::string_view station, std::optional<std::string_view> name) const;

  // The cashier session (session_commands.cpp).
  //
  // Signs the cashier in by PIN; the setup status after. The status is built
  // first as well, and its error ends the call before any PIN is looked at.
  Result<SetupStatusView> unlock(std::string_view user, std::string_view pin) const;
  // Signs the cashier out; the setup status after. A status that fails to
  // load still leaves the till locked.
  Result<SetupStatusView> lock() const;
  // Whether the digits typed so far are the cashier's PIN.
  Result<bool> pin_check(std::string_view user, std::string_view pin) const;

  // Registering the till on a POS Profile, or switching it to another
  // (till_registration.cpp); the setup status after.
  Result<SetupStatusView> register_till(std::string_view pos_profile, std::string_view device_name) const;

  // Link status and the status listener (status_listener.cpp,
  // support_operations.cpp).
  //
  // The listener the core was opened with, when it is the restaurant's.
  RestaurantStatusListener* status_listener() const;
  // The link status from a fresh context, its link state kept; emits nothing.
  Result<HubStatusView> link_status() const;
  void store_hub_link_state(const pos::HubStatus& state) const;
  void publish_hub_status(const HubStatusView& view) const;
  // The view of the kept sync status and link state, published.
  void republish_hub_status() const;
  // The changed orders waiting to be announced, leaving none.
  std::vector<std::string> take_changed_order_ids() const;
  void announce_qr_changed() const;
  ServerLink server_link() const;
  // The server directory's address the application was built with, when usable.
  const std::optional<std::string>& server_directory_url() const { return links_.server_directory_url; }

  // QR requests (service/qr/qr_list.cpp).
  //
  // A terminal's QR command answered by the outlet hub, never by this till:
  // offline while the hub cannot be reached, the hub's error unchanged.
  Result<pos::JsonValue> ask_hub_for_qr(std::string_view command, const pos::JsonValue& arguments) const;
  // The outlet's QR settings from the cached profile; none when it has none.
  Result<std::optional<QrSettings>> load_qr_settings() const;
  // validation "QR ordering is not available on this outlet" without
  // settings or while the outlet is not accepting QR orders.
  Result<QrSettings> require_qr_ordering() const;
  // not_found "QR request {} is not on this device".
  Result<QrStoredRequest> load_stored_qr_request(std::string_view name) const;
  // The request's view now, by the outlet's expiry.
  Result<QrRequestView> qr_request_view(std::string_view name) const;
  // The QR screen's list: on a terminal the outlet hub's (offline while it
  // cannot be reached, never this till's own table), elsewhere this
  // device's. Locked tills are refused first.
  Result<std::vector<QrRequestView>> qr_list() const;
  // This device's stored requests, empty while the outlet is not accepting
  // QR orders; what the hub answers its terminals' "qr_list".
  Result<std::vector<QrRequestView>> stored_qr_list() const;

  // QR decisions (service/qr/qr_list.cpp).
  //
  // The acting user's reject (the reason normalised) or done: on a terminal
  // the outlet hub's answer, offline while it cannot be reached.
  Result<QrRequestView> qr_reject(std::string_view name, std::string_view reason) const;
  Result<QrRequestView> qr_done(std::string_view name) const;
  // Decides a request held here ("reject" or "done") under the decision
  // lock: the decision and its outbox event in one transaction, then the
  // request's view. A reject's reason is normalised here whoever sent it.
  Result<QrRequestView> finish_qr_request(std::string_view name, std::string_view action,
                                          const std::optional<std::string>& user,
                                          const std::optional<std::string>& reason) const;

  // QR approvals (service/orders/qr_approval.cpp).
  //
  // The acting user's approval: on a terminal the outlet hub's answer (offline
  // while it cannot be reached), its order kept here as the hub's copy;
  // elsewhere approve_qr_request.
  Result<QrApproveResult> qr_approve(const QrApproveInput& input) const;
  // Approves a request held here into a table order under the decision lock:
  // the order created ("qr-{request}") or the chosen open order of the table
  // given the dishes it lacks, the decision with its outbox event, then the
  // fire. Each write stands alone, so approving again after a failure makes
  // no second order and adds no dish twice. A failed fire leaves the approval
  // standing and answers its message in `fire_error`.
  Result<QrApproveResult> approve_qr_request(const QrApproveInput& input, const std::optional<std::string>& user) const;

  // Business-day facts (day_facts.cpp). The live orders sorted for the day
  // close; on the hub each names the device holding it, if any.
  Result<DayCloseOrders> day_close_orders(pos::Instant now, bool is_hub) const;
  // The day's header; `stored_time` is a stored time whose business date is
  // wanted as well.
  Result<DayHeader> day_header(std::optional<std::string> stored_time) const;

  // Sync problems (sync_problems.cpp, sync_retry.cpp, sync_dismiss.cpp).
  //
  // The list of the sync problems screen; reads only.
  Result<std::vector<SyncProblemView>> sync_problems() const;
  // Counts the charge problems into the shared state; publishes the hub
  // status when the count changed. Never fails: a failure is logged.
  void charge_problem_count(SyncProblemHooks& hooks) const;
  // A refused change sent again with the changes held behind it.
  Result<RetryResult> retry_sync_event(std::string_view event_id, std::string_view approver,
                                       std::string_view pin) const;
  // Every refused change the list marks retryable.
  Result<RetryResult> retry_all_sync_events(std::string_view approver, std::string_view pin) const;
  // A charge problem ("charge:{invoice}") or a refused outbox event taken off
  // the list with a reason.
  Result<pos::DismissResult> dismiss_sync_event(std::string_view event_id, std::string_view approver,
                                                std::string_view pin, std::string_view reason,
                                                SyncProblemHooks& hooks) const;

 private:
  // A QR decision committed with its view, then the sync woken for its event
  // and the QR screens told (service/qr/qr_list.cpp).
  Result<QrRequestView> keep_qr_decision(const QrDecisionWrite& write, pos::Instant now,
                                         std::int64_t expire_minutes) const;

  // The order road of a void whose order void_order read as it was before
  // (none: it could not be read, and the void prints no void tickets).
  Result<std::vector<OrderRecord>> submit_void_event(const OrderEventCall& call,
                                                     const std::optional<std::string>& acting_user,
                                                     const std::optional<OrderRecord>& before) const;

  // The pulse thread's loop: each pulse sent in turn; once the service ends,
  // what is left is sent and the loop stops.
  void send_drawer_pulses(std::stop_token stop) const;

  std::shared_ptr<pos::PosApp> app_;
  std::shared_ptr<RestaurantSharedState> shared_;
  std::shared_ptr<const pos::Clock> clock_;
  ServiceSeams seams_;
  SetupLinks links_;
  mutable HubApprovalMemory hub_approvals_;
  mutable KnownSites known_sites_;
  mutable ProfileModes profile_modes_;
  mutable SettleLock settle_lock_;
  mutable SettleLock write_lock_;
  mutable SettleLock photo_pass_lock_;
  mutable AccessGrants access_grants_;
  // Held by every QR decision from its first check to its answer.
  mutable std::mutex qr_decision_lock_;
  mutable std::mutex credit_cancel_lock_;
  // The pulses not yet sent, in the order they came.
  mutable std::mutex drawer_pulse_lock_;
  mutable std::condition_variable_any drawer_pulse_wakeup_;
  mutable std::deque<std::function<void()>> drawer_pulses_;
  // Sends the pulses in turn, started by the first one. Declared last, so it
  // sends what is left and is joined before anything a pulse uses ends.
  mutable std::jthread drawer_pulse_;
};

}  // namespace restaurant
