#include "pos-core/src/db/wal_batching.hpp"

#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

#include <sqlite3.h>

namespace pos {

namespace {

constexpr int kWalHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
// The most SQLite's own layer writes in one call (it cuts a longer write
// short): gathered frames go out before they would pass it.
constexpr std::size_t kMaxGathered = 0x1ffff;

// An open WAL: the file of SQLite's own layer sits in the same allocation,
// after this.
struct WalFile {
  sqlite3_file base;  // first, as SQLite sees it
  sqlite3_file* real;
  // Bytes written and not yet passed on, from `offset` on.
  std::vector<unsigned char> gathered;
  sqlite3_int64 offset;
  // What the last gathered write was: the next one is then that frame's page.
  bool after_frame_header;
  bool after_commit_header;
};
static_assert(std::is_standard_layout_v<WalFile>);

constexpr int round_up(int bytes) { return (bytes + 7) & ~7; }

sqlite3_vfs* lower(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

WalFile& wal(sqlite3_file* file) { return *reinterpret_cast<WalFile*>(file); }

const sqlite3_io_methods& real_methods(const WalFile& file) { return *file.real->pMethods; }

int pass_on(WalFile& file) {
  file.after_frame_header = false;
  file.after_commit_header = false;
  if (file.gathered.empty()) return SQLITE_OK;
  const int rc =
      real_methods(file).xWrite(file.real, file.gathered.data(), static_cast<int>(file.gathered.size()), file.offset);
  file.gathered.clear();
  return rc;
}

sqlite3_int64 gathered_end(const WalFile& file) {
  return file.offset + static_cast<sqlite3_int64>(file.gathered.size());
}

// Bytes 4 to 7 of a frame header hold the database's size after the commit
// on a commit frame, and 0 on every other frame.
bool commits(const void* header) {
  const auto* bytes = static_cast<const unsigned char*>(header);
  return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

// Only SQLite's own sequence is gathered: the WAL header at the start, then
// each frame's header followed by its page, each running on from the last.
// Anything else is written as it comes, after what was gathered.
int wal_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 at) {
  WalFile& self = wal(file);
  const bool runs_on = self.gathered.empty() || at == gathered_end(self);
  const bool page = self.after_frame_header && runs_on;
  const bool commit_page = page && self.after_commit_header;
  const bool frame_header = amount == kFrameHeaderBytes && runs_on && !self.after_frame_header;
  const bool wal_header = amount == kWalHeaderBytes && at == 0;
  if (!(page || frame_header || wal_header) ||
      (!self.gathered.empty() && (!runs_on || self.gathered.size() + amount > kMaxGathered))) {
    if (const int rc = pass_on(self); rc != SQLITE_OK) return rc;
    if (!(page || frame_header || wal_header)) return real_methods(self).xWrite(self.real, data, amount, at);
  }
  try {
    if (self.gathered.empty()) self.offset = at;
    const auto* bytes = static_cast<const unsigned char*>(data);
    self.gathered.insert(self.gathered.end(), bytes, bytes + amount);
  } catch (const std::bad_alloc&) {
    if (const int rc = pass_on(self); rc != SQLITE_OK) return rc;
    return real_methods(self).xWrite(self.real, data, amount, at);
  }
  self.after_frame_header = frame_header;
  self.after_commit_header = frame_header && commits(data);
  return commit_page ? pass_on(self) : SQLITE_OK;
}

int wal_close(sqlite3_file* file) {
  WalFile& self = wal(file);
  const int written = pass_on(self);
  const int closed = real_methods(self).xClose(self.real);
  self.~WalFile();
  return written != SQLITE_OK ? written : closed;
}

int wal_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 at) {
  WalFile& self = wal(file);
  if (const int rc = pass_on(self); rc != SQLITE_OK) return rc;
  return real_methods(self).xRead(self.real, data, amount, at);
}

int wal_truncate(sqlite3_file* file, sqlite3_int64 size) {
  WalFile& self = wal(file);
  if (const int rc = pass_on(self); rc != SQLITE_OK) return rc;
  return real_methods(self).xTruncate(self.real, size);
}

int wal_sync(sqlite3_file* file, int flags) {
  WalFile& self = wal(file);
  if (const int rc = pass_on(self); rc != SQLITE_OK) return rc;
  return real_methods(self).xSync(self.real, flags);
}

int wal_file_size(sqlite3_file* file, sqlite3_int64* size) {
  WalFile& self = wal(file);
  if (const int rc = pass_on(self); rc != SQLITE_OK) return rc;
  return real_methods(self).xFileSize(self.real, size);
}

int wal_lock(sqlite3_file* file, int level) { return real_methods(wal(file)).xLock(wal(file).real, level); }

int wal_unlock(sqlite3_file* file, int level) { return real_methods(wal(file)).xUnlock(wal(file).real, level); }

int wal_check_reserved_lock(sqlite3_file* file, int* out) {
  return real_methods(wal(file)).xCheckReservedLock(wal(file).real, out);
}

int wal_file_control(sqlite3_file* file, int op, void* arg) {
  return real_methods(wal(file)).xFileControl(wal(file).real, op, arg);
}

int wal_sector_size(sqlite3_file* file) { return real_methods(wal(file)).xSectorSize(wal(file).real); }

int wal_device_characteristics(sqlite3_file* file) {
  return real_methods(wal(file)).xDeviceCharacteristics(wal(file).real);
}

int wal_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  const WalFile& self = wal(file);
  if (real_methods(self).iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return real_methods(self).xShmMap(self.real, region, size, extend, out);
}

int wal_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  const WalFile& self = wal(file);
  if (real_methods(self).iVersion < 2) return SQLITE_IOERR_SHMLOCK;
  return real_methods(self).xShmLock(self.real, offset, count, flags);
}

void wal_shm_barrier(sqlite3_file* file) {
  const WalFile& self = wal(file);
  if (real_methods(self).iVersion >= 2) real_methods(self).xShmBarrier(self.real);
}

int wal_shm_unmap(sqlite3_file* file, int delete_flag) {
  const WalFile& self = wal(file);
  if (real_methods(self).iVersion < 2) return SQLITE_OK;
  return real_methods(self).xShmUnmap(self.real, delete_flag);
}

// A WAL is read with xRead alone; a mapping is declined, which SQLite takes
// as a request to read instead.
int wal_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}

int wal_unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

constexpr sqlite3_io_methods kWalMethods = {
    3,
    wal_close,
    wal_read,
    wal_write,
    wal_truncate,
    wal_sync,
    wal_file_size,
    wal_lock,
    wal_unlock,
    wal_check_reserved_lock,
    wal_file_control,
    wal_sector_size,
    wal_device_characteristics,
    wal_shm_map,
    wal_shm_lock,
    wal_shm_barrier,
    wal_shm_unmap,
    wal_fetch,
    wal_unfetch,
};

// Every file but a WAL is SQLite's own, opened in the space SQLite gave us;
// a WAL is SQLite's own file wrapped.
int open_file(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* below = lower(vfs);
  if ((flags & SQLITE_OPEN_WAL) == 0) return below->xOpen(below, name, file, flags, out_flags);
  auto* self = new (file) WalFile{};
  self->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + round_up(sizeof(WalFile)));
  const int rc = below->xOpen(below, name, self->real, flags, out_flags);
  if (rc != SQLITE_OK || self->real->pMethods == nullptr) {
    if (self->real->pMethods != nullptr) self->real->pMethods->xClose(self->real);
    self->~WalFile();
    file->pMethods = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  self->base.pMethods = &kWalMethods;
  return SQLITE_OK;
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

int last_error(sqlite3_vfs* vfs, int size, char* out) {
  return lower(vfs)->xGetLastError != nullptr ? lower(vfs)->xGetLastError(lower(vfs), size, out) : 0;
}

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

sqlite3_vfs* make_vfs() {
  sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
  // Leaked on purpose: SQLite holds the layer for the rest of the process.
  auto* vfs = new sqlite3_vfs{};
  vfs->iVersion = below->iVersion < 3 ? below->iVersion : 3;
  vfs->szOsFile = round_up(sizeof(WalFile)) + below->szOsFile;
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
  if (vfs->iVersion >= 2) vfs->xCurrentTimeInt64 = current_time_int64;
  if (vfs->iVersion >= 3) {
    vfs->xSetSystemCall = set_system_call;
    vfs->xGetSystemCall = get_system_call;
    vfs->xNextSystemCall = next_system_call;
  }
  sqlite3_vfs_register(vfs, 0);
  return vfs;
}

}  // namespace

const char* wal_batching_vfs() {
  static const sqlite3_vfs* const registered = make_vfs();
  return registered->zName;
}

}  // namespace pos
