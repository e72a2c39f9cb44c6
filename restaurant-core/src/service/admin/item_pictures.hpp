#pragma once

// The item picture commands: the list of the pictures this till holds, and
// one item's picture asked of or sent to the server through the outlet
// settings call; a sent picture's answer is kept on this till at once.

#include <string_view>

#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"
#include "restaurant-core/src/records/inputs/command_inputs.hpp"
#include "restaurant-core/src/records/menu/item_image.hpp"
#include "restaurant-core/src/service/restaurant_service.hpp"

namespace restaurant {

// Largest picture a manager may send, decoded.
inline constexpr std::size_t kMaxUploadedPictureBytes = 1'048'576;

// Every kept picture as {"itemCode", "version", "dataUrl", "kind"}, by item
// code; no session or unlock is needed.
Result<pos::JsonValue> item_images_value(const RestaurantService& service);

// The server's picture of the item; nothing is kept.
Result<ItemImage> admin_item_image(const RestaurantService& service, std::string_view item_code);

// The picture (or none) checked and sent; the server's answer is kept on this
// till unless it names an image without a thumbnail. A failure to keep it is
// logged and does not fail the save.
Result<ItemImage> admin_save_item_image(const RestaurantService& service, const ItemImageInput& input);

}  // namespace restaurant
