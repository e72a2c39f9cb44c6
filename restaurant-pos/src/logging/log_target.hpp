#pragma once

// The module path a log record names: the package and subsystem of the source
// file that wrote it, or the module a file's work is logged under.

#include <string>
#include <string_view>

namespace tovira {

// The module a source file belongs to: "pos-core/src/sync/x.cpp" is
// "pos_core::sync", "restaurant-core/src/service/orders/x.cpp"
// "restaurant_core::service", "restaurant-pos/src/commands/x.cpp"
// "tovira_restaurant_lib::commands"; only the first folder below src/ counts.
// Files directly in a package's src/ (and the shell's src/shell/) name the
// package alone; kitchen printing's files name
// "restaurant_core::service::kitchen_print" wherever they sit (and a few
// more modules likewise: the table in log_target.cpp). A file outside
// the packages' sources is named by its stem.
std::string log_target(std::string_view source_file);

}  // namespace tovira
