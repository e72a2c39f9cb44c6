#pragma once

// Switches read from the cached outlet profile and small conversions that
// many services share. None touches the database.

#include <string>
#include <string_view>

#include "pos-core/src/records/bootstrap/bootstrap.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/repo/customer.hpp"
#include "pos-core/src/base/timestamp.hpp"

namespace pos {

// A switch's value: booleans as they are, integers within int64 on when not
// 0, strings on when trimmed they are exactly "true" or "1"; anything else,
// other numbers included, is off.
bool json_flag(const JsonValue& value);

// The "enabled" switch of the profile's "credit" object.
bool house_account_enabled(const Bootstrap& bootstrap);

// The switch of that exact name in the profile's "features" object.
bool server_feature_enabled(const Bootstrap& bootstrap, std::string_view feature);

// The date at `now` in the site's zone, "YYYY-MM-DD"; in the computer's own
// zone when the profile names no known zone, and in UTC when the computer has
// none either.
std::string site_date_text(const Bootstrap& bootstrap, Instant now);

// A customer as the House Account screens show it.
struct CreditCustomerView {
  std::string local_id;
  std::string customer_name;
  std::optional<std::string> erp_name;
  std::optional<std::string> mobile_no;
  std::optional<std::string> tax_id;
  std::optional<std::string> location;
  std::optional<bool> credit_enabled;
  SyncState sync_state = SyncState::queued;
  std::optional<std::string> overdue;        // filled by the caller
  std::optional<std::string> oldest_unpaid;  // filled by the caller

  bool operator==(const CreditCustomerView&) const = default;
};

CreditCustomerView customer_row_to_view(const CustomerRow& customer);

// The ASCII digits of the text alone, in order, so that numbers written in
// different ways compare equal.
std::string normalize_phone(std::string_view text);

}  // namespace pos
