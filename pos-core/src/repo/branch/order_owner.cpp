/*
 * Sorts an order's recorded device id into nobody's, this device's or another's, leaving the
 * comparison and the name lookup to `order_holder`.
 */
#include "pos-core/src/repo/branch/order_owner.hpp"

#include <utility>

#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/repo/branch/order_holder.hpp"

namespace pos {

namespace {

// Absent and blank both become an empty view, so the caller tests one case. The view points into
// the caller's text and must not outlive it.
std::string_view trimmed_id(std::optional<std::string_view> owner_device_id) {
  return owner_device_id ? trim(*owner_device_id) : std::string_view();
}

}  // namespace

Result<OrderOwner> order_owner(Connection& connection, std::optional<std::string_view> owner_device_id,
                               bool branch_directory) {
  const std::string_view owner = trimmed_id(owner_device_id);
  if (owner.empty()) return OrderOwner{};
  TRY_ASSIGN(OrderHolder holder, order_holder(connection, owner, branch_directory));
  if (holder.this_device) return OrderOwner{.kind = OrderOwner::Kind::this_device, .device_id = {}, .name = {}};
  return OrderOwner{
      .kind = OrderOwner::Kind::other_device, .device_id = std::string(owner), .name = std::move(holder.name)};
}

}  // namespace pos
