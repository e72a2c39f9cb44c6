/*
 * Follows an item picture from the pulled record to the list a screen gets. The thumbnail is
 * decoded and checked, written to a folder beside the database under a name built from code, hash
 * and version, and the record then keeps the file name in place of the image text. Listing reads
 * the files back into data URLs. An in-memory database has no folder, so there the thumbnail stays
 * in the record.
 */
#include "restaurant-core/src/gateway/item_images.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/db/core_migrations.hpp"
#include "pos-core/src/db/open.hpp"
#include "pos-core/src/json/parse.hpp"
#include "pos-core/src/json/write.hpp"
#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"
#include "restaurant-core/src/masters.hpp"
#include "restaurant-core/src/migrations.hpp"
#include "restaurant-core/tests/support/item_pictures.hpp"
#include "restaurant-core/tests/support/restaurant_database.hpp"

namespace restaurant {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::kTinyJpeg;
using testing::kTinyPng;
using ::testing::Not;
using testing::picture_base64;

const pos::Instant kNow = sys_days{2026y / 12 / 29} + 9h;

// The name is code, hash, version and extension. "a b/c" becomes "a_b_c", the same text the code
// "a_b_c" would give, so the hash is what keeps such items apart. "v.1" loses its dot and becomes
// "v1".
TEST(ItemImageFileName, KeepsASafeCodeTheWholeCodesHashAndTheVersionsLettersAndDigits) {
  EXPECT_EQ(item_image_file_name("abc", "2025", "image/png"), "abc-0541574b-2025.png");
  EXPECT_EQ(item_image_file_name("a b/c", "v.1", "image/jpeg"), "a_b_c-85cdde8c-v1.jpg");
  // One '_' for each non-ASCII character, not for each of its bytes.
  EXPECT_EQ(item_image_file_name("\xC3\x84\xC3\x96", "x", "image/gif"), "__-3e1a1fbf-x.jpg");
  // The readable part stops at 60 of the 70 characters. An empty version still leaves its dash,
  // giving "-.png".
  EXPECT_EQ(item_image_file_name(std::string(70, 'x'), "", "image/png"), std::string(60, 'x') + "-9147a8dd-.png");
  EXPECT_EQ(item_image_file_name("T-1", "...", "image/png"), "T-1-e16ad8e1-.png");
  EXPECT_EQ(item_image_file_name("T-1", std::string(40, '7'), "image/png"),
            fmt::format("T-1-e16ad8e1-{}.png", std::string(32, '7')));
  // Names of letters, digits, dots, dashes and underscores pass. Empty names, a leading dot, path
  // separators, blanks, percent signs and non-ASCII letters do not.
  for (const char* name : {"FAL-1", "a_b.c", "X10"}) EXPECT_TRUE(is_picture_file_name(name)) << name;
  for (const char* name : {"", ".x", "..", "a/b", "a\\b", "\xC3\xA4", "a b", "a%"}) {
    EXPECT_FALSE(is_picture_file_name(name)) << name;
  }
}

TEST(ItemThumbnail, DecodesOnlyStrictBase64OfAPngOrJpegWithinTheLimit) {
  // Blanks around the text are trimmed before decoding; a line break inside it is refused further
  // down.
  const auto png = decode_picture(" " + picture_base64(kTinyPng) + "\n", kMaxThumbnailBytes);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->mime, "image/png");
  EXPECT_EQ(png->bytes, kTinyPng);
  EXPECT_EQ(decode_picture(picture_base64(kTinyJpeg), kMaxThumbnailBytes)->mime, "image/jpeg");
  EXPECT_EQ(sniff_image_mime("\xFF\xD8\xFF"), "image/jpeg");
  // A PNG signature has eight bytes, and seven of them are not enough. Three are enough for a
  // JPEG.
  EXPECT_EQ(sniff_image_mime(std::string_view("\x89PNG\r\n\x1A", 7)), std::nullopt);

  // Exactly kMaxThumbnailBytes decoded bytes still pass, and the same picture with one more byte
  // is the first text refused below. The limit counts decoded bytes, not the longer base64 text.
  std::string largest(kMaxThumbnailBytes, 'x');
  largest.replace(0, kTinyJpeg.size(), kTinyJpeg);
  EXPECT_TRUE(decode_picture(picture_base64(largest), kMaxThumbnailBytes));
  const std::string png_text = picture_base64(kTinyPng);
  std::string stray_bits = png_text;
  stray_bits[stray_bits.size() - 3] = 'x';  // "djE=" ends "dj" + 'x': the unused bits are no longer zero
  for (const std::string& refused :
       {picture_base64(largest + "x"), "data:image/png;base64," + png_text,
        png_text.substr(0, 4) + "\n" + png_text.substr(4), png_text.substr(0, png_text.size() - 1), stray_bits,
        picture_base64("GIF89a...."), std::string()}) {
    EXPECT_FALSE(decode_picture(refused, kMaxThumbnailBytes)) << refused.substr(0, 40);
  }
}

class ItemImagesOnDisk : public ::testing::Test {
 protected:
  Result<void> apply(std::string_view record) { return apply_item_image_record(db, *pos::parse_json(record), kNow); }
  // `more` is pasted in as raw JSON after the thumbnail, so it has to begin with a comma. Code and
  // version are not escaped and must not hold quotes or backslashes.
  std::string record_with(std::string_view code, std::string_view version, std::string_view bytes,
                          std::string_view more = "") {
    return fmt::format(R"({{"item_code":"{}","version":"{}","thumbnail":"{}"{}}})", code, version,
                       picture_base64(bytes), more);
  }
  // With the error_code overload a missing folder gives an empty list instead of an exception. The
  // names are sorted because a directory is read in no fixed order.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir / "item-images", error)) {
      names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }
  // On failure the error's message takes the place of the JSON, so a failed load shows up in the
  // text the test compares.
  std::string listed() {
    auto entries = load_item_image_entries(db);
    return entries ? pos::write_json(item_image_entries_json(*entries)) : entries.error().message;
  }

  // Holds both the database and its "item-images" folder. It is declared before the connection so
  // that it is destroyed after it.
  pos::testing::TempDir dir;
  pos::Connection db = testing::open_restaurant_database(dir / "tovira-restaurant.db", kNow);
};

TEST_F(ItemImagesOnDisk, AKeptPictureIsOneFileAndTheListReadsItBack) {
  ASSERT_EQ(item_images_dir(db), dir.path() / "item-images");
  ASSERT_TRUE(apply(record_with("abc", "2025", kTinyPng, R"(,"kind":"CutOut","extra":7)")));
  EXPECT_THAT(files(), ElementsAre("abc-0541574b-2025.png"));
  const auto stored = read_master_record(db, "item_image", "abc").value();
  ASSERT_TRUE(stored);
  // The record came without a name and is stored under its item code. The thumbnail is gone,
  // unknown keys such as "extra" survive, and name, mime and file are added at the end.
  EXPECT_EQ(pos::write_json(*stored),
            R"({"item_code":"abc","version":"2025","kind":"CutOut","extra":7,"name":"abc","mime":"image/png",)"
            R"("file":"abc-0541574b-2025.png"})");

  // A left temporary file and older versions go once the new one is in place.
  std::ofstream(dir / "item-images" / "abc-0541574b-2026.part") << "half";
  // The code "abcd" begins with "abc". Clearing abc's old files by the bare code would take this
  // one too, so the match has to reach past the code.
  std::ofstream(dir / "item-images" / "abcd-00000000-1.png") << "other item";
  // The type changes along with the version, so the old file to remove ends in .png while the new
  // one ends in .jpg.
  ASSERT_TRUE(apply(record_with("abc", "2026", kTinyJpeg)));
  EXPECT_THAT(files(), ElementsAre("abc-0541574b-2026.jpg", "abcd-00000000-1.png"));

  ASSERT_TRUE(apply(record_with("T-2", "1", kTinyPng, R"(,"kind":"photo")")));
  // "T-2" precedes "abc" because capitals sort first by byte. The second abc record named no kind,
  // so its earlier "CutOut" is gone and "photo" is the default.
  EXPECT_EQ(
      listed(),
      fmt::format(R"([{{"itemCode":"T-2","version":"1","dataUrl":"data:image/png;base64,{}","kind":"photo"}},)"
                  R"({{"itemCode":"abc","version":"2026","dataUrl":"data:image/jpeg;base64,{}","kind":"photo"}}])",
                  picture_base64(kTinyPng), picture_base64(kTinyJpeg)));

  // A file gone from disk leaves its item out; so does a record without a version.
  fs::remove(dir / "item-images" / "abc-0541574b-2026.jpg");
  ASSERT_TRUE(apply(R"({"item_code":"N-1","version":null,"thumbnail":"x"})"));
  // The loader skips an item it cannot show and still lists the others.
  EXPECT_THAT(listed(), HasSubstr(R"("itemCode":"T-2")"));
  EXPECT_THAT(listed(), Not(HasSubstr(R"("itemCode":"abc")")));
  EXPECT_THAT(listed(), Not(HasSubstr("N-1")));
}

TEST_F(ItemImagesOnDisk, WithoutAUsablePictureTheFilesGoAndVersionAndFileAreNull) {
  ASSERT_TRUE(apply(record_with("abc", "1", kTinyPng)));
  std::string too_big(kMaxThumbnailBytes + 1, 'x');
  // Gives the oversized bytes a true PNG start, so that size is the one reason left to refuse
  // them.
  too_big.replace(0, kTinyPng.size(), kTinyPng);
  for (const std::string& record : {record_with("abc", "2", too_big), record_with("abc", "2", "GIF89a...."),
                                    std::string(R"({"item_code":"abc"})")}) {
    // Puts a good picture back in each round; otherwise the folder would be empty already and the
    // check for removal would prove nothing.
    ASSERT_TRUE(apply(record_with("abc", "1", kTinyPng)));
    ASSERT_TRUE(apply(record));
    EXPECT_THAT(files(), IsEmpty());
    const auto stored = read_master_record(db, "item_image", "abc").value();
    // Version and file are present with the value null, whereas the thumbnail key is missing
    // altogether: find gives a value for the first two and nullptr for the last.
    EXPECT_TRUE(stored->find("version")->is_null());
    EXPECT_TRUE(stored->find("file")->is_null());
    EXPECT_EQ(stored->find("thumbnail"), nullptr);
  }
  // Nothing to name the record by: nothing stored, no failure.
  ASSERT_TRUE(apply(R"({"version":"1"})"));
  ASSERT_TRUE(apply("[1]"));
  // The one record is abc from the loop, so neither the nameless object nor the array was stored.
  EXPECT_EQ(load_master_records(db, "item_image").value().size(), 1u);
  // A given name that is blank is the store's refusal.
  EXPECT_EQ(apply(R"({"name":" ","item_code":"X"})"),
            std::unexpected(RestaurantError(ErrorCode::internal, "item_image record without name")));
}

TEST_F(ItemImagesOnDisk, AFolderThatCannotBeMadeKeepsTheRecordWithoutAPicture) {
  // A plain file with the folder's name makes creating the folder fail. The record must still be
  // applied, with a null version and a log line instead of an error.
  std::ofstream(dir / "item-images") << "a file where the folder goes";
  const pos::testing::LogCapture log;
  ASSERT_TRUE(apply(record_with("abc", "1", kTinyPng)));
  EXPECT_TRUE(read_master_record(db, "item_image", "abc").value()->find("version")->is_null());
  EXPECT_THAT(log.lines(), Contains(HasSubstr("item picture abc not kept: ")));
}

TEST(ItemImagesInMemory, ThumbnailsStayInlineAndAreListed) {
  const pos::MigrationModule modules[] = {pos::hub_push_module(), pos::branch_module(), restaurant_module()};
  // ":memory:" has no place on disk, hence no picture folder. The schema still needs the module
  // migrations, which are passed in here by hand.
  auto db = pos::open_database(":memory:", "", {pos::core_migrations(), modules}, kNow).value();
  EXPECT_EQ(item_images_dir(db), std::nullopt);
  const std::string thumbnail = picture_base64(kTinyPng);
  // The blanks around the thumbnail are trimmed before it is stored. The record has its own name,
  // so it is found under "IMG" and not under the item code.
  ASSERT_TRUE(apply_item_image_record(
      db,
      *pos::parse_json(
          fmt::format(R"({{"name":"IMG","item_code":"abc","version":"v1","thumbnail":" {} "}})", thumbnail)),
      kNow));
  EXPECT_EQ(json_text(read_master_record(db, "item_image", "IMG").value()->find("thumbnail")), thumbnail);
  const auto entries = load_item_image_entries(db).value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data_url, "data:image/png;base64," + thumbnail);
}

}  // namespace
}  // namespace restaurant
