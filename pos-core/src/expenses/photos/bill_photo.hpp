#pragma once

// Bill photos: the check of a photo the interface sends, its files in the
// "expense-photos" folder beside the database (a staging file until the
// expense is committed, then "{id}.jpg"), and the expense table's photo
// columns the sender keeps. Database steps run inside the caller's job.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos-core/src/base/error.hpp"
#include "pos-core/src/base/timestamp.hpp"
#include "pos-core/src/db/sqlite.hpp"
#include "pos-core/src/records/expense_record.hpp"

namespace pos {

inline constexpr std::int64_t kPhotosPerPass = 10;
inline constexpr std::int64_t kPhotoMaxAttempts = 20;
inline constexpr std::chrono::seconds kSentPhotoKept{604800};

// "expense-photos" beside the connection's main database file; none for a
// database without a file.
std::optional<std::filesystem::path> photo_folder(Connection& connection);

// "{safe id}.jpg" and "{safe id}.{first 16 hex digits}.part".
std::string photo_file_name(std::string_view local_id);
std::string staging_file_name(std::string_view local_id, std::string_view sha256);

// Writes the staging file and marks the record's photo pending with its
// digest; without a folder the expense goes on without the photo (a warning).
// "the bill photo was not kept: {}" when the file cannot be written.
Result<void> keep_bill_photo(Connection& connection, ExpenseRecord& record, const std::optional<std::string>& photo);

// Renames the staging file to the photo file; nothing when there is none. A
// failed rename is only logged: the sender places the file itself.
void place_bill_photo(Connection& connection, std::string_view local_id, std::string_view sha256);

// The photo's bytes when the photo file, else the staging file (then put in
// place), has the expected digest.
std::optional<std::string> read_bill_photo(Connection& connection, std::string_view local_id, std::string_view sha256);

struct WaitingPhoto {
  std::string local_id;
  std::string sha256;
};

// Pending photos of booked expenses, oldest change first.
Result<std::vector<WaitingPhoto>> waiting_photos(Connection& connection, std::string_view table, std::int64_t limit);

// The photo of that digest went out; a replaced photo stays pending.
Result<void> mark_photo_sent(Connection& connection, std::string_view table, const WaitingPhoto& photo, Instant now);

// Counts a failed send; the photo is given up at once or at the 20th. Whether
// it is given up now.
Result<bool> record_photo_failure(Connection& connection, std::string_view table, const WaitingPhoto& photo,
                                  std::string_view message, bool give_up);

// Removes every file of the folder that no expense keeps: photos sent at or
// before a week ago go too. The count removed.
Result<std::int64_t> clean_photo_folder(Connection& connection, std::string_view table, Instant now);

}  // namespace pos
