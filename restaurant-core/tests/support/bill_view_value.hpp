#pragma once

// A bill view as the value its answer text reads back as, for tests that
// look into one member.

#include <stdexcept>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/records/bills/bill_view.hpp"

namespace restaurant::testing {

inline pos::JsonValue bill_view_json(const BillView& bill) {
  auto value = pos::parse_json(bill_view_text(bill));
  if (!value) throw std::runtime_error("the bill view's text does not read back as JSON");
  return std::move(*value);
}

}  // namespace restaurant::testing
