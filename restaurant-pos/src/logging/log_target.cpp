/*
 * Derives the target text of a log record from the path of the source file that wrote it. The
 * package is found first by its source folder, then the table of named modules is tried, and only
 * then the first folder below the sources decides. The tables are fixed at compile time, so a
 * lookup shares no changing state.
 */
#include "restaurant-pos/src/logging/log_target.hpp"

namespace tovira {
namespace {

struct Package {
  std::string_view sources;
  std::string_view crate;
  std::string_view root_folder;  // a folder of src/ that counts as the crate root
};

constexpr Package kPackages[] = {
    {"pos-core/src/", "pos_core", ""},
    {"restaurant-core/src/", "restaurant_core", ""},
    {"restaurant-pos/src/", "tovira_restaurant_lib", "shell"},
};

// Modules named by what their files do rather than by a subsystem's folder.
struct NamedModule {
  // Has to equal the crate of an entry in kPackages, or the row never matches.
  std::string_view crate;
  std::string_view stem;
  std::string_view target;
};

// Matching uses crate and stem together, so a "router" file in another package is still named by
// its folder. The folder plays no part: moving a listed file keeps its target, but renaming it
// needs a change here.
constexpr NamedModule kNamedModules[] = {
    {"pos_core", "server", "pos_core::hub::server"},
    {"pos_core", "router", "pos_core::hub::server"},
    {"pos_core", "static_files", "pos_core::hub::server"},
    {"pos_core", "channel", "pos_core::hub::channel"},
    {"pos_core", "extension_channel", "pos_core::hub::channel"},
    {"pos_core", "push_stream", "pos_core::hub::push"},
    {"pos_core", "customers", "pos_core::app"},
    {"restaurant_core", "kitchen_print", "restaurant_core::service::kitchen_print"},
    {"restaurant_core", "kitchen_print_slot", "restaurant_core::service::kitchen_print"},
    {"restaurant_core", "kitchen_queue", "restaurant_core::service::kitchen_print"},
    {"restaurant_core", "kitchen_retry", "restaurant_core::service::kitchen_print"},
    {"restaurant_core", "kitchen_slip_printing", "restaurant_core::service::kitchen_print"},
    {"restaurant_core", "kitchen_ticket_queue", "restaurant_core::service::kitchen_print"},
    {"restaurant_core", "order_kitchen_tickets", "restaurant_core::service::kitchen_print"},
    {"restaurant_core", "printer_access", "restaurant_core::service::kitchen_print"},
    {"restaurant_core", "directory", "restaurant_core::service::directory"},
    {"restaurant_core", "server_directory", "restaurant_core::service::directory"},
    {"restaurant_core", "kept_directory", "restaurant_core::service::directory"},
    {"restaurant_core", "qr_approval", "restaurant_core::service::qr"},
    {"restaurant_core", "qr_notify", "restaurant_core::service::qr"},
    {"restaurant_core", "credit_bill_cancel", "restaurant_core::service::credit_cancel"},
    {"restaurant_core", "credit_cancel_slip", "restaurant_core::service::credit_cancel"},
};

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name. The
// stem ends at the first dot: "a/b.test.cpp" gives "b".
std::string_view stem_of(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name.substr(0, name.find('.'));
}

}  // namespace

std::string log_target(std::string_view source_file) {
  const std::string_view stem = stem_of(source_file);
  for (const auto& package : kPackages) {
    // The last occurrence is taken, so an absolute path works whatever folders come before the
    // package.
    const std::size_t at = source_file.rfind(package.sources);
    // The match must start the path or follow a slash; "my-pos-core/src/x.cpp" does not count as
    // pos-core.
    if (at == std::string_view::npos || (at != 0 && source_file[at - 1] != '/')) continue;
    // Tried before the folder rule, so "pos-core/src/sync/router.cpp" gives
    // "pos_core::hub::server" and not "pos_core::sync".
    for (const auto& named : kNamedModules) {
      if (named.crate == package.crate && named.stem == stem) return std::string(named.target);
    }
    const std::string_view rest = source_file.substr(at + package.sources.size());
    const std::size_t slash = rest.find('/');
    // Folders below a subsystem's own only sort its files: moving a file
    // between them changes no target.
    const std::string_view module = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
    // For a package whose root_folder is "", only files directly in its sources reach the bare
    // crate name here.
    if (module.empty() || module == package.root_folder) return std::string(package.crate);
    return std::string(package.crate) + "::" + std::string(module);
  }
  return std::string(stem);
}

}  // namespace tovira
