#pragma once

// The customer record of a pulled page.

#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace pos {

// One customer as the back office sends it, with its House Account settings.
struct CustomerRecord {
  std::string name;  // the ERPNext name
  std::string customer_name;
  std::optional<std::string> customer_group;
  std::optional<std::string> mobile_no;
  std::optional<std::string> email_id;
  std::optional<std::string> tax_id;
  bool disabled = false;
  std::optional<std::string> tovira_local_id;  // the id a till created the customer under
  std::optional<std::string> modified;
  std::optional<std::string> credit_limit;  // a JSON number arrives as its text
  std::optional<bool> credit_enabled;
  std::optional<std::string> location;  // also sent as "tovira_location"
};

// An object may carry the location under either key, not both.
JsonResult<CustomerRecord> read_customer_record(const JsonValue& value);

}  // namespace pos
