#pragma once

// What the facade answers about a customer's House Account: the open bills
// and the credit position, from the server when it may be asked and from the
// till's caches otherwise.

#include <optional>
#include <string>
#include <vector>

#include "pos-core/src/json/value.hpp"

namespace pos {

// Amounts are decimal texts at the currency's precision.
struct OpenBillEntry {
  std::string key;
  std::string posting_date;
  std::optional<std::string> name;
  std::optional<std::string> local_id;
  std::optional<std::string> offline_number;
  std::optional<std::string> outlet;
  std::string grand_total;
  std::string outstanding;
  bool local = false;  // no ERPNext name yet

  bool operator==(const OpenBillEntry&) const = default;
};

struct OpenBillsView {
  std::string customer_key;  // the ERPNext name, else the local id
  std::vector<OpenBillEntry> bills;
  // With a summary: its totals corrected by what this till has not sent yet.
  std::optional<std::string> outstanding;
  std::optional<std::string> advance;
  std::optional<std::string> as_of;
  bool offline = false;  // no fresh answer, or the branch master answered from its copy
  bool more = false;

  bool operator==(const OpenBillsView&) const = default;
};

struct CreditStatusResult {
  JsonValue view;
  // A House Account facility change for the customer made here within the
  // last day is still unsent or unanswered.
  bool facility_change_pending = false;
  // The customer's switch in the server's answer just fetched, when there was
  // one, it carried the switch and no switch-on made here is still pending.
  std::optional<bool> credit_enabled;

  bool operator==(const CreditStatusResult&) const = default;
};

}  // namespace pos
