/*
 * Lists the pictures held in this till's database, and fetches or replaces one item's picture on
 * the server through change_outlet_setting, so the manager check happens there. A save runs in a
 * fixed order: check the upload, send it, read the answer, then merge that answer into the local
 * record. Nothing is written locally before the server has answered.
 */
#include "restaurant-core/src/service/admin/item_pictures.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "restaurant-core/src/gateway/item_images.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/service/admin/outlet_admin.hpp"
#include "restaurant-core/src/storage.hpp"

namespace restaurant {

namespace {

RestaurantError invalid(std::string_view message) { return RestaurantError(ErrorCode::validation, message); }

Result<ItemImage> read_answer(const pos::JsonValue& answer) {
  auto image = read_item_image(answer);
  if (!image) return std::unexpected(serialization_error(image.error().text()));
  return std::move(*image);
}

// The data to send, when there is any: strict standard base64 of a PNG or
// JPEG of at most 1 MiB.
Result<std::optional<std::string>> checked_picture(const std::optional<std::string>& data) {
  // Blank or missing data is no error: it goes on as none, and admin_save_item_image then sends a
  // null "data".
  std::optional<std::string> text = pos::trimmed_or_none(data);
  if (!text) return std::nullopt;
  // Decoding serves only as the check; what is returned and sent is still the trimmed base64 text.
  const auto picture = decode_picture(*text, kMaxUploadedPictureBytes);
  if (picture) return text;
  switch (picture.error()) {
    case PictureFault::unreadable: return std::unexpected(invalid("The picture could not be read"));
    case PictureFault::too_big: return std::unexpected(invalid("The picture is too big (1 MB at most)"));
    case PictureFault::not_png_or_jpeg: break;
  }
  return std::unexpected(invalid("Choose a PNG or JPEG picture"));
}

// Keeps the server's answer as this item's record: a thumbnail is kept, an
// image without one leaves the copy as it is, neither clears it.
Result<void> keep_saved_picture(pos::Connection& db, const std::string& code, const pos::JsonValue& answer,
                                pos::Instant now) {
  // Three cases: a thumbnail goes on to be stored; an image alone returns here with nothing
  // written; neither goes on too, and the loop below then overwrites the old picture fields with
  // nulls.
  const bool has_thumbnail = answer.is_object() && json_text(answer.find("thumbnail"));
  if (!has_thumbnail && answer.is_object() && json_text(answer.find("image"))) return {};
  TRY_ASSIGN(std::optional<pos::JsonValue> stored, read_master_record(db, "item_image", code));
  // Starting from the stored record keeps the fields this answer does not set, such as an existing
  // "name".
  pos::JsonValue base = stored && stored->is_object() ? std::move(*stored) : pos::JsonValue::object();
  if (base.find("name") == nullptr) base.set("name", code);
  base.set("item_code", code);
  // All five are set together, so an old version or mime cannot remain beside a new thumbnail.
  for (const std::string_view key : {"image", "thumbnail", "version", "mime", "kind"}) {
    base.set(key, answer.member_or_null(key));
  }
  return apply_item_image_record(db, base, now);
}

}  // namespace

Result<pos::JsonValue> item_images_value(const RestaurantService& service) {
  TRY_ASSIGN(const auto entries,
             job_result(service.app().db_task([](pos::Connection& db) { return load_item_image_entries(db); })));
  return item_image_entries_json(entries);
}

Result<ItemImage> admin_item_image(const RestaurantService& service, std::string_view item_code) {
  pos::JsonValue params = pos::JsonValue::object();
  params.set("item_code", pos::trim(item_code));
  TRY_ASSIGN(const pos::JsonValue answer, change_outlet_setting(service, "item_image", params));
  return read_answer(answer);
}

Result<ItemImage> admin_save_item_image(const RestaurantService& service, const ItemImageInput& input) {
  const std::string code(pos::trim(input.item_code));
  if (code.empty()) return std::unexpected(invalid("Choose the item"));
  TRY_ASSIGN(const std::optional<std::string> data, checked_picture(input.data));
  pos::JsonValue params = pos::JsonValue::object();
  params.set("item_code", code);
  // Without a file name the item code supplies one: code "TEA" is sent as "TEA.jpg".
  params.set("file_name", pos::trimmed_or_none(input.file_name).value_or(fmt::format("{}.jpg", code)));
  params.set("data", data ? pos::JsonValue(*data) : pos::JsonValue());
  TRY_ASSIGN(const pos::JsonValue answer, change_outlet_setting(service, "save_item_image", params));
  TRY_ASSIGN(ItemImage image, read_answer(answer));

  const pos::Instant now = service.clock().now();
  // Stored under the item code the server answered with, not the one typed. The result is not
  // passed through TRY, because the server already has the picture by now.
  auto kept = job_result(
      service.app().db_task([&](pos::Connection& db) { return keep_saved_picture(db, image.item_code, answer, now); }));
  if (!kept) pos::log_warn(fmt::format("item picture not kept on this till: {}", kept.error().message));
  return image;
}

}  // namespace restaurant
