/*
 * Authorises outlet administration and runs it along two paths. Tables, items and providers are
 * edited locally: edit_approver names the manager, one database job stores the edit, and
 * push_outlet_edit wakes the sync. Changes the server must make at once go through
 * change_outlet_setting, which needs an unlock because the PIN travels with the call. Reads ask
 * only admin_actor and never contact the hub for approval.
 */
#include "restaurant-core/src/service/admin/outlet_admin.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/records/json_or_null.hpp"
#include "pos-core/src/repo/device.hpp"
#include "restaurant-core/src/admin/menu_item_save.hpp"
#include "restaurant-core/src/engine/item_sizes.hpp"
#include "restaurant-core/src/engine/state/outlet_env.hpp"
#include "restaurant-core/src/gateway/outlet_env_load.hpp"
#include "restaurant-core/src/outlet_edit/admin_data.hpp"
#include "restaurant-core/src/outlet_edit/item_form.hpp"
#include "restaurant-core/src/outlet_edit/providers.hpp"
#include "restaurant-core/src/outlet_edit/tables.hpp"
#include "restaurant-core/src/records/setup/known_sites.hpp"
#include "restaurant-core/src/service/access_grants.hpp"
#include "restaurant-core/src/service/admin/settings_access.hpp"
#include "restaurant-core/src/service/setup/support_operations.hpp"

namespace restaurant {

namespace {

constexpr std::string_view kManagerPinNeeded = "A manager's PIN is needed to change outlet settings";
constexpr std::string_view kOnTheMainTill = "Change outlet settings on the main till";
constexpr std::string_view kSettingsMethods = "tovira_restaurant.api.settings";

RestaurantError on_the_main_till() { return RestaurantError(ErrorCode::validation, kOnTheMainTill); }

// Expects a caller that has already checked the role and the grant, as change_outlet_setting does;
// what is checked here is where the call would go.
Result<pos::JsonValue> post_outlet_setting(const RestaurantService& service, std::string_view method,
                                           const pos::JsonValue& params, const AdminGrant& grant) {
  TRY_ASSIGN(const std::optional<ServerCall> call, server_call(service));
  if (!call) return std::unexpected(RestaurantError(ErrorCode::not_configured, kNoOutletMessage));
  // A call that carries a hub fingerprint would reach a hub and not the server, so it is refused
  // like a terminal's.
  if (call->hub_fingerprint) return std::unexpected(on_the_main_till());
  TRY_ASSIGN(const std::optional<pos::DeviceProfile> profile,
             from_core(service.app().db_task([](pos::Connection& db) { return pos::load_device_profile(db); })));
  // The stored profile is checked as well as the service's role: a terminal with a hub address is
  // refused before the PIN is put into a body.
  if (profile && profile->role == pos::DeviceRole::terminal && profile->hub_address) {
    return std::unexpected(on_the_main_till());
  }
  // Params that are not an object are replaced by an empty one, so the device and approver fields
  // can always be set. Callers pass only the method's own fields.
  pos::JsonValue body = params.is_object() ? params : pos::JsonValue::object();
  // A till with no stored profile sends an empty device id and is not refused here.
  body.set("device_id", profile ? profile->device_id : std::string());
  body.set("approver", grant.approver.user);
  body.set("pin", grant.pin);
  return post_server_call(service, *call, fmt::format("{}.{}", kSettingsMethods, method), body);
}

// The manager an outlet edit names as approver. A terminal's edit is applied
// by its outlet hub, which first wants its own approval of this device for
// that manager: asked for here with the unlock's kept PIN before anything is
// written, and spent by the hub when the edit arrives.
Result<std::string> edit_approver(const RestaurantService& service) {
  // Off a terminal no PIN has to be passed on, so a signed-in manager is enough. On a terminal
  // only an unlock will do, since the hub's approval is asked for with its PIN.
  if (service.device_role() != pos::DeviceRole::terminal) return admin_actor(service);
  TRY_ASSIGN(const std::optional<std::string> acting, service.acting_user());
  std::optional<AdminGrant> grant = current_admin_grant(service.access_grants().admin, acting, service.clock().now());
  if (!grant) return std::unexpected(RestaurantError(ErrorCode::permission, kManagerPinNeeded));
  auto approval = service.manager_approval_via_hub(grant->approver.user, grant->pin);
  // Wiped before the result is looked at, so the PIN copy goes on refusal as well as on success.
  // The approver's user id is still read afterwards, so wipe_grant must leave it intact.
  wipe_grant(*grant);
  if (!approval) return std::unexpected(std::move(approval.error()));
  return std::move(grant->approver.user);
}

pos::JsonValue name_answer(std::string name) {
  pos::JsonValue answer = pos::JsonValue::object();
  answer.set("name", std::move(name));
  return answer;
}

// A saved edit waits in the outbox; the pending counts show it and the sync
// loop takes it on its next pass.
void push_outlet_edit(const RestaurantService& service) {
  // Reached only once the database job has succeeded; a failed save returns earlier and neither
  // refreshes the counts nor wakes the sync.
  service.app().refresh_outbox_counts();
  service.events().wake_sync();
}

}  // namespace

Result<std::string> admin_actor(const RestaurantService& service) {
  TRY_ASSIGN(const std::optional<std::string> acting, service.acting_user());
  // The unlock wins over the signed-in user: if a cashier is signed in and a manager unlocked the
  // screen for them, the manager is named, not the cashier.
  if (auto grant = current_admin_grant(service.access_grants().admin, acting, service.clock().now())) {
    return std::move(grant->approver.user);
  }
  // Gives none both when nobody is signed in and when the user holds no approver role; either way
  // the permission error below follows.
  TRY_ASSIGN(std::optional<ManagerEntry> manager, signed_in_manager(service, acting));
  if (manager) return std::move(manager->user);
  return std::unexpected(RestaurantError(ErrorCode::permission, kManagerPinNeeded));
}

Result<pos::JsonValue> change_outlet_setting(const RestaurantService& service, std::string_view method,
                                             const pos::JsonValue& params) {
  // Asked before the role check, so a refusal about the acting user is reported ahead of the main
  // till message.
  TRY_ASSIGN(const std::optional<std::string> acting, service.acting_user());
  if (service.device_role() == pos::DeviceRole::terminal) return std::unexpected(on_the_main_till());
  // Unlike admin_actor there is no fallback to a signed-in manager: without an unlock there is no
  // PIN to send.
  std::optional<AdminGrant> grant = current_admin_grant(service.access_grants().admin, acting, service.clock().now());
  if (!grant) return std::unexpected(RestaurantError(ErrorCode::permission, kManagerPinNeeded));
  // Held in a plain variable and not passed through TRY, which would return on failure before the
  // grant is wiped.
  auto answer = post_outlet_setting(service, method, params, *grant);
  wipe_grant(*grant);  // this copy of the PIN goes with the call
  if (!answer) answer.error().message = mask_site_urls(service.known_sites(), answer.error().message);
  return answer;
}

Result<pos::JsonValue> admin_data_value(const RestaurantService& service) {
  // Only the permission matters here; the manager's id is dropped.
  TRY(admin_actor(service));
  TRY_ASSIGN(
      const AdminData data,
      job_result(service.app().db_task([&](pos::Connection& db) { return admin_data_job(db, service.clock()); })));
  return admin_data_json(data);
}

Result<pos::JsonValue> admin_save_table(const RestaurantService& service, const AdminTableInput& input) {
  // Approval comes before the job, so a refusal leaves no edit stored or queued. On a terminal
  // every save asks the hub again, because the edit uses up the approval it was given.
  TRY_ASSIGN(const std::string approver, edit_approver(service));
  TRY_ASSIGN(std::string name, job_result(service.app().db_task([&](pos::Connection& db) {
               return save_table_job(db, service.app().registry(), input, approver, service.clock());
             })));
  push_outlet_edit(service);
  return name_answer(std::move(name));
}

Result<pos::JsonValue> admin_item_value(const RestaurantService& service, std::string_view item_code) {
  // admin_actor and not edit_approver, as opening the form writes nothing: on a terminal it must
  // not ask the hub for an approval that no edit would spend.
  TRY_ASSIGN(const std::string approver, admin_actor(service));
  TRY_ASSIGN(const ItemForm form, job_result(service.app().db_task([&](pos::Connection& db) {
               return load_item_form(db, service.clock(), item_code, approver);
             })));
  return item_form_json(form);
}

Result<pos::JsonValue> admin_save_item(const RestaurantService& service, const AdminItemInput& input) {
  TRY_ASSIGN(const std::string approver, edit_approver(service));
  // The job returns the item's code, and that is what the screen gets back, not the code in the
  // input.
  TRY_ASSIGN(std::string code, job_result(service.app().db_task([&](pos::Connection& db) {
               return save_admin_item(db, service.app().registry(), input, approver, service.clock());
             })));
  push_outlet_edit(service);
  pos::JsonValue answer = pos::JsonValue::object();
  answer.set("itemCode", std::move(code));
  return answer;
}

Result<pos::JsonValue> size_options_value(const RestaurantService& service, std::span<const SizeInput> sizes,
                                          std::string_view default_price) {
  TRY(admin_actor(service));
  // The environment is loaded for its money precision alone; the pricing itself runs outside the
  // database task.
  TRY_ASSIGN(const OutletEnv env, job_result(service.app().db_task([&](pos::Connection& db) {
               return load_outlet_env(db, std::nullopt, service.clock());
             })));
  TRY_ASSIGN(const std::vector<SizeOption> options, price_size_options(sizes, default_price, env.money_precision));
  return pos::list_json(options, [](const SizeOption& option) {
    pos::JsonValue entry = pos::JsonValue::object();
    entry.set("name", option.name);
    // The key is present for every size, null when there is no such name, so the screen can rely
    // on the entry's shape.
    entry.set("nameAr", pos::json_or_null(option.name_ar));
    entry.set("priceDelta", option.price_delta);
    entry.set("isDefault", option.is_default);
    return entry;
  });
}

Result<pos::JsonValue> admin_providers_value(const RestaurantService& service) {
  TRY(admin_actor(service));
  TRY_ASSIGN(const std::vector<ProviderListEntry> providers,
             job_result(service.app().db_task([](pos::Connection& db) { return provider_list_job(db); })));
  return provider_list_json(providers);
}

Result<pos::JsonValue> admin_save_provider(const RestaurantService& service, const AdminProviderInput& input) {
  TRY_ASSIGN(const std::string approver, edit_approver(service));
  // Same order as the table and item saves: approver, job, then push. The name is moved into the
  // answer last, after the push.
  TRY_ASSIGN(std::string name, job_result(service.app().db_task([&](pos::Connection& db) {
               return save_provider_job(db, service.app().registry(), input, approver, service.clock());
             })));
  push_outlet_edit(service);
  return name_answer(std::move(name));
}

}  // namespace restaurant
