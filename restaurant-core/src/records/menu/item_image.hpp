#pragma once

// The server's answer about one item's picture, as the admin picture
// commands return it.

#include <optional>
#include <string>

#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/value.hpp"

namespace restaurant {

struct ItemImage {
  std::string item_code;
  std::optional<std::string> image;
  std::optional<std::string> data_url;

  bool operator==(const ItemImage&) const = default;
};

// Keys "itemCode" (or "item_code"), "image", "dataUrl" (or "data_url");
// unknown keys are ignored, a key given twice under either name is a
// "duplicate field".
pos::JsonResult<ItemImage> read_item_image(const pos::JsonValue& value);

// {"itemCode", "image", "dataUrl"}, absent texts as null.
pos::JsonValue item_image_json(const ItemImage& image);

}  // namespace restaurant
