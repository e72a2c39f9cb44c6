/*
 * Checks the life of a bill photo, from the base64 text that arrives to the file that is finally
 * cleaned away. The first tests cover the pure steps: decoding with a size limit, and making file
 * names from ids. The PhotoFolder tests work on a real database file and the photo folder beside
 * it, where a row's state and digest must agree with what lies on disk. A photo is first kept as a
 * staging file, gets its final name when it is read for sending, and ends as sent or given up.
 */
#include "pos-core/src/expenses/photos/bill_photo.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pos-core/src/base/base64.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/tests/support/core_database.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;

// A fixed time, 09:00 UTC on 20 March 2026, so the ages in the cleanup test do not depend on the
// day it runs.
const Instant kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 20} + std::chrono::hours{9};

std::string base64(const std::string& bytes) {
  return encode_base64({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// Only the first three bytes look like a JPEG; the rest is filler. The size must be at least 3,
// since those bytes are written without a check.
std::string jpeg(std::size_t size) {
  std::string bytes(size, 'j');
  bytes[0] = static_cast<char>(0xFF);
  bytes[1] = static_cast<char>(0xD8);
  bytes[2] = static_cast<char>(0xFF);
  return bytes;
}

TEST(BillPhoto, TakesAJpegWithinTheLimit) {
  // Exactly 2048 bytes still pass, and white space around the text is ignored. One byte more is
  // the first refusal below.
  EXPECT_EQ(check_bill_photo(" " + base64(jpeg(2048)) + "\n", 2048).value().size(), 2048u);
  const std::pair<std::string, std::string> refusals[] = {
      {base64(jpeg(2049)), "The bill photo is too big (2 KB at most)"},
      {base64("\x89PNG\r\n"), "The bill photo must be a JPEG picture"},
      {base64("\xFF\xD8"), "The bill photo must be a JPEG picture"},
      {"/9j/4A*=", "The bill photo does not read as a picture"},
      {"/9j/4A", "The bill photo does not read as a picture"},
  };
  // The limit is worded in KB, so 2048 bytes read as 2 KB. Two bytes of a JPEG start are too few
  // to count as one, and a stray character or missing padding fails as unreadable text.
  for (const auto& [text, message] : refusals) {
    const auto checked = check_bill_photo(text, 2048);
    ASSERT_FALSE(checked) << message;
    EXPECT_EQ(checked.error().message, message);
  }
  EXPECT_EQ(check_bill_photo(base64(jpeg(kDefaultPhotoMaxBytes + 1)), kDefaultPhotoMaxBytes).error().message,
            "The bill photo is too big (1024 KB at most)");
}

TEST(BillPhoto, NamesFilesFromASafeId) {
  // The id is cut to 64 characters before the ending is added, and characters such as the slash
  // and the dot become underscores, so an id cannot point outside the folder.
  EXPECT_EQ(photo_file_name("EXP-T2-0123456789abcdef"), "EXP-T2-0123456789abcdef.jpg");
  EXPECT_EQ(photo_file_name("a/b.c"), "a_b_c.jpg");
  EXPECT_EQ(photo_file_name(std::string(70, 'x')), std::string(64, 'x') + ".jpg");
  EXPECT_EQ(staging_file_name("a/b", "0123456789ABCDEFzz0123"), "a_b.0123456789ABCDEF.part");
}

class PhotoFolder : public ::testing::Test {
 protected:
  // The file holds the id itself and the row holds the digest of the id, so the two agree. The
  // folder must exist first: the stream reports no error when it cannot open the file.
  void add(const std::string& id, const std::string& state, std::optional<std::string> sent_at = std::nullopt,
           std::int64_t attempts = 0) {
    db.execute(
        "INSERT INTO pos_expense (local_id, shift_local_id, business_date, user, mode_of_payment, currency, "
        "currency_precision, net_minor, tax_minor, total_minor, lines_json, taxes_json, photo_sha256, photo_state, "
        "photo_sent_at, photo_attempts, erp_name, created_at, updated_at) VALUES (?1, 'sh', '2026-03-20', 'amal', "
        "'Cash', 'JOD', 3, 1, 0, 1, '[]', '[]', ?2, ?3, ?4, ?5, 'PE-1', 'c', 'u')",
        id, sha256_hex(id), state, sent_at, attempts);
    std::ofstream(folder / photo_file_name(id)) << id;
  }

  bool kept(const std::string& id) { return fs::exists(folder / photo_file_name(id)); }

  // The order of these members matters. The database file lies in dir, so dir is built first, and
  // the connection closes before dir is destroyed.
  testing::TempDir dir;
  Connection db = testing::open_core_database(dir.path() / "till.db", kNow);
  fs::path folder = dir.path() / "expense-photos";
};

TEST_F(PhotoFolder, TheCleanupKeepsAWeekOfSentPhotos) {
  ASSERT_EQ(photo_folder(db), folder);
  fs::create_directories(folder);
  add("six-days", "sent", format_utc_millis(kNow - std::chrono::days{6}));
  add("eight-days", "sent", format_utc_millis(kNow - std::chrono::days{8}));
  add("failed", "failed");
  std::ofstream(folder / "stray.part") << "x";
  // The two removed files are the photo sent eight days ago and the stray staging file that no row
  // names. The failed photo stays, as it was never sent.
  EXPECT_EQ(clean_photo_folder(db, "pos_expense", kNow).value(), 2);
  EXPECT_TRUE(kept("six-days"));
  EXPECT_FALSE(kept("eight-days"));
  EXPECT_TRUE(kept("failed"));
  EXPECT_FALSE(fs::exists(folder / "stray.part"));
}

TEST_F(PhotoFolder, FailuresGiveUpAtTheTwentiethOrAtOnce) {
  fs::create_directories(folder);
  add("nineteen", "pending", std::nullopt, 18);
  const WaitingPhoto photo{"nineteen", sha256_hex("nineteen")};
  // The row starts at 18 failures, so this one is the 19th and the photo keeps waiting; the next
  // is the 20th and gives up.
  EXPECT_FALSE(record_photo_failure(db, "pos_expense", photo, "server down", false).value());
  EXPECT_TRUE(record_photo_failure(db, "pos_expense", photo, "server down", false).value());
  add("refused", "pending");
  // The last argument gives up at once, here on the very first failure.
  EXPECT_TRUE(record_photo_failure(db, "pos_expense", {"refused", sha256_hex("refused")}, "no", true).value());
  // A photo replaced while it travelled is not touched by the old send.
  add("replaced", "pending");
  EXPECT_FALSE(record_photo_failure(db, "pos_expense", {"replaced", "old-digest"}, "no", true).value());
  // The call succeeds but changes nothing, because the digest is no longer the one in the row.
  ASSERT_TRUE(mark_photo_sent(db, "pos_expense", {"replaced", "old-digest"}, kNow));
  EXPECT_EQ(std::get<0>(*db.query_row<std::string>("SELECT photo_state FROM pos_expense WHERE local_id = 'replaced'")),
            "pending");
}

TEST_F(PhotoFolder, KeepsAStagingFileAndPlacesIt) {
  ExpenseRecord record;
  record.local_id = "EXP-T2-1";
  ASSERT_TRUE(keep_bill_photo(db, record, jpeg(10)));
  EXPECT_EQ(record.photo_state, "pending");
  EXPECT_EQ(record.photo_sha256, sha256_hex(jpeg(10)));
  EXPECT_TRUE(fs::exists(folder / staging_file_name(record.local_id, *record.photo_sha256)));
  // The sender finds the staging file alone and puts it in place.
  EXPECT_EQ(read_bill_photo(db, record.local_id, *record.photo_sha256), jpeg(10));
  EXPECT_TRUE(fs::exists(folder / "EXP-T2-1.jpg"));
  // The file for this id exists, yet a digest that does not match it gives no photo.
  EXPECT_EQ(read_bill_photo(db, record.local_id, "another digest"), std::nullopt);

  Connection memory = testing::core_connection(kNow);
  ExpenseRecord unkept;
  ASSERT_TRUE(keep_bill_photo(memory, unkept, jpeg(10)));
  EXPECT_EQ(unkept.photo_state, "none") << "a database without a file keeps no photo";
}

}  // namespace
}  // namespace pos
