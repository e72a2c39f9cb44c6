/*
 * Keeps pictures of bills as files in a folder beside the database, while the table rows hold
 * their hash and sending state. A picture is first written under a staging name that carries part
 * of its hash and is later renamed to the one name its expense has. Reading compares the bytes
 * with the full hash, so a leftover of an earlier picture is not returned. Sending results are
 * recorded only on a row that still has the same hash and is pending, and cleaning removes files
 * that no row needs any more.
 */
#include "pos-core/src/expenses/photos/bill_photo.hpp"

#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "pos-core/src/base/log.hpp"
#include "pos-core/src/base/sha256.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/try.hpp"
#include "pos-core/src/db/guard.hpp"

namespace pos {

namespace {

namespace fs = std::filesystem;

// Bounds the file names: at most 64 + 4 = 68 characters for the final name and 64 + 1 + 16 + 5 =
// 86 for the staging name.
constexpr std::size_t kSafeIdChars = 64;
constexpr std::size_t kStagingDigits = 16;

// Replaces every byte outside letters, digits and '-', so separators and dots cannot lead out of
// the folder: "a/b.1" becomes "a_b_1". It works on bytes, so a two-byte UTF-8 character turns into
// two underscores.
std::string safe_id(std::string_view local_id) {
  std::string out;
  for (const char c : local_id) {
    if (out.size() == kSafeIdChars) break;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out += keep ? c : '_';
  }
  return out;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// An absent file, an unreadable one and one with other contents all give nullopt, so callers
// simply try the next place.
std::optional<std::string> matching_file(const fs::path& path, std::string_view sha256) {
  auto bytes = read_file(path);
  if (!bytes || sha256_hex(*bytes) != sha256) return std::nullopt;
  return bytes;
}

}  // namespace

// A database without a file name, such as one in memory, has no folder, and neither has a bare
// name without a directory. "/data/pos.db" gives "/data/expense-photos"; the folder itself is not
// created here.
std::optional<fs::path> photo_folder(Connection& connection) {
  const std::string name(trim(connection.file_name()));
  if (name.empty()) return std::nullopt;
  const fs::path database(name);
  if (!database.has_parent_path()) return std::nullopt;
  return database.parent_path() / "expense-photos";
}

std::string photo_file_name(std::string_view local_id) { return fmt::format("{}.jpg", safe_id(local_id)); }

// The hash digits give a replacement picture a different staging name from the one before it, so
// both can exist side by side.
std::string staging_file_name(std::string_view local_id, std::string_view sha256) {
  std::string digits;
  for (const char c : sha256) {
    if (digits.size() == kStagingDigits) break;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) digits += c;
  }
  return fmt::format("{}.{}.part", safe_id(local_id), digits);
}

// Writes only the staging file, so a picture already in place stays readable by its own hash until
// the rename. Without a new picture the record's photo fields are left alone; without a folder the
// call still succeeds and the picture is only logged as not kept.
Result<void> keep_bill_photo(Connection& connection, ExpenseRecord& record, const std::optional<std::string>& photo) {
  if (!photo) return {};
  const auto folder = photo_folder(connection);
  if (!folder) {
    log_warn("bill photo not kept: no folder", {{"local_id", record.local_id}});
    return {};
  }
  const std::string digest = sha256_hex(*photo);
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) {
    return std::unexpected(CoreError::database(fmt::format("the bill photo was not kept: {}", error.message())));
  }
  const fs::path staging = *folder / staging_file_name(record.local_id, digest);
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out.write(photo->data(), static_cast<std::streamsize>(photo->size()));
    // Closing flushes the buffered bytes, so the check has to come after it; a full disk may show
    // only at this point.
    out.close();
    if (!out) {
      return std::unexpected(CoreError::database(
          fmt::format("the bill photo was not kept: {}", std::make_error_code(std::errc::io_error).message())));
    }
  }
  // Set only after the file is written, so a failed write leaves the record without a hash that
  // has no file.
  record.photo_sha256 = digest;
  record.photo_state = "pending";
  return {};
}

// Finding no staging file is normal, for instance when it was already moved. The rename replaces
// the expense's earlier picture; if it fails, the staging file stays and read_bill_photo can still
// serve it and try again.
void place_bill_photo(Connection& connection, std::string_view local_id, std::string_view sha256) {
  const auto folder = photo_folder(connection);
  if (!folder) return;
  const fs::path staging = *folder / staging_file_name(local_id, sha256);
  std::error_code error;
  if (!fs::exists(staging, error)) return;
  fs::rename(staging, *folder / photo_file_name(local_id), error);
  if (error) {
    log_warn(fmt::format("bill photo not put in place: {}", error.message()), {{"local_id", local_id}});
  }
}

// The final file may still hold an earlier picture, in which case its hash differs and the staging
// file is tried. A match there also completes the missed rename, after the bytes are read, so a
// failed rename does not affect the result.
std::optional<std::string> read_bill_photo(Connection& connection, std::string_view local_id, std::string_view sha256) {
  const auto folder = photo_folder(connection);
  if (!folder) return std::nullopt;
  if (auto bytes = matching_file(*folder / photo_file_name(local_id), sha256)) return bytes;
  auto staged = matching_file(*folder / staging_file_name(local_id, sha256), sha256);
  if (staged) place_bill_photo(connection, local_id, sha256);
  return staged;
}

// A picture waits only once its expense has an erp_name; until then it is left out even though it
// is pending. The table name is part of the SQL text because SQLite cannot bind identifiers.
Result<std::vector<WaitingPhoto>> waiting_photos(Connection& connection, std::string_view table, std::int64_t limit) {
  const std::string sql = fmt::format(
      "SELECT local_id, photo_sha256 FROM {} WHERE photo_state = ?1 AND photo_sha256 IS NOT NULL "
      "AND erp_name IS NOT NULL ORDER BY updated_at LIMIT ?2",
      table);
  TRY_ASSIGN(const auto rows,
             sqlite_guarded([&] { return connection.query<std::string, std::string>(sql, "pending", limit); }));
  std::vector<WaitingPhoto> out;
  for (const auto& [local_id, sha256] : rows) out.push_back({local_id, sha256});
  return out;
}

// If the picture was replaced while the old one was being sent, the hash no longer matches and the
// row stays pending for the new one. Matching no row still counts as success.
Result<void> mark_photo_sent(Connection& connection, std::string_view table, const WaitingPhoto& photo, Instant now) {
  const std::string sql = fmt::format(
      "UPDATE {} SET photo_state = ?1, photo_sent_at = ?2 WHERE local_id = ?3 AND photo_sha256 = ?4 "
      "AND photo_state = ?5",
      table);
  return sqlite_guarded([&]() -> Result<void> {
    connection.execute(sql, "sent", format_utc_millis(now), photo.local_id, photo.sha256, "pending");
    return {};
  });
}

Result<bool> record_photo_failure(Connection& connection, std::string_view table, const WaitingPhoto& photo,
                                  std::string_view message, bool give_up) {
  // SQLite evaluates these expressions on the values before the update, hence the + 1 in the
  // comparison as well. With a limit of 5 and 4 attempts stored, this failure makes 4 + 1 >= 5 and
  // the state becomes "failed"; give_up does so at once.
  const std::string update = fmt::format(
      "UPDATE {} SET photo_attempts = photo_attempts + 1, "
      "photo_state = CASE WHEN ?1 OR photo_attempts + 1 >= ?2 THEN ?3 ELSE photo_state END, "
      "photo_error = ?4 WHERE local_id = ?5 AND photo_sha256 = ?6 AND photo_state = ?7",
      table);
  const std::string failed = fmt::format("SELECT photo_state = ?1 FROM {} WHERE local_id = ?2", table);
  TRY_ASSIGN(const auto row, sqlite_guarded([&] {
               connection.execute(update, give_up, kPhotoMaxAttempts, "failed", message, photo.local_id, photo.sha256,
                                  "pending");
               return connection.query_row<bool>(failed, "failed", photo.local_id);
             }));
  const bool given_up = row && std::get<0>(*row);
  if (given_up) log_warn(fmt::format("bill photo given up: {}", message), {{"local_id", photo.local_id}});
  return given_up;
}

Result<std::int64_t> clean_photo_folder(Connection& connection, std::string_view table, Instant now) {
  const auto folder = photo_folder(connection);
  if (!folder) return 0;
  // The test for a null photo_sent_at matters: without it the comparison would be null for a sent
  // row with no time, NOT would keep it null, and the row's file would be removed. Times compare
  // as text, which works because both sides are written by format_utc_millis.
  const std::string sql = fmt::format(
      "SELECT local_id, photo_sha256 FROM {} WHERE photo_sha256 IS NOT NULL "
      "AND NOT (photo_state = ?1 AND photo_sent_at IS NOT NULL AND photo_sent_at <= ?2)",
      table);
  TRY_ASSIGN(const auto rows, sqlite_guarded([&] {
               return connection.query<std::string, std::string>(sql, "sent", format_utc_millis(now - kSentPhotoKept));
             }));
  std::set<std::string, std::less<>> keep;
  for (const auto& [local_id, sha256] : rows) {
    // Both names are kept, since the row does not tell whether the rename has happened. A staging
    // file of a replaced picture has other digits and is therefore removed.
    keep.insert(photo_file_name(local_id));
    keep.insert(staging_file_name(local_id, sha256));
  }
  std::error_code error;
  fs::directory_iterator entries(*folder, error);
  // A folder that cannot be opened, such as one not yet created, means nothing to clean and is no
  // error.
  if (error) return 0;
  std::int64_t removed = 0;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (keep.contains(name)) continue;
    std::error_code ignored;
    // Subdirectories are left alone. A file that cannot be removed is not counted and does not
    // stop the loop; it comes up again at the next cleaning.
    if (entry.is_regular_file(ignored) && fs::remove(entry.path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace pos
