/*
 * Keeps item pictures as files beside the till's database and gives them out again as data URLs.
 * An arriving record has its base64 thumbnail decoded, checked and written to a file, and the
 * stored record then carries the file's name in place of the picture. Without a folder the
 * thumbnail stays in the record, and the loader reads either form. File names begin with a part
 * shared by all versions of an item code, by which `ItemImageFolder` finds the pictures a new one
 * replaces.
 */
#include "restaurant-core/src/gateway/item_images.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/records/printing/printer_hosts.hpp"

namespace restaurant {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEntity = "item_image";
// These limits bound the readable parts of a file name. With the hash's 8 digits, two dashes and a
// four-character extension, a name has at most 60 + 1 + 8 + 1 + 32 + 4 = 106 characters.
constexpr std::size_t kCodeChars = 60;
constexpr std::size_t kVersionChars = 32;

// The span borrows the text's memory, so the text must outlive it.
std::span<const unsigned char> as_bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Writes the picture under a temporary name and renames it into place, so a
// reader sees the old file or the new one, never a part.
Result<void> write_picture_file(const fs::path& folder, const std::string& name, std::string_view bytes) {
  const auto failed = [](std::string text) { return std::unexpected(RestaurantError(ErrorCode::internal, text)); };
  // Checked before the name is joined to the folder, since a name with a slash or ".." could lead
  // out of it.
  if (!is_picture_file_name(name)) return failed(fmt::format("unsafe file name {}", name));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return failed(error.message());
  const fs::path final_path = folder / name;
  // "tea-1.png" is written as "tea-1.part" in the same folder, which keeps the rename within one
  // file system.
  fs::path part_path = final_path;
  part_path.replace_extension("part");
  {
    std::ofstream out(part_path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a full disk may show only now; the stream is
    // therefore tested after it.
    out.close();
    if (!out) {
      fs::remove(part_path, error);
      return failed(fmt::format("cannot write {}", part_path.filename().string()));
    }
  }
  fs::rename(part_path, final_path, error);
  if (error) {
    // The text is copied first because the removal reuses `error` and would overwrite the reason
    // for the failed rename.
    const std::string text = error.message();
    fs::remove(part_path, error);
    return failed(text);
  }
  return {};
}

// An unfit name, a missing file and a failed read all give none. An empty file gives an empty
// string, which the loader drops when it finds no image type in it.
std::optional<std::string> read_picture_file(const fs::path& folder, const std::string& name) {
  if (!is_picture_file_name(name)) return std::nullopt;
  std::ifstream in(folder / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// Lets through no slash, backslash or colon and no leading dot, which rules out ".." and absolute
// paths. The names `item_image_file_name` builds pass this test, as it uses the same characters.
bool is_picture_file_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::ranges::all_of(name, [](char c) { return pos::is_ascii_alnum(c) || c == '.' || c == '_' || c == '-'; });
}

// Goes by the leading bytes alone, so it tells the type but does not show that the picture is
// complete.
std::optional<std::string> sniff_image_mime(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  return std::nullopt;
}

// The limit applies to the decoded bytes, not the text: 4000 characters without padding make 3000
// bytes. A picture of exactly `max_bytes` is accepted.
std::expected<DecodedPicture, PictureFault> decode_picture(std::string_view text, std::size_t max_bytes) {
  auto bytes = pos::decode_canonical_base64(pos::trim(text));
  if (!bytes || bytes->empty()) return std::unexpected(PictureFault::unreadable);
  if (bytes->size() > max_bytes) return std::unexpected(PictureFault::too_big);
  auto mime = sniff_image_mime(*bytes);
  if (!mime) return std::unexpected(PictureFault::not_png_or_jpeg);
  return DecodedPicture{.bytes = std::move(*bytes), .mime = std::move(*mime)};
}

// Code "Tea 1/2" with version "v-2" as PNG gives "Tea_1_2-", eight hash digits, then "-v2.png".
// The hash covers the whole code, which tells apart codes that look alike once characters are
// replaced or cut, such as "a/b" and "a b". A non-ASCII character counts as one and becomes a
// single "_".
std::string item_image_file_name(std::string_view code, std::string_view version, std::string_view mime) {
  std::string name;
  std::size_t at = 0;
  for (std::size_t chars = 0; at < code.size() && chars < kCodeChars; ++chars) {
    const char32_t c = pos::next_code_point_or_replacement(code, at);
    const bool kept = c < 0x80 && (pos::is_ascii_alnum(static_cast<char>(c)) || c == '-');
    name += kept ? static_cast<char>(c) : '_';
  }
  // The low half of the 64-bit hash is the 32-bit hash with the same rule.
  name += '-';
  name += fnv1a_64_hex(code).substr(8);
  name += '-';
  std::size_t version_chars = 0;
  for (char c : version) {
    if (version_chars == kVersionChars) break;
    if (!pos::is_ascii_alnum(c)) continue;
    name += c;
    ++version_chars;
  }
  name += mime == "image/png" ? ".png" : ".jpg";
  return name;
}

// A database without a file name, such as one held in memory, has no folder, and neither has a
// bare file name without a directory.
std::optional<fs::path> item_images_dir(const pos::Connection& db) {
  const std::string file = db.file_name();
  if (!pos::is_valid_utf8(file) || pos::is_blank(file)) return std::nullopt;
  const fs::path path(file);
  if (!path.has_parent_path()) return std::nullopt;
  return path.parent_path() / "item-images";
}

// Removes the files of one code except `keep`. The folder is listed on the first call only, so a
// run of records costs one listing. A file that cannot be removed stays in the list and is tried
// again at the code's next prune.
void ItemImageFolder::prune(std::string_view code, std::optional<std::string_view> keep) {
  if (!names_) {
    names_.emplace();
    std::error_code error;
    // A folder that cannot be listed holds nothing of ours but what is written from now on.
    fs::directory_iterator entries(path_, error);
    if (!error) {
      for (const fs::directory_entry& entry : entries) names_->push_back(entry.path().filename().string());
    }
  }
  // With an empty version the name ends in "-.jpg"; cutting the last four characters leaves code,
  // hash and dash, which fit any version and either type. The hash keeps a prune of "Tea" away
  // from the files of "Tea-2".
  std::string prefix = item_image_file_name(code, "", "image/jpeg");
  prefix.resize(prefix.size() - std::string_view(".jpg").size());
  std::erase_if(*names_, [&](const std::string& name) {
    if (!name.starts_with(prefix) || (keep && name == *keep)) return false;
    std::error_code error;
    fs::remove(path_ / name, error);
    return !error;
  });
}

// Before the first listing there is nothing to update, as that listing will find the file itself.
// A name written again is not added twice.
void ItemImageFolder::written(const std::string& name) {
  if (names_ && std::ranges::find(*names_, name) == names_->end()) names_->push_back(name);
}

// Opens a folder for this one record, so the listing is not shared; for many records, pass one
// `ItemImageFolder` to the other overload.
Result<void> apply_item_image_record(pos::Connection& db, const pos::JsonValue& record, pos::Instant time) {
  std::optional<ItemImageFolder> folder;
  if (auto path = item_images_dir(db)) folder.emplace(std::move(*path));
  return apply_item_image_record(db, record, time, folder ? &*folder : nullptr);
}

Result<void> apply_item_image_record(pos::Connection& db, const pos::JsonValue& record, pos::Instant time,
                                     ItemImageFolder* folder) {
  // A record that is no object, or further down names no item, is skipped as a success.
  if (!record.is_object()) return {};
  std::optional<std::string> code = json_text(record.find("item_code"));
  if (!code) code = json_text(record.find("name"));
  if (!code) return {};

  // The copy keeps the record's other fields as they came. The thumbnail is put back only when
  // there is no folder to hold the picture.
  pos::JsonValue stored = record;
  stored.remove("thumbnail");
  stored.set("item_code", *code);
  if (record.find("name") == nullptr) stored.set("name", *code);

  const std::optional<std::string> version = json_text(record.find("version"));
  const std::optional<std::string> thumbnail = json_text(record.find("thumbnail"));
  std::optional<DecodedPicture> picture;
  if (thumbnail) {
    // A thumbnail that fails to decode, is too big or is of another type counts as no picture at
    // all.
    if (auto decoded = decode_picture(*thumbnail, kMaxThumbnailBytes)) picture = std::move(*decoded);
  }

  const auto no_picture = [&stored] {
    stored.set("version", pos::JsonValue());
    stored.set("file", pos::JsonValue());
  };
  // A record lacking a version or a usable picture takes the item's picture away: its files go,
  // and the record is stored with a null version, which makes the loader pass over it.
  if (!version || !picture) {
    if (folder) folder->prune(*code, std::nullopt);
    no_picture();
  } else {
    stored.set("version", *version);
    stored.set("mime", picture->mime);
    if (!folder) {
      stored.set("thumbnail", *thumbnail);
    } else {
      const std::string name = item_image_file_name(*code, *version, picture->mime);
      // The new file is in place before the older ones are pruned, so a failed write removes none
      // of them.
      if (auto written = write_picture_file(folder->path(), name, picture->bytes); written) {
        folder->written(name);
        folder->prune(*code, name);
        stored.set("file", name);
      } else {
        // A failed write is only logged; the record is still stored, without a picture.
        pos::log_warn(fmt::format("item picture {} not kept: {}", *code, written.error().message));
        no_picture();
      }
    }
  }
  return upsert_master_record(db, kEntity, stored, time);
}

Result<std::vector<ItemImageEntry>> load_item_image_entries(pos::Connection& db) {
  const std::optional<fs::path> folder = item_images_dir(db);
  TRY_ASSIGN(const auto records, load_master_records(db, kEntity));
  std::vector<ItemImageEntry> entries;
  for (const pos::JsonValue& record : records) {
    if (!record.is_object()) continue;
    std::optional<std::string> code = json_text(record.find("item_code"));
    std::optional<std::string> version = json_text(record.find("version"));
    if (!code || !version) continue;
    std::optional<std::string> bytes;
    // Once a record names a file and the folder is known, the thumbnail is not tried: an
    // unreadable file leaves the item out.
    if (const auto file = json_text(record.find("file")); file && folder) {
      bytes = read_picture_file(*folder, *file);
    } else if (auto thumbnail = decode_picture(json_text(record.find("thumbnail")).value_or(""), kMaxThumbnailBytes)) {
      bytes = std::move(thumbnail->bytes);
    }
    if (!bytes) continue;
    // The type is read from the bytes themselves, not from the record's "mime", so the data URL
    // matches what it carries.
    const std::optional<std::string> mime = sniff_image_mime(*bytes);
    if (!mime) continue;
    const bool cutout = pos::equals_ignoring_ascii_case(json_text(record.find("kind")).value_or(""), "cutout");
    entries.push_back({.item_code = std::move(*code),
                       .version = std::move(*version),
                       .data_url = fmt::format("data:{};base64,{}", *mime, pos::encode_base64(as_bytes(*bytes))),
                       .kind = cutout ? "cutout" : "photo"});
  }
  // Stable, so records with the same code keep the order in which they were loaded.
  std::ranges::stable_sort(entries, {}, &ItemImageEntry::item_code);
  return entries;
}

pos::JsonValue item_image_entries_json(std::span<const ItemImageEntry> entries) {
  pos::JsonValue list = pos::JsonValue::array();
  for (const ItemImageEntry& entry : entries) {
    pos::JsonValue item = pos::JsonValue::object();
    item.set("itemCode", entry.item_code);
    item.set("version", entry.version);
    item.set("dataUrl", entry.data_url);
    item.set("kind", entry.kind);
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace restaurant
