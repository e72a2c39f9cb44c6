/*
 * Tests the file-backed secret store by looking at the folder it leaves on disk as well as at its
 * answers. The tests cover how entry names map to file names, which permissions the folder and
 * files get, which folders are refused, and how partial files from interrupted writes are cleared.
 * Many tests prepare or damage the folder behind the store's back and then run get, set and delete
 * against it in turn. The helpers call_failure() and after_call() belong together: the first
 * performs the call, the second tells what a later read must find.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "pos-core/src/platform/secret_store.hpp"
#include "pos-core/tests/support/folder_bytes.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos {
namespace {

namespace fs = std::filesystem;

// Reduces a result to its error, so that calls returning different value types fit into one table.
template <class T>
std::optional<CoreError> failure_of(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// lstat does not follow links, so a link reports its own mode. The mask drops the file type and
// keeps the permission, setuid, setgid and sticky bits. If lstat fails, the zeroed struct gives 0,
// which matches none of the expected modes.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(FileSecretStore, KeepsEachEntryInAPrivateFileInsideItsFolder) {
  testing::TempDir dir;
  const fs::path folder = dir / "secrets";
  fs::create_directory(folder);
  // Starts at 0777, so the 0700 expected below proves that the store tightens a folder it did not
  // create.
  fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
  // Used as plain paths, several of these names would leave the folder: "../x" climbs out, and
  // joining an absolute path replaces the folder altogether. "a/b" would need a subfolder.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"../x", "value-parent"},          {(dir / "outside").string(), "value-absolute"},
      {".hidden", "value-hidden"},       {"a/b", "value-slash"},
      {"payment-terminal:7", "value-7"}, {"https://erp.example.com:8000/", "value-url"},
  };
  FileSecretStore store(folder);
  for (const auto& [name, value] : entries) ASSERT_TRUE(store.set_secret(name, value));
  // Replacing must reuse the entry's file. Six entries with one deleted leave five files; a second
  // file for "a/b" would make six.
  ASSERT_TRUE(store.set_secret("a/b", "value-replaced"));
  ASSERT_TRUE(store.delete_secret("payment-terminal:7"));

  EXPECT_EQ(mode_of(folder), 0700u);
  std::vector<std::string> names;
  for (const auto& file : fs::directory_iterator(folder)) {
    const std::string name = file.path().filename().string();
    names.push_back(name);
    // is_regular_file() follows links, so a link to a file would pass without the second check.
    EXPECT_TRUE(file.is_regular_file() && !file.is_symlink()) << name;
    EXPECT_EQ(mode_of(file.path()), 0600u) << name;
    // Names with a leading dot are left to partial files, so a stored entry must not get one, not
    // even ".hidden".
    EXPECT_FALSE(name.starts_with('.')) << name;
    // The cast is needed because isalnum is undefined for negative char values.
    EXPECT_TRUE(std::ranges::all_of(name, [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    })) << name;
    // A folder listing must not reveal a secret, so no value may appear in a file name.
    for (const auto& [entry, value] : entries) EXPECT_EQ(name.find(value), std::string::npos) << name;
    EXPECT_EQ(name.find("value-replaced"), std::string::npos) << name;
  }
  EXPECT_EQ(names.size(), entries.size() - 1);  // one deleted, no partial file left
  std::vector<std::string> beside;
  for (const auto& file : fs::directory_iterator(dir.path())) beside.push_back(file.path().filename().string());
  // "../x" and the absolute name would have created files here, next to the folder.
  EXPECT_EQ(beside, std::vector<std::string>{"secrets"});
}

TEST(FileSecretStore, FailuresAreCredentialStoreErrors) {
  testing::TempDir dir;
  const fs::path blocker = dir / "blocker";
  // A file in place of the parent folder makes the calls fail even for root, whom permission bits
  // would not stop.
  std::ofstream(blocker) << "a file where the folder should be";
  FileSecretStore blocked(blocker / "secrets");
  FileSecretStore store(dir / "secrets");
  ASSERT_TRUE(store.set_secret("garbled", "readable"));
  // Overwrites the stored entry with bytes that are not valid UTF-8. Only one entry exists, so the
  // loop need not know its file name.
  for (const auto& file : fs::directory_iterator(dir / "secrets")) std::ofstream(file.path()) << "\xff\xfe";
  // One byte over the longest accepted name: LongNamesGetShortFilesOfTheirOwn stores names of 4096
  // bytes, even some that triple in length when escaped.
  const std::string long_name(4097, ':');

  const struct {
    const char* what;
    std::optional<CoreError> error;
    // Only the start is compared, since the first three messages go on after it.
    std::string expected_start;
  } cases[] = {
      {"write under a file", failure_of(blocked.set_secret("entry", "value")), "credential store: cannot make "},
      {"read under a file", failure_of(blocked.get_secret("entry")), "credential store: cannot read "},
      {"delete under a file", failure_of(blocked.delete_secret("entry")), "credential store: cannot delete "},
      {"name too long", failure_of(store.set_secret(long_name, "value")),
       "credential store: the entry name is too long for a file name"},
      {"stored bytes not text", failure_of(store.get_secret("garbled")),
       "credential store: the value is not valid text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->kind, CoreErrorKind::database);
    EXPECT_TRUE(c.error->message.starts_with(c.expected_start)) << c.error->message;
  }
}

// Sorted because directory order is unspecified and because the callers pass the lists to
// set_difference, which needs sorted input.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& file : fs::directory_iterator(folder)) names.push_back(file.path().filename().string());
  std::ranges::sort(names);
  return names;
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A terminal named with 200 Arabic letters: 417 bytes, 1219 once escaped.
const std::string kArabicTerminal = "payment-terminal:" + repeated("\u0628", 200);

enum class Call { get, set, erase };

// The tests loop over this array, and AWriteKilledHalfWayLeavesNoCopyBehind indexes it in turn, so
// an operation added here also needs a case in call_name(), call_failure() and after_call().
constexpr Call kCalls[] = {Call::get, Call::set, Call::erase};

const char* call_name(Call call) {
  switch (call) {
    case Call::get: return "get";
    case Call::set: return "set";
    case Call::erase: return "delete";
  }
  return "";
}

// Set writes "replaced", the same value that after_call() expects; the two must change together.
std::optional<CoreError> call_failure(SecretStore& store, Call call, const std::string& name) {
  switch (call) {
    case Call::get: return failure_of(store.get_secret(name));
    case Call::set: return failure_of(store.set_secret(name, "replaced"));
    case Call::erase: return failure_of(store.delete_secret(name));
  }
  return std::nullopt;
}

// What a read finds after a successful call, provided the entry held "kept" before it.
std::optional<std::string> after_call(Call call) {
  switch (call) {
    case Call::get: return "kept";
    case Call::set: return "replaced";
    case Call::erase: return std::nullopt;
  }
  return std::nullopt;
}

TEST(FileSecretStore, ChecksItsFolderOnEveryCall) {
  // What stands at the folder's path when the call is made. The mode field matters only for mode
  // and link, where it applies to the folder itself or to the link's target.
  enum class Shape { mode, link, dangling_link, file };
  // Wrong permissions are repaired and the call goes ahead, even at 0500 where the owner could not
  // create a file. Links and plain files are refused, whatever they lead to.
  const struct {
    const char* what;
    Shape shape;
    unsigned mode;
    const char* refusal;  // after "credential store: {folder} "; null when the call goes ahead
  } cases[] = {
      {"private", Shape::mode, 0700, nullptr},
      {"group readable", Shape::mode, 0750, nullptr},
      {"open to all", Shape::mode, 0777, nullptr},
      {"others may enter", Shape::mode, 0701, nullptr},
      {"owner may not write", Shape::mode, 0500, nullptr},
      {"link to an open folder", Shape::link, 0755, "is a symbolic link, not a folder"},
      {"link to nowhere", Shape::dangling_link, 0, "is a symbolic link, not a folder"},
      {"a file", Shape::file, 0, "is not a folder"},
  };
  for (const auto& c : cases) {
    for (const Call call : kCalls) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << call_name(call));
      testing::TempDir dir;
      const fs::path folder = dir / "secrets";
      const fs::path target = dir / "target";
      // A first store creates the folder and the entry, so each shape starts from a folder that
      // really held a secret.
      ASSERT_TRUE(FileSecretStore(folder).set_secret("entry", "kept"));
      switch (c.shape) {
        case Shape::mode: fs::permissions(folder, static_cast<fs::perms>(c.mode), fs::perm_options::replace); break;
        case Shape::link:
          // Moves the real folder behind the link, so a store that followed it would find a valid
          // entry and succeed.
          fs::rename(folder, target);
          fs::permissions(target, static_cast<fs::perms>(c.mode), fs::perm_options::replace);
          fs::create_directory_symlink(target, folder);
          break;
        case Shape::dangling_link:
          // The target is never created in this case, so a store that created folders through the
          // link would be noticed by the existence check below.
          fs::remove_all(folder);
          fs::create_directory_symlink(target, folder);
          break;
        case Shape::file:
          fs::remove_all(folder);
          std::ofstream(folder) << "kept";
          break;
      }
      // Taken after the shape is in place and before the call, for comparison with the target's
      // bytes afterwards.
      const std::string target_bytes = fs::exists(target) ? testing::folder_bytes(target) : "";

      FileSecretStore store(folder);
      const auto error = call_failure(store, call, "entry");
      if (c.refusal == nullptr) {
        ASSERT_FALSE(error) << error->message;
        // The repair applies to all three calls, reads included.
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(store.get_secret("entry"), Result<std::optional<std::string>>(after_call(call)));
        continue;
      }
      ASSERT_TRUE(error);
      EXPECT_EQ(*error, CoreError::database(fmt::format("credential store: {} {}", folder.string(), c.refusal)));
      // Nothing behind the link was read, written, made or opened up.
      EXPECT_EQ(fs::exists(target), c.shape == Shape::link);
      if (c.shape == Shape::link) {
        EXPECT_EQ(testing::folder_bytes(target), target_bytes);
        // The target was set to 0755. A store that tightened permissions through the link would
        // have left 0700.
        EXPECT_EQ(mode_of(target), c.mode);
      }
    }
  }
}

TEST(FileSecretStore, RefusesAFolderOfAnotherUser) {
  testing::TempDir dir;
  const fs::path folder = dir / "secrets";
  ASSERT_TRUE(FileSecretStore(folder).set_secret("entry", "kept"));
  // A group of -1 leaves the group unchanged. Giving a folder to another user normally needs root,
  // so an ordinary run skips the rest.
  if (::chown(folder.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give a folder away without privileges";
  }
  FileSecretStore store(folder);
  for (const Call call : kCalls) {
    SCOPED_TRACE(call_name(call));
    EXPECT_EQ(call_failure(store, call, "entry"),
              CoreError::database(fmt::format("credential store: {} belongs to another user", folder.string())));
  }
  EXPECT_EQ(mode_of(folder), 0700u);
  // The entry's file is unchanged, so neither the set nor the delete took effect before the
  // refusal.
  EXPECT_EQ(testing::folder_bytes(folder), "kept");
}

TEST(FileSecretStore, LongNamesGetShortFilesOfTheirOwn) {
  // Swaps the last two-byte letter for another one, so the name has the same length and differs
  // only at its very end. The readable part of the file name cannot tell the two apart; the rest
  // of it must.
  const std::string arabic_other = kArabicTerminal.substr(0, kArabicTerminal.size() - 2) + "\u062a";
  // The limit is 255 bytes after escaping. 252 letters and ":" give 252 + 3 = 255 and fit; 253
  // letters give 256 and are shortened. A shortened name begins with at most 128 bytes and never
  // cuts an escape in two: for the dots, 42 escapes of three bytes make 126, and a 43rd would end
  // at 129.
  const struct {
    std::string name;
    std::string readable_start;  // what a person listing the folder sees first
    bool hashed;
  } cases[] = {
      {kArabicTerminal, "payment-terminal_3a_d8_a8_d8_a8", true},
      {arabic_other, "payment-terminal_3a_d8_a8_d8_a8", true},
      {std::string(255, 'a'), std::string(255, 'a'), false},
      {std::string(256, 'a'), std::string(128, 'a'), true},
      {std::string(252, 'b') + ":", std::string(252, 'b') + "_3a", false},
      {std::string(253, 'b') + ":", std::string(128, 'b'), true},
      {std::string(4096, 'c'), std::string(128, 'c'), true},
      {std::string(4095, '.') + "x", repeated("_2e", 42), true},
  };
  testing::TempDir dir;
  const fs::path folder = dir / "secrets";
  FileSecretStore store(folder);
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const std::string value = fmt::format("value {}", i);
    ASSERT_TRUE(store.set_secret(c.name, value));
    std::vector<std::string> added;
    std::ranges::set_difference(files_in(folder), seen, std::back_inserter(added));
    // If the name shared a file with an earlier case, no file would be added and the test would
    // stop here.
    ASSERT_EQ(added.size(), 1u);
    seen = files_in(folder);
    const std::string& file = added.front();
    // 255 bytes is the usual limit for one file name on Linux file systems.
    EXPECT_LE(file.size(), 255u) << file;
    EXPECT_TRUE(file.starts_with(c.readable_start)) << file;
    // An unshortened file name is exactly the expected text, while a shortened one has more after
    // it.
    EXPECT_EQ(file.size() == c.readable_start.size(), !c.hashed) << file;
  }
  // Reads back only after all the writes, so an entry overwritten by a later case would show.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    EXPECT_EQ(store.get_secret(cases[i].name), Result<std::optional<std::string>>(fmt::format("value {}", i)));
  }
  for (const auto& c : cases) ASSERT_TRUE(store.delete_secret(c.name));
  EXPECT_EQ(files_in(folder), std::vector<std::string>{});
}

TEST(FileSecretStore, ReadsFilesOfShortNamesAsEarlierStoresWroteThem) {
  // Letters, digits and "-" stay, and any other byte becomes "_" and two lower-case hex digits:
  // ":" is _3a, and "é" is two bytes, _c3_a9. "_" itself becomes _5f, which keeps a literal "_3a"
  // in a name apart from an escaped ":". The 85 slashes give exactly 255 bytes, the longest name
  // that is not shortened.
  const struct {
    std::string name;
    std::string file;
  } cases[] = {
      {"payment-terminal:Front desk", "payment-terminal_3aFront_20desk"},
      {"https://erp.example.com:8000/", "https_3a_2f_2ferp_2eexample_2ecom_3a8000_2f"},
      {"restaurant.pin_typing_key", "restaurant_2epin_5ftyping_5fkey"},
      {"Caf\u00e9", "Caf_c3_a9"},
      {std::string(85, '/'), repeated("_2f", 85)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir dir;
    const fs::path folder = dir / "secrets";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    // Writes the file without the store: for short names the content is the bare value, with
    // nothing around it.
    std::ofstream(folder / c.file) << "stored earlier";
    FileSecretStore store(folder);
    EXPECT_EQ(store.get_secret(c.name), Result<std::optional<std::string>>("stored earlier"));
    ASSERT_TRUE(store.set_secret(c.name, "stored now"));
    // The new value must go into the existing file. A second file would leave the old secret on
    // disk.
    EXPECT_EQ(files_in(folder), std::vector<std::string>{c.file});
    EXPECT_EQ(testing::folder_bytes(folder), "stored now");
  }
}

TEST(FileSecretStore, NeverTakesALongNamesFileForAnothers) {
  testing::TempDir dir;
  const fs::path folder = dir / "secrets";
  const std::string other = kArabicTerminal + "\u062a";
  FileSecretStore store(folder);
  ASSERT_TRUE(store.set_secret(kArabicTerminal, "mine"));
  const auto mine = files_in(folder);
  ASSERT_TRUE(store.set_secret(other, "theirs"));
  std::vector<std::string> theirs;
  std::ranges::set_difference(files_in(folder), mine, std::back_inserter(theirs));
  // Checked before front() is used below, which would be undefined on an empty list.
  ASSERT_EQ(theirs.size(), 1u);
  // As if the two names' hashes met: the other name's file holds this entry.
  fs::copy_file(folder / mine.front(), folder / theirs.front(), fs::copy_options::overwrite_existing);

  // The store can notice the mix-up only because a long name's file also tells which entry it
  // belongs to; the file name alone would look right.
  const CoreError refused =
      CoreError::database(fmt::format("credential store: {} holds another entry", (folder / theirs.front()).string()));
  for (const Call call : kCalls) {
    SCOPED_TRACE(call_name(call));
    // Set and delete must refuse as well, since either would destroy a value stored under a
    // different name.
    EXPECT_EQ(call_failure(store, call, other), refused);
  }
  EXPECT_EQ(store.get_secret(kArabicTerminal), Result<std::optional<std::string>>("mine"));
  EXPECT_EQ(files_in(folder).size(), 2u);
}

TEST(FileSecretStore, RemovesOnlyItsOwnLeftoverPartialFiles) {
  enum class Kind { file, folder, link };
  // Two name patterns are cleared: ".secret-partial-" with exactly 16 lower-case hex digits, and
  // ".partial-" with exactly six letters or digits. The near misses have 15 or 17 digits, upper
  // case, a dash, five letters or no leading dot. Folders and links stay even when their names
  // match.
  const struct {
    std::string name;
    Kind kind;
    bool removed;
  } planted[] = {
      {".secret-partial-0123456789abcdef", Kind::file, true},
      {".partial-Ab3xYz", Kind::file, true},  // as earlier builds named them
      {".secret-partial-0123456789abcde", Kind::file, false},
      {".secret-partial-0123456789abcdef0", Kind::file, false},
      {".secret-partial-0123456789ABCDEF", Kind::file, false},
      {".partial-Ab3xY-", Kind::file, false},
      {".partial-notes", Kind::file, false},
      {"secret-partial-0123456789abcdef", Kind::file, false},
      {"notes.txt", Kind::file, false},
      {".secret-partial-fedcba9876543210", Kind::folder, false},
      {".secret-partial-aaaaaaaaaaaaaaaa", Kind::link, false},
  };
  for (const Call call : kCalls) {
    SCOPED_TRACE(call_name(call));
    testing::TempDir dir;
    const fs::path folder = dir / "secrets";
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    std::ofstream(outside / "file") << "outside";
    FileSecretStore store(folder);
    // Creates the folder to plant files in. The same store object is used again below, so clearing
    // must happen on later calls too, not just on the first.
    ASSERT_TRUE(store.set_secret("entry", "kept"));
    for (const auto& p : planted) {
      switch (p.kind) {
        case Kind::file: std::ofstream(folder / p.name) << "leftover"; break;
        case Kind::folder: fs::create_directory(folder / p.name); break;
        case Kind::link: fs::create_symlink(outside, folder / p.name); break;
      }
    }
    ASSERT_FALSE(call_failure(store, call, "entry"));
    for (const auto& p : planted) {
      // symlink_status looks at the link itself, while exists() on the path would ask about its
      // target.
      EXPECT_EQ(fs::exists(fs::symlink_status(folder / p.name)), !p.removed) << p.name;
    }
    EXPECT_EQ(testing::folder_bytes(outside), "outside");
    EXPECT_EQ(store.get_secret("entry"), Result<std::optional<std::string>>(after_call(call)));
  }
}

// No stored entry's file starts with a dot, so in a folder used only by the store the hidden files
// are partial ones.
std::vector<std::string> hidden_files(const fs::path& folder) {
  std::vector<std::string> names = files_in(folder);
  std::erase_if(names, [](const std::string& name) { return !name.starts_with('.'); });
  return names;
}

// Forks a child that writes `value` under `name` over and over, and SIGKILLs
// it after `delay`. False when the child died some other way.
bool kill_writer(const fs::path& folder, const std::string& name, const std::string& value,
                 std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child never returns into the test: it loops until it is killed or leaves through _exit,
    // which skips destructors, so it cannot remove the parent's temporary folder.
    FileSecretStore store(folder);
    for (;;) {
      if (!store.set_secret(name, value)) ::_exit(1);
    }
  }
  if (child < 0) return false;
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  // Waiting reaps the child, so no writer is still running when the caller looks at the folder.
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child whose write failed exits with 1 and was not killed by a signal, so the round reports
  // false instead of passing unnoticed.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(FileSecretStore, AWriteKilledHalfWayLeavesNoCopyBehind) {
  // The delays differ from run to run; the trace shows the seed when an expectation fails.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(300, 8000);
  testing::TempDir dir;
  const fs::path folder = dir / "secrets";
  // An entry that no round touches, to show that clearing partial files leaves the other entries
  // alone.
  ASSERT_TRUE(FileSecretStore(folder).set_secret("neighbour", "unrelated"));
  std::map<std::string, std::vector<std::string>> marks;  // what starts each secret written under a name
  int caught = 0;                                         // kills that left a partial file behind
  // A kill may land between two writes and leave nothing, so many rounds are allowed. Nine catches
  // give each of the three calls three turns.
  for (int round = 0; round < 300 && caught < 9; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // Alternates between a name that fits a file name and one that has to be shortened, as their
    // files are named and filled differently.
    const std::string name = round % 2 == 0 ? "payment-terminal:Front" : kArabicTerminal;
    // Big enough that writing it takes a while; marked at the start, so a
    // torn copy still shows.
    const std::string mark = fmt::format("secret of round {}|", round);
    const std::string secret = mark + std::string(256 * 1024, 's');
    marks[name].push_back(mark);
    ASSERT_TRUE(kill_writer(folder, name, secret, std::chrono::microseconds(delay_us(random))));
    // This kill left no partial file, so there is nothing to clear and the round does not count.
    if (hidden_files(folder).empty()) continue;

    FileSecretStore store(folder);
    // Goes through get, set and delete in turn, so each of them has to clear the leftovers by
    // itself.
    const Call next = kCalls[caught++ % std::size(kCalls)];
    SCOPED_TRACE(call_name(next));
    if (next == Call::get) {
      const auto read = store.get_secret(name);
      ASSERT_TRUE(read) << read.error().message;
      if (*read) {
        // The read may return this round's secret whole, since the child could finish some writes
        // before the kill, or an older value. This round's mark with anything but the full secret
        // would be a torn copy.
        EXPECT_TRUE(**read == secret || (*read)->find(mark) == std::string::npos);
      }
    } else {
      ASSERT_FALSE(call_failure(store, next, name));
      const std::string bytes = testing::folder_bytes(folder);
      // Set has replaced the entry and delete has removed it, so no secret written under this name
      // may remain in any file. The other name's marks are not checked, because its entry may
      // rightly still hold one.
      for (const std::string& earlier : marks[name]) EXPECT_EQ(bytes.find(earlier), std::string::npos) << earlier;
    }
    EXPECT_EQ(hidden_files(folder), std::vector<std::string>{});
    EXPECT_EQ(store.get_secret("neighbour"), Result<std::optional<std::string>>("unrelated"));
  }
  // At least three catches are needed for each call to have had a turn; with fewer, the test would
  // have proved too little.
  EXPECT_GE(caught, static_cast<int>(std::size(kCalls)));
}

}  // namespace
}  // namespace pos
