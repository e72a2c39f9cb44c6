#pragma once

// What every business-day command starts from: the day's header facts and the
// outlet's live orders sorted for the day close. Each is one read-only
// database job of the restaurant service (day_facts.cpp).

#include <optional>
#include <string>
#include <vector>

#include "restaurant-core/src/records/reports/shift_views.hpp"

namespace restaurant {

struct DayHeader {
  std::string business_date;              // "YYYY-MM-DD", of now
  std::string business_day_start;         // "HH:MM", "00:00" when none is set
  std::string device_label;               // empty without a device profile
  std::optional<std::string> given_date;  // of the stored time passed, when it reads
  std::string cash_mode;
  bool day_open_required = false;

  // The given time belongs to an earlier business date than now's
  // ("YYYY-MM-DD" texts order as their dates do).
  bool behind() const { return given_date && *given_date < business_date; }

  bool operator==(const DayHeader&) const = default;
};

// The live orders in local-id order. `paid_in_equal_parts` holds copies of
// the open orders whose bill has an equal share paid.
struct DayCloseOrders {
  std::vector<OpenOrderSummary> open;  // every status but "paid"
  std::vector<OpenOrderSummary> paid;
  std::vector<OpenOrderSummary> paid_in_equal_parts;

  bool operator==(const DayCloseOrders&) const = default;
};

}  // namespace restaurant
