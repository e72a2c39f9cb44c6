/*
 * Converts an item's picture record from and to JSON. The reader collects each spelling of a key
 * in its own optional, merges the pairs with one_of and only then checks that an item code
 * arrived. The writer emits one spelling only.
 */
#include "restaurant-core/src/records/menu/item_image.hpp"

#include <fmt/format.h>

#include "pos-core/src/base/try.hpp"
#include "pos-core/src/json/record.hpp"
#include "pos-core/src/records/json_or_null.hpp"

namespace restaurant {

namespace {

// A field the server may send under two names: both given is one field twice.
template <class T>
pos::JsonResult<std::optional<T>> one_of(const pos::JsonValue& at, std::string_view name, std::optional<T> first,
                                         std::optional<T> second) {
  // Only the outer optional is tested, so for the data URL a null counts as given: "dataUrl" null
  // beside a "data_url" text is refused as a duplicate.
  if (first && second) return std::unexpected(pos::json_error_at(at, fmt::format("duplicate field `{}`", name)));
  return first ? std::move(first) : std::move(second);
}

}  // namespace

pos::JsonResult<ItemImage> read_item_image(const pos::JsonValue& value) {
  std::optional<std::string> code;
  std::optional<std::string> code_alias;
  // Outer: given; inner: a text or null.
  std::optional<std::optional<std::string>> url;
  std::optional<std::optional<std::string>> url_alias;
  ItemImage out;
  const auto text_or_null = pos::read_as<std::optional<std::string>>;
  // Neither spelling of the code can be required here, since the other one may be present; the
  // check for a missing code has to wait until both are merged.
  TRY(pos::read_record(value, {.expecting = "struct ItemImage"}, pos::defaulted("itemCode", code, pos::read_string),
                       pos::field("image", out.image), pos::defaulted("dataUrl", url, text_or_null),
                       pos::defaulted("item_code", code_alias, pos::read_string),
                       pos::defaulted("data_url", url_alias, text_or_null)));
  TRY_ASSIGN(std::optional<std::string> item_code, one_of(value, "itemCode", std::move(code), std::move(code_alias)));
  if (!item_code) return std::unexpected(pos::json_error_at(value, "missing field `itemCode`"));
  out.item_code = std::move(*item_code);
  TRY_ASSIGN(std::optional<std::optional<std::string>> data_url,
             one_of(value, "dataUrl", std::move(url), std::move(url_alias)));
  // An absent key and an explicit null both end as no data_url; the two levels matter only for
  // finding duplicates.
  if (data_url) out.data_url = std::move(*data_url);
  return out;
}

pos::JsonValue item_image_json(const ItemImage& image) {
  pos::JsonValue out = pos::JsonValue::object();
  out.set("itemCode", image.item_code);
  out.set("image", pos::json_or_null(image.image));
  out.set("dataUrl", pos::json_or_null(image.data_url));
  return out;
}

}  // namespace restaurant
