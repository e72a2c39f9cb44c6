#include "restaurant-pos/src/logging/log_target.hpp"

#include <algorithm>

namespace tovira {

std::string log_target(std::string_view source_file) {
  struct Package {
    std::string_view sources;
    std::string_view crate;
    std::string_view root_folder;  // a folder of src/ that counts as the crate root
  };
  static constexpr Package kPackages[] = {
      {"pos-core/src/", "pos_core", ""},
      {"restaurant-core/src/", "restaurant_core", ""},
      {"restaurant-pos/src/", "tovira_restaurant_lib", "shell"},
  };
  for (const auto& package : kPackages) {
    std::size_t at = source_file.rfind(package.sources);
    if (at == std::string_view::npos || (at != 0 && source_file[at - 1] != '/')) continue;
    std::string_view rest = source_file.substr(at + package.sources.size());
    const std::size_t last_slash = rest.rfind('/');
    std::string_view folders = last_slash == std::string_view::npos ? std::string_view{} : rest.substr(0, last_slash);
    if (!package.root_folder.empty() && folders.substr(0, folders.find('/')) == package.root_folder) {
      folders.remove_prefix(std::min(folders.size(), package.root_folder.size() + 1));
    }
    std::string target(package.crate);
    while (!folders.empty()) {
      const std::size_t slash = folders.find('/');
      target += "::";
      target += folders.substr(0, slash);
      folders.remove_prefix(slash == std::string_view::npos ? folders.size() : slash + 1);
    }
    return target;
  }
  std::string_view name = source_file.substr(source_file.rfind('/') + 1);
  return std::string(name.substr(0, name.find('.')));
}

}  // namespace tovira
