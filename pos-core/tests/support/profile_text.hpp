#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace pos::testing {

// An outlet profile that passes the offline checks, with the members given.
inline std::string profile_text(std::string_view more = "") {
  return fmt::format(
      R"({{"device":{{"device_id":"DEV-0007"}},"profile":{{"name":"Main Street POS","company":"Tovira Foods",)"
      R"("warehouse":"Stores - TF","selling_price_list":"Standard Selling","currency":"JOD","currency_precision":3}},)"
      R"("company":{{"name":"Tovira Foods"}},"payment_methods":[{{"mode_of_payment":"Cash","type":"Cash"}}]{}{}}})",
      more.empty() ? "" : ",", more);
}

}  // namespace pos::testing
