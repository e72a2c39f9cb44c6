#pragma once

// The till's copy of the item pictures: one "item_image" record per item in
// `rest_master`, and, for a database in a file, one picture file per item in
// the "item-images" folder beside it. File work runs inside database jobs.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/json/value.hpp"
#include "restaurant-core/src/error.hpp"

namespace restaurant {

// Only ASCII letters, digits, '.', '_' and '-', not starting with '.': a
// name that stays inside its folder.
bool is_picture_file_name(std::string_view name);

// Largest thumbnail the till keeps, decoded.
inline constexpr std::size_t kMaxThumbnailBytes = 524'288;

// "image/jpeg" (FF D8 FF) or "image/png" (the eight PNG signature bytes);
// JPEG is tested first.
std::optional<std::string> sniff_image_mime(std::string_view bytes);

struct DecodedPicture {
  std::string bytes;
  std::string mime;
};

// Why picture text was refused, in the order it is checked.
enum class PictureFault { unreadable, too_big, not_png_or_jpeg };

// Trimmed text as strict base64 (padding where due, unused bits zero, nothing
// else inside) of 1 to `max_bytes` bytes of a PNG or JPEG.
std::expected<DecodedPicture, PictureFault> decode_picture(std::string_view text, std::size_t max_bytes);

// "{safe code}-{hash}-{safe version}.{png|jpg}": the code's first 60
// characters with anything but ASCII letters, digits and '-' as '_', the low
// 32 bits of the FNV-1a hash of all its bytes in 8 hex digits, the version's
// first 32 ASCII letters and digits.
std::string item_image_file_name(std::string_view code, std::string_view version, std::string_view mime);

// "item-images" beside the database file; none for a database without one.
std::optional<std::filesystem::path> item_images_dir(const pos::Connection& db);

// The picture folder, its file names listed on the first prune and then kept
// in step with what is deleted and written: a run of record changes walks
// the folder once.
class ItemImageFolder {
 public:
  explicit ItemImageFolder(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // Deletes the item's picture files (every version, either extension, a left
  // temporary file) but `keep`; what cannot be listed or deleted is skipped.
  void prune(std::string_view code, std::optional<std::string_view> keep);

  // A file put into the folder since it was listed.
  void written(const std::string& name);

 private:
  std::filesystem::path path_;
  std::optional<std::vector<std::string>> names_;  // none until listed
};

// Stores one item picture record and its file: the thumbnail goes to the
// folder (or stays inline without one); a record without a usable picture,
// or whose file cannot be written, keeps version and file null. A record
// without an item code (nor a name) is skipped.
Result<void> apply_item_image_record(pos::Connection& db, const pos::JsonValue& record, pos::Instant time);

// The same for one record of a run, `folder` being the database's picture
// folder (none for a database without one).
Result<void> apply_item_image_record(pos::Connection& db, const pos::JsonValue& record, pos::Instant time,
                                     ItemImageFolder* folder);

struct ItemImageEntry {
  std::string item_code;
  std::string version;
  std::string data_url;
  std::string kind;  // "cutout" or "photo"
};

// Every picture the till holds, sorted by item code (stable).
Result<std::vector<ItemImageEntry>> load_item_image_entries(pos::Connection& db);

pos::JsonValue item_image_entries_json(std::span<const ItemImageEntry> entries);

}  // namespace restaurant
