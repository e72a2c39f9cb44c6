#pragma once

// An order record written as text in the key order of its value.

#include <string>

#include "restaurant-core/src/engine/state/order_record.hpp"

namespace restaurant {

// Appends the compact text of record.to_value(), written straight.
void append_order_record_in_key_order(const OrderRecord& record, std::string& out);

}  // namespace restaurant
