/*
 * Builds the process's registry and refuses a bad configuration. check_registrations runs
 * check_profile first, then fills a registry with the core's entries and lets add_registered
 * append the product's, so a product name is compared with the core's as well. The first refusal
 * is handed up through TRY and the half-filled registry is dropped. Once it is built, document
 * kinds are looked up by name through find_push_handler.
 */
#include "pos-core/src/app/registry.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include <fmt/core.h>

#include "pos-core/src/app/handlers/account_document_handlers.hpp"
#include "pos-core/src/app/handlers/expense_document_handler.hpp"
#include "pos-core/src/app/handlers/master_pull_handler.hpp"
#include "pos-core/src/app/handlers/sales_document_handler.hpp"
#include "pos-core/src/base/identifiers.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/core_migrations.hpp"

namespace pos {

// The length counts bytes: 40 pass, 41 do not. The plain range comparisons depend on no locale,
// and a byte outside ASCII fails them whether char is signed or not.
bool is_device_type_code(std::string_view text) {
  if (text.empty() || text.size() > 40) return false;
  return std::ranges::all_of(
      text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

namespace {

struct CorePullEntity {
  std::string_view name;
  bool optional;  // an older server may not offer it
};

// In the order the pull walks them.
constexpr std::array<CorePullEntity, 12> kCorePullEntities = {{
    {"item", false},
    {"item_price", false},
    {"customer", false},
    {"stock", false},
    {"batch", true},
    {"cashier", true},
    {"item_group", true},
    {"pricing_rule", true},
    {"uom", true},
    {"expense_category", true},
    {"expense_supplier", true},
    {"expense_booking", true},
}};

Result<void> refuse(std::string message) { return std::unexpected(CoreError::validation(std::move(message))); }

bool is_static_path(std::string_view path) {
  if (path.size() < 3 || path.size() > 64 || !path.starts_with('/') || !path.ends_with('/')) return false;
  if (path.starts_with("/api/") || path.starts_with("/hub/")) return false;
  const bool allowed = std::ranges::all_of(path, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
  });
  if (!allowed) return false;
  // Between the first and the last slash: segments neither empty nor "." or "..".
  std::string_view rest = path.substr(1);
  // Each round cuts off one segment with its slash: "/kds/img/" starts as "kds/img/", then "img/",
  // then empty. The path is known to end in a slash, so find always hits and slash + 1 never runs
  // past the end. "/a//b/" stops at its empty middle segment.
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

// The part of an update method after the application's prefix that covers it.
Result<void> check_update_method(const ApplicationProfile& profile, std::string_view method) {
  // The primary prefix is tried first, the extra ones only when it does not match. rest stays
  // unset when no prefix fits and is empty when the method is nothing but the prefix; both are
  // refused.
  std::optional<std::string_view> rest;
  if (method.starts_with(profile.primary_method_prefix)) {
    rest = method.substr(profile.primary_method_prefix.size());
  } else {
    for (const auto& prefix : profile.extra_method_prefixes) {
      if (method.starts_with(prefix)) {
        rest = method.substr(prefix.size());
        break;
      }
    }
  }
  if (!rest || rest->empty()) {
    return refuse(fmt::format("Update method \"{}\" is not under the app's method prefixes", method));
  }
  return {};
}

Result<void> check_profile(const ApplicationProfile& profile, const Extensions& extensions) {
  TRY(check_update_method(profile, profile.update_check_method));
  TRY(check_update_method(profile, profile.update_download_method));
  if (profile.update_check_method == profile.update_download_method) {
    return refuse("The update check and download methods must differ");
  }
  if (profile.product_device_type && !is_device_type_code(*profile.product_device_type)) {
    return refuse(fmt::format("Invalid device type \"{}\": lowercase letters, digits, _ or - (at most 40)",
                              *profile.product_device_type));
  }
  if (const auto& cap = extensions.device_pin_cap) {
    using std::chrono::seconds;
    const bool allowed = cap->max_wrong_pins >= 5 && cap->max_wrong_pins <= 1000 && cap->window >= seconds(60) &&
                         cap->window <= seconds(86400);
    if (!allowed) return refuse("The device PIN limit must allow 5 to 1000 wrong PINs within a minute to a day");
  }
  if (const auto& access = extensions.terminal_access) {
    const auto types = access->device_types();
    if (types.empty()) return refuse("Terminal access names no device types");
    for (auto it = types.begin(); it != types.end(); ++it) {
      // The search covers only the codes before this one, so finding nothing returns `it` itself.
      // In {"a", "b", "a"} the third code finds the first and is refused.
      if (!is_device_type_code(*it) || std::find(types.begin(), it, *it) != it) {
        return refuse(fmt::format("Invalid or repeated terminal device type \"{}\"", *it));
      }
    }
  }
  return {};
}

// Names that must be keys and unique among their kind.
template <class Hook>
Result<void> check_named(const std::vector<std::shared_ptr<const Hook>>& hooks, std::string_view what) {
  // The set lives for one call, so an extender and a relay may share a name.
  std::set<std::string_view> seen;
  for (const auto& hook : hooks) {
    const std::string_view name = hook->name();
    if (!is_lower_key(name) || !seen.insert(name).second) {
      return refuse(fmt::format("{} \"{}\" is registered twice", what, name));
    }
  }
  return {};
}

Result<void> add_registered(Registry& registry, const ApplicationProfile& profile, const Extensions& extensions) {
  // Owns copies of the names: the push_back below can reallocate pull_entities, and views into
  // short strings stored there would then dangle. Starting from the core's entities makes a
  // registered "item" a repeat.
  std::set<std::string, std::less<>> entities;
  for (const auto& entity : registry.pull_entities) entities.insert(entity.name);
  for (const auto& handler : extensions.pull_entities) {
    const std::string_view name = handler->entity();
    if (is_blank(name) || !entities.emplace(name).second) {
      return refuse(fmt::format("Pull entity \"{}\" is registered twice", name));
    }
    registry.pull_entities.push_back({std::string(name), handler});
  }

  // The core's kinds are checked too: the expense kind's table is the
  // product's expense host's, and the sync writes into every kind's table by name.
  std::set<std::string, std::less<>> documents;
  // Moved out so that the core's kinds and the registered ones pass the same checks in one list,
  // the core's first. The registry gets the list back only after the loop; a refusal in between
  // leaves it without, and the caller drops it.
  std::vector<std::shared_ptr<const OutboxPushHandler>> kinds = std::move(registry.document_kinds);
  kinds.insert(kinds.end(), extensions.document_kinds.begin(), extensions.document_kinds.end());
  for (const auto& kind : kinds) {
    const std::string_view name = kind->document_type();
    if (is_blank(name) || !documents.emplace(name).second) {
      return refuse(fmt::format("Aggregate \"{}\" is registered twice", name));
    }
    if (const auto table = kind->local_table(); table && !is_snake_name(*table)) {
      return refuse(fmt::format("Aggregate \"{}\" names an invalid table", name));
    }
  }
  registry.document_kinds = std::move(kinds);

  TRY(check_named(extensions.invoice_extenders, "Invoice extender"));
  registry.invoice_extenders = extensions.invoice_extenders;
  TRY(check_named(extensions.invoice_relays, "Invoice relay"));
  registry.invoice_relays = extensions.invoice_relays;
  registry.return_rules = extensions.return_rules;
  registry.refusal_rule = extensions.refusal_rule;
  // Looks at the registered kinds alone, because registry.document_kinds already holds the core's.
  // The condition must stay the same as in hub_extension_modules, or the flag could be on without
  // the branch module among the migrations.
  registry.branch = extensions.branch_duration.has_value() || !extensions.document_kinds.empty();

  std::set<std::string_view> hub_names;
  std::set<std::string_view> hub_prefixes;
  for (const auto& extension : extensions.hub_extensions) {
    const std::string_view name = extension->name();
    const std::string_view prefix = extension->method_prefix();
    if (!is_lower_key(name)) return refuse(fmt::format("Invalid hub extension name \"{}\"", name));
    // The prefix must equal an extra one character for character; the primary prefix does not
    // qualify unless it is listed there too.
    if (std::ranges::find(profile.extra_method_prefixes, prefix) == profile.extra_method_prefixes.end()) {
      return refuse(fmt::format("Hub extension {} serves {} which is not an extra method prefix", name, prefix));
    }
    if (!hub_names.insert(name).second || !hub_prefixes.insert(prefix).second) {
      return refuse(fmt::format("Hub extension \"{}\" is registered twice", name));
    }
  }
  registry.hub_extensions = extensions.hub_extensions;

  // Static paths are checked here but not stored in the registry. The exact text is compared, so
  // "/kds/" and "/KDS/" count as two.
  std::set<std::string_view> paths;
  for (const auto& path : extensions.static_paths) {
    if (!is_static_path(path.url_path)) return refuse(fmt::format("Invalid static path \"{}\"", path.url_path));
    if (!paths.insert(path.url_path).second) {
      return refuse(fmt::format("Static path \"{}\" is registered twice", path.url_path));
    }
  }
  return {};
}

}  // namespace

const DocumentKind* Registry::find_document_kind(std::string_view document_type) const {
  return find_push_handler(document_type);
}

const OutboxPushHandler* Registry::find_push_handler(std::string_view document_type) const {
  // An exact match by linear search; add_registered has refused repeats, so at most one kind fits.
  // The pointer is borrowed from document_kinds, so the registry must be kept alive while it is
  // used.
  const auto found = std::ranges::find(document_kinds, document_type, &OutboxPushHandler::document_type);
  return found == document_kinds.end() ? nullptr : found->get();
}

// The pull handlers, the expense kind and the registry share one host. The parameter is moved from
// only at its last use, after the loop has handed out copies; moving it earlier would leave the
// later users a null host.
Registry core_sync_registry(std::shared_ptr<const ExpenseHost> expense_host) {
  Registry registry;
  registry.expense_host = expense_host;
  for (const auto& [name, optional] : kCorePullEntities) {
    registry.pull_entities.push_back(
        {std::string(name), std::make_shared<MasterPullHandler>(std::string(name), expense_host, optional)});
  }
  registry.document_kinds = {
      std::make_shared<SalesDocumentHandler>(kCustomerDocType),
      std::make_shared<SalesDocumentHandler>(kSalesInvoiceDocType),
      std::make_shared<SalesDocumentHandler>(kShiftDocType),
      std::make_shared<ExpensePushHandler>(std::move(expense_host)),
      std::make_shared<CustomerPaymentHandler>(),
      std::make_shared<CreditFacilityHandler>(),
  };
  return registry;
}

Result<std::shared_ptr<const Registry>> check_registrations(const ApplicationProfile& profile,
                                                            const Extensions& extensions) {
  TRY(check_profile(profile, extensions));
  std::shared_ptr<const ExpenseHost> host = extensions.expense_host;
  // The default is filled in before the registry is built, since the core's handlers take the host
  // in their constructors and a later one would not reach them.
  if (!host) host = std::make_shared<CoreExpenseHost>();
  auto registry = std::make_shared<Registry>(core_sync_registry(std::move(host)));
  TRY(add_registered(*registry, profile, extensions));
  return registry;
}

// With a branch duration, no hub extension and two registered modules, the list has three entries,
// the branch's first. Repeats are not filtered out.
std::vector<MigrationModule> hub_extension_modules(const Extensions& extensions) {
  std::vector<MigrationModule> modules;
  if (!extensions.hub_extensions.empty()) modules.push_back(hub_push_module());
  if (extensions.branch_duration || !extensions.document_kinds.empty()) modules.push_back(branch_module());
  modules.insert(modules.end(), extensions.module_migrations.begin(), extensions.module_migrations.end());
  return modules;
}

}  // namespace pos
