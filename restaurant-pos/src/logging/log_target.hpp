#pragma once

// The module path a log record names: the package and folders of the source
// file that wrote it.

#include <string>
#include <string_view>

namespace tovira {

// The module a source file belongs to: "pos-core/src/sync/x.cpp" is
// "pos_core::sync", "restaurant-core/src/service/x.cpp" "restaurant_core::service",
// "restaurant-pos/src/commands/x.cpp" "tovira_restaurant_lib::commands"; files
// directly in a package's src/ (and the shell's src/shell/) name the package
// alone. A file outside the packages' sources is named by its stem.
std::string log_target(std::string_view source_file);

}  // namespace tovira
