#include "pos-core/src/db/wal_batching.hpp"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace pos {

namespace {

constexpr int kWalHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
// SQLite's own layer keeps only the low 17 bits of a write's length (and
// then reports the disk full): gathered bytes go out before they pass it.
constexpr std::size_t kMaxGathered = 0x1ffff;

struct WalFile;

// A database file: SQLite's own, wrapped so that its WAL's gathered bytes are
// written before the connection publishes a commit or gives up a lock. SQLite's
// own file sits in the same allocation, after this.
struct DbFile {
  sqlite3_file base;  // first, as SQLite sees it
  sqlite3_file* below;
  const char* name;  // what its WAL finds it by
  WalFile* wal;
};

// An open WAL, SQLite's own file wrapped likewise.
struct WalFile {
  sqlite3_file base;
  sqlite3_file* below;
  // Without its database file nothing is gathered.
  DbFile* db;
  // Bytes written and not yet passed on, from `offset` on.
  std::vector<unsigned char> gathered;
  sqlite3_int64 offset;
  // Where the last write that went to the file ended; -1 when not known.
  sqlite3_int64 written_end;
  // The last gathered write was a frame's header: the next is its page.
  bool after_frame_header;
  // That header was a commit frame's.
  bool after_commit_header;
};
static_assert(std::is_standard_layout_v<DbFile> && std::is_standard_layout_v<WalFile>);

constexpr int aligned(std::size_t bytes) { return static_cast<int>((bytes + 7) & ~std::size_t{7}); }

template <class File>
File& as(sqlite3_file* file) {
  return *reinterpret_cast<File*>(file);
}

template <class File>
sqlite3_file* below_of(sqlite3_file* file) {
  return as<File>(file).below;
}

template <class File>
const sqlite3_io_methods& methods_below(sqlite3_file* file) {
  return *below_of<File>(file)->pMethods;
}

// Database files by the name their WAL is opened under.
struct Links {
  std::mutex mutex;
  std::unordered_map<const char*, DbFile*> by_name;
};

Links& links() {
  static Links* const links = new Links();  // outlives every connection
  return *links;
}

// ---- The WAL ----

sqlite3_int64 gathered_end(const WalFile& self) {
  return self.offset + static_cast<sqlite3_int64>(self.gathered.size());
}

int pass_on(WalFile& self) {
  self.after_frame_header = false;
  self.after_commit_header = false;
  if (self.gathered.empty()) return SQLITE_OK;
  const int rc = self.below->pMethods->xWrite(self.below, self.gathered.data(), static_cast<int>(self.gathered.size()),
                                              self.offset);
  self.written_end = rc == SQLITE_OK ? gathered_end(self) : -1;
  self.gathered.clear();
  return rc;
}

int write_through(WalFile& self, const void* data, int amount, sqlite3_int64 at) {
  if (const int rc = pass_on(self); rc != SQLITE_OK) return rc;
  const int rc = self.below->pMethods->xWrite(self.below, data, amount, at);
  self.written_end = rc == SQLITE_OK ? at + amount : -1;
  return rc;
}

// Bytes 4 to 7 of a frame header hold the database's size after the commit
// on a commit frame, and 0 on every other frame.
bool is_commit_header(const void* header) {
  const auto* bytes = static_cast<const unsigned char*>(header);
  return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

// Writes are told apart by their length and place alone: the WAL header at
// the start, and a frame's header and then its page, each running on from the
// last write, are gathered; anything else (a header or page rewritten in
// place, most often a write after another connection's frames) goes to the
// file as it comes, after what was gathered. A write taken for what it is not
// costs nothing but a call: what keeps the file right is when gathered bytes
// go out, here and below.
int wal_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 at) {
  WalFile& self = as<WalFile>(file);
  const sqlite3_int64 end = self.gathered.empty() ? self.written_end : gathered_end(self);
  const bool page = self.after_frame_header && at == end;
  const bool frame_header = !self.after_frame_header && amount == kFrameHeaderBytes && at == end;
  const bool wal_header = amount == kWalHeaderBytes && at == 0;
  if (self.db == nullptr || !(page || frame_header || wal_header)) return write_through(self, data, amount, at);

  const bool ends_commit = page && self.after_commit_header;
  // A new run, or one that would pass what a single write may hold.
  if (!self.gathered.empty() && (at != end || self.gathered.size() + amount > kMaxGathered)) {
    if (const int rc = pass_on(self); rc != SQLITE_OK) return rc;
  }
  try {
    if (self.gathered.empty()) self.offset = at;
    const auto* bytes = static_cast<const unsigned char*>(data);
    self.gathered.insert(self.gathered.end(), bytes, bytes + amount);
  } catch (const std::bad_alloc&) {
    return write_through(self, data, amount, at);
  }
  self.after_frame_header = frame_header;
  self.after_commit_header = frame_header && is_commit_header(data);
  // The commit reaches the file, or fails, before SQLite publishes it.
  return ends_commit ? pass_on(self) : SQLITE_OK;
}

// Reads, syncs, sizes and truncations see the file as written: the gathered
// bytes go out first. A failure puts SQLite's pager in its error state, so
// the transaction is rolled back and never commits without them.
int wal_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 at) {
  if (const int rc = pass_on(as<WalFile>(file)); rc != SQLITE_OK) return rc;
  return methods_below<WalFile>(file).xRead(below_of<WalFile>(file), data, amount, at);
}

int wal_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int rc = pass_on(as<WalFile>(file)); rc != SQLITE_OK) return rc;
  return methods_below<WalFile>(file).xTruncate(below_of<WalFile>(file), size);
}

int wal_sync(sqlite3_file* file, int flags) {
  if (const int rc = pass_on(as<WalFile>(file)); rc != SQLITE_OK) return rc;
  return methods_below<WalFile>(file).xSync(below_of<WalFile>(file), flags);
}

int wal_file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (const int rc = pass_on(as<WalFile>(file)); rc != SQLITE_OK) return rc;
  return methods_below<WalFile>(file).xFileSize(below_of<WalFile>(file), size);
}

// Nothing committed is still gathered at a close, and whatever else is, is
// left unwritten: the write lock it was gathered under may be gone.
int wal_close(sqlite3_file* file) {
  WalFile& self = as<WalFile>(file);
  if (self.db != nullptr) {
    const std::lock_guard lock(links().mutex);
    self.db->wal = nullptr;
  }
  const int closed = self.below->pMethods->xClose(self.below);
  self.~WalFile();
  return closed;
}

template <class File>
int forward_lock(sqlite3_file* file, int level) {
  return methods_below<File>(file).xLock(below_of<File>(file), level);
}

template <class File>
int forward_unlock(sqlite3_file* file, int level) {
  return methods_below<File>(file).xUnlock(below_of<File>(file), level);
}

template <class File>
int forward_check_reserved_lock(sqlite3_file* file, int* out) {
  return methods_below<File>(file).xCheckReservedLock(below_of<File>(file), out);
}

template <class File>
int forward_file_control(sqlite3_file* file, int op, void* arg) {
  return methods_below<File>(file).xFileControl(below_of<File>(file), op, arg);
}

template <class File>
int forward_sector_size(sqlite3_file* file) {
  return methods_below<File>(file).xSectorSize(below_of<File>(file));
}

template <class File>
int forward_device_characteristics(sqlite3_file* file) {
  return methods_below<File>(file).xDeviceCharacteristics(below_of<File>(file));
}

// SQLite uses neither shared memory nor mappings on a WAL.
constexpr sqlite3_io_methods kWalMethods = {
    1,
    wal_close,
    wal_read,
    wal_write,
    wal_truncate,
    wal_sync,
    wal_file_size,
    forward_lock<WalFile>,
    forward_unlock<WalFile>,
    forward_check_reserved_lock<WalFile>,
    forward_file_control<WalFile>,
    forward_sector_size<WalFile>,
    forward_device_characteristics<WalFile>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- The database file ----

int db_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 at) {
  return methods_below<DbFile>(file).xRead(below_of<DbFile>(file), data, amount, at);
}

int db_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 at) {
  return methods_below<DbFile>(file).xWrite(below_of<DbFile>(file), data, amount, at);
}

int db_truncate(sqlite3_file* file, sqlite3_int64 size) {
  return methods_below<DbFile>(file).xTruncate(below_of<DbFile>(file), size);
}

int db_sync(sqlite3_file* file, int flags) { return methods_below<DbFile>(file).xSync(below_of<DbFile>(file), flags); }

int db_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return methods_below<DbFile>(file).xFileSize(below_of<DbFile>(file), size);
}

int db_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return methods_below<DbFile>(file).xShmMap(below_of<DbFile>(file), region, size, extend, out);
}

// Gathered bytes never outlive the locks they were written under: before any
// lock of the shared-memory index or of the database file (which stands in
// for them in exclusive locking mode) is given up, they go to the file. They
// are then frames of a transaction SQLite has not published (a commit's went
// out with its last page), written while its write lock is still held, so a
// failure, which nothing here can report, loses nothing committed.
int db_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  DbFile& self = as<DbFile>(file);
  if ((flags & SQLITE_SHM_UNLOCK) != 0 && self.wal != nullptr) pass_on(*self.wal);
  return self.below->pMethods->xShmLock(self.below, offset, count, flags);
}

// SQLite calls this as it publishes a commit to other connections. Nothing is
// gathered then, a commit's bytes having gone out with its last page; should
// a write have been taken for what it is not, its bytes go out here, before
// readers can see the commit.
void db_shm_barrier(sqlite3_file* file) {
  DbFile& self = as<DbFile>(file);
  if (self.wal != nullptr) pass_on(*self.wal);
  self.below->pMethods->xShmBarrier(self.below);
}

int db_shm_unmap(sqlite3_file* file, int delete_flag) {
  return methods_below<DbFile>(file).xShmUnmap(below_of<DbFile>(file), delete_flag);
}

int db_fetch(sqlite3_file* file, sqlite3_int64 at, int amount, void** out) {
  return methods_below<DbFile>(file).xFetch(below_of<DbFile>(file), at, amount, out);
}

int db_unfetch(sqlite3_file* file, sqlite3_int64 at, void* mapped) {
  return methods_below<DbFile>(file).xUnfetch(below_of<DbFile>(file), at, mapped);
}

int db_unlock(sqlite3_file* file, int level) {
  DbFile& self = as<DbFile>(file);
  if (self.wal != nullptr) pass_on(*self.wal);
  return self.below->pMethods->xUnlock(self.below, level);
}

int db_close(sqlite3_file* file) {
  DbFile& self = as<DbFile>(file);
  {
    const std::lock_guard lock(links().mutex);
    if (self.name != nullptr) links().by_name.erase(self.name);
    if (self.wal != nullptr) self.wal->db = nullptr;
  }
  const int closed = self.below->pMethods->xClose(self.below);
  self.~DbFile();
  return closed;
}

constexpr sqlite3_io_methods kDbMethods = {
    3,
    db_close,
    db_read,
    db_write,
    db_truncate,
    db_sync,
    db_file_size,
    forward_lock<DbFile>,
    db_unlock,
    forward_check_reserved_lock<DbFile>,
    forward_file_control<DbFile>,
    forward_sector_size<DbFile>,
    forward_device_characteristics<DbFile>,
    db_shm_map,
    db_shm_lock,
    db_shm_barrier,
    db_shm_unmap,
    db_fetch,
    db_unfetch,
};

// ---- Opening ----

sqlite3_vfs* lower(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Opens SQLite's own file in the space after a wrapper of `header` bytes.
int open_below(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int header, int flags, int* out_flags,
               sqlite3_file** below) {
  *below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + header);
  const int rc = lower(vfs)->xOpen(lower(vfs), name, *below, flags, out_flags);
  if (rc != SQLITE_OK && (*below)->pMethods != nullptr) (*below)->pMethods->xClose(*below);
  return rc;
}

int open_database_file(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* self = new (file) DbFile{};
  const int rc = open_below(vfs, name, file, aligned(sizeof(DbFile)), flags, out_flags, &self->below);
  if (rc != SQLITE_OK || self->below->pMethods->iVersion < 3 || self->below->pMethods->xShmMap == nullptr) {
    const bool opened = rc == SQLITE_OK;
    sqlite3_file* below = self->below;
    self->~DbFile();
    file->pMethods = nullptr;
    if (!opened) return rc;
    // A file without shared memory (never so on this platform) is opened
    // again as it is, unwrapped: SQLite then keeps no WAL beside it.
    below->pMethods->xClose(below);
    return lower(vfs)->xOpen(lower(vfs), name, file, flags, out_flags);
  }
  self->name = name;
  if (name != nullptr) {
    const std::lock_guard lock(links().mutex);
    links().by_name[name] = self;
  }
  self->base.pMethods = &kDbMethods;
  return SQLITE_OK;
}

int open_wal(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* self = new (file) WalFile{};
  self->written_end = -1;
  const int rc = open_below(vfs, name, file, aligned(sizeof(WalFile)), flags, out_flags, &self->below);
  if (rc != SQLITE_OK) {
    self->~WalFile();
    file->pMethods = nullptr;
    return rc;
  }
  if (name != nullptr) {
    const std::lock_guard lock(links().mutex);
    const auto found = links().by_name.find(sqlite3_filename_database(name));
    if (found != links().by_name.end()) {
      self->db = found->second;
      found->second->wal = self;
    }
  }
  self->base.pMethods = &kWalMethods;
  return SQLITE_OK;
}

int open_file(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0) return open_database_file(vfs, name, file, flags, out_flags);
  if ((flags & SQLITE_OPEN_WAL) != 0) return open_wal(vfs, name, file, flags, out_flags);
  // Journals and temporary files are SQLite's own, in the space SQLite gave.
  return lower(vfs)->xOpen(lower(vfs), name, file, flags, out_flags);
}

int delete_file(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  return lower(vfs)->xDelete(lower(vfs), name, sync_dir);
}

int check_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return lower(vfs)->xAccess(lower(vfs), name, flags, out);
}

int full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return lower(vfs)->xFullPathname(lower(vfs), name, size, out);
}

void* dl_open(sqlite3_vfs* vfs, const char* name) { return lower(vfs)->xDlOpen(lower(vfs), name); }

void dl_error(sqlite3_vfs* vfs, int size, char* out) { lower(vfs)->xDlError(lower(vfs), size, out); }

void (*dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))() {
  return lower(vfs)->xDlSym(lower(vfs), handle, symbol);
}

void dl_close(sqlite3_vfs* vfs, void* handle) { lower(vfs)->xDlClose(lower(vfs), handle); }

int randomness(sqlite3_vfs* vfs, int size, char* out) { return lower(vfs)->xRandomness(lower(vfs), size, out); }

int sleep_for(sqlite3_vfs* vfs, int microseconds) { return lower(vfs)->xSleep(lower(vfs), microseconds); }

int current_time(sqlite3_vfs* vfs, double* out) { return lower(vfs)->xCurrentTime(lower(vfs), out); }

int last_error(sqlite3_vfs* vfs, int size, char* out) { return lower(vfs)->xGetLastError(lower(vfs), size, out); }

int current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) { return lower(vfs)->xCurrentTimeInt64(lower(vfs), out); }

int set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return lower(vfs)->xSetSystemCall(lower(vfs), name, call);
}

sqlite3_syscall_ptr get_system_call(sqlite3_vfs* vfs, const char* name) {
  return lower(vfs)->xGetSystemCall(lower(vfs), name);
}

const char* next_system_call(sqlite3_vfs* vfs, const char* name) {
  return lower(vfs)->xNextSystemCall(lower(vfs), name);
}

constexpr const char* kName = "pos-wal-batching";

// Over SQLite's own layer for this platform; none when it is missing or too
// old to forward to.
const char* register_layer() {
  sqlite3_vfs* below = sqlite3_vfs_find("unix");
  if (below == nullptr || below->iVersion < 3) return nullptr;
  // Leaked on purpose: SQLite holds the layer for the rest of the process.
  auto* vfs = new sqlite3_vfs{};
  vfs->iVersion = 3;
  vfs->szOsFile = std::max(aligned(sizeof(DbFile)), aligned(sizeof(WalFile))) + below->szOsFile;
  vfs->mxPathname = below->mxPathname;
  vfs->zName = kName;
  vfs->pAppData = below;
  vfs->xOpen = open_file;
  vfs->xDelete = delete_file;
  vfs->xAccess = check_access;
  vfs->xFullPathname = full_pathname;
  vfs->xDlOpen = dl_open;
  vfs->xDlError = dl_error;
  vfs->xDlSym = dl_sym;
  vfs->xDlClose = dl_close;
  vfs->xRandomness = randomness;
  vfs->xSleep = sleep_for;
  vfs->xCurrentTime = current_time;
  vfs->xGetLastError = last_error;
  vfs->xCurrentTimeInt64 = current_time_int64;
  vfs->xSetSystemCall = set_system_call;
  vfs->xGetSystemCall = get_system_call;
  vfs->xNextSystemCall = next_system_call;
  if (sqlite3_vfs_register(vfs, 0) != SQLITE_OK) {
    delete vfs;
    return nullptr;
  }
  return kName;
}

}  // namespace

const char* wal_batching_vfs() {
  static const char* const registered = register_layer();
  return registered;
}

}  // namespace pos
