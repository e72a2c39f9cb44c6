#include "pos-core/src/db/sqlite.hpp"

#include <atomic>

#include <fmt/core.h>
#include <sqlite3.h>

#include "pos-core/src/db/connection_memo.hpp"

namespace pos {

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

[[noreturn]] void throw_column_type(sqlite3_stmt* statement, int index) {
  const char* name = sqlite3_column_name(statement, index);
  throw SqliteError(SQLITE_MISMATCH,
                    fmt::format("invalid column type {} at index {}, name {}",
                                storage_class_name(sqlite3_column_type(statement, index)), index, name ? name : ""));
}

std::int64_t read_integer(sqlite3_stmt* statement, int index) {
  if (sqlite3_column_type(statement, index) != SQLITE_INTEGER) throw_column_type(statement, index);
  return sqlite3_column_int64(statement, index);
}

std::string_view text_in_place(sqlite3_stmt* statement, int index) {
  if (sqlite3_column_type(statement, index) != SQLITE_TEXT) throw_column_type(statement, index);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index))};
}

std::string read_text(sqlite3_stmt* statement, int index) { return std::string(text_in_place(statement, index)); }

bool is_null(sqlite3_stmt* statement, int index) { return sqlite3_column_type(statement, index) == SQLITE_NULL; }

}  // namespace

template <>
std::int64_t Row::get<std::int64_t>(int index) const {
  return read_integer(statement_, index);
}

template <>
int Row::get<int>(int index) const {
  const auto value = read_integer(statement_, index);
  if (value < INT32_MIN || value > INT32_MAX) {
    throw SqliteError(SQLITE_RANGE, fmt::format("integer {} out of range at index {}", value, index));
  }
  return static_cast<int>(value);
}

template <>
bool Row::get<bool>(int index) const {
  return read_integer(statement_, index) != 0;
}

template <>
std::string Row::get<std::string>(int index) const {
  return read_text(statement_, index);
}

// The text where SQLite holds it, without a copy. It stays valid only while
// the row does: stepping, resetting or releasing the statement ends it, and
// so does reading the same column again as another type.
template <>
std::string_view Row::get<std::string_view>(int index) const {
  return text_in_place(statement_, index);
}

template <>
std::optional<std::int64_t> Row::get<std::optional<std::int64_t>>(int index) const {
  if (is_null(statement_, index)) return std::nullopt;
  return read_integer(statement_, index);
}

template <>
std::optional<std::string> Row::get<std::optional<std::string>>(int index) const {
  if (is_null(statement_, index)) return std::nullopt;
  return read_text(statement_, index);
}

Statement::Statement(Connection& connection, sqlite3_stmt* statement, detail::CachedStatement* cached)
    : connection_(&connection), statement_(statement), cached_(cached) {}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)), cached_(other.cached_) {}

Statement::~Statement() {
  if (statement_ != nullptr) connection_->release(statement_, cached_);
}

bool Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_->throw_error(rc);
}

void Statement::check(int rc) {
  if (rc != SQLITE_OK) connection_->throw_error(rc);
}

void Statement::bind_one(int index, std::nullptr_t) { check(sqlite3_bind_null(statement_, index)); }

void Statement::bind_one(int index, std::int64_t value) { check(sqlite3_bind_int64(statement_, index, value)); }

void Statement::bind_one(int index, std::string_view value) {
  // A null pointer would bind NULL; an empty text is still a text.
  const char* text = value.data() != nullptr ? value.data() : "";
  check(sqlite3_bind_text64(statement_, index, text, value.size(), copy_texts_ ? SQLITE_TRANSIENT : SQLITE_STATIC,
                            SQLITE_UTF8));
}

bool Statement::read_only() const { return sqlite3_stmt_readonly(statement_) != 0; }

void Connection::Closer::operator()(sqlite3* db) const {
  detail::forget_connection(db);
  sqlite3_close_v2(db);
}

Connection::Connection(sqlite3* db) : db_(db) {}

// The cache's entries move with it, so the recent slots still point at them.
Connection::Connection(Connection&& other) noexcept
    : db_(std::move(other.db_)), cache_(std::move(other.cache_)), recent_(std::exchange(other.recent_, {})) {
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    finalize_cache();
    db_ = std::move(other.db_);
    cache_ = std::move(other.cache_);
    recent_ = std::exchange(other.recent_, {});
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { finalize_cache(); }

// A statement still lent is left to its borrower, which finalizes it on its
// return: the text then has no entry, or the entry is of another statement.
void Connection::finalize_cache() {
  for (auto& [sql, cached] : cache_) {
    if (!cached.lent) sqlite3_finalize(cached.statement);
  }
  cache_.clear();
  recent_ = {};
}

namespace {

// SQLite counts every allocation in its memory statistics under one mutex of
// the process; nothing here reads them. Only a process where SQLite has not
// started yet takes the setting, so the first connection sets it.
void leave_memory_statistics_off() {
  static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  static_cast<void>(configured);
}

}  // namespace

Connection Connection::open(const std::filesystem::path& path, int flags) {
  leave_memory_statistics_off();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  Connection connection(db);
  if (rc != SQLITE_OK) {
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw SqliteError(rc, message);
  }
  sqlite3_extended_result_codes(db, 1);
  return connection;
}

void Connection::throw_error(int rc) const { throw SqliteError(rc, sqlite3_errmsg(db_.get())); }

void Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    const std::string error = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw SqliteError(rc, error);
  }
}

std::size_t Connection::recent_slot(const char* text) {
  // Fibonacci hashing of the address, whose low bits vary little.
  static_assert(kRecentSlots == std::size_t{1} << 6, "the slot is the product's top six bits");
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text));
  return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ULL) >> 58);
}

Connection::Cache::value_type* Connection::find_cached(std::string_view sql) {
  Recent& recent = recent_[recent_slot(sql.data())];
  // The address only says where to look; the texts must be equal.
  if (recent.text == sql.data() && recent.entry != nullptr && recent.entry->first == sql) return recent.entry;
  const auto found = cache_.find(sql);
  if (found == cache_.end()) return nullptr;
  recent = {sql.data(), &*found};
  return &*found;
}

Statement Connection::prepare(std::string_view sql) {
  if (auto* entry = find_cached(sql); entry != nullptr && !entry->second.lent) {
    entry->second.lent = true;
    return Statement(*this, entry->second.statement, &entry->second);
  }
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &statement, &tail);
  if (rc != SQLITE_OK) throw_error(rc);
  const bool single =
      std::string_view(tail, sql.data() + sql.size()).find_first_not_of(" \t\r\n;") == std::string_view::npos;
  if (statement == nullptr || !single) {
    sqlite3_finalize(statement);
    throw SqliteError(SQLITE_MISUSE, "a prepared statement holds exactly one SQL statement");
  }
  // A nested use of a text whose statement is lent prepares its own, which
  // is finalized on its return; the first statement of a text is kept.
  return Statement(*this, statement);
}

// A statement of the database the connection still holds comes back to the
// entry it was lent from: that database's cache has kept every entry. One of
// a database given up since is finalized, its entry (if any) gone with it.
void Connection::release(sqlite3_stmt* statement, detail::CachedStatement* cached) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (db_ && sqlite3_db_handle(statement) == db_.get()) {
    if (cached != nullptr) {
      cached->lent = false;
      return;
    }
    const std::string_view text = sqlite3_sql(statement);
    if (!cache_.contains(text)) {
      cache_.emplace(std::string(text), detail::CachedStatement{statement, false});
      return;
    }
  }
  sqlite3_finalize(statement);
}

std::string Connection::file_name() const {
  const char* name = sqlite3_db_filename(db_.get(), "main");
  return name == nullptr ? std::string() : std::string(name);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

// BEGIN and COMMIT run as cached statements: every write job opens one
// transaction, and SQL text run as a batch is compiled afresh each time.
Transaction::Transaction(Connection& connection, TransactionKind kind) : connection_(connection) {
  connection_.execute(kind == TransactionKind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  if (open_ && connection_.in_transaction()) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  connection_.execute("COMMIT");
  open_ = false;
}

namespace {
std::atomic<std::uint64_t> savepoint_counter{0};
}

Savepoint::Savepoint(Connection& connection)
    : connection_(connection), name_(fmt::format("pos_savepoint_{}", ++savepoint_counter)) {
  connection_.execute_batch(fmt::format("SAVEPOINT {}", name_));
}

Savepoint::~Savepoint() {
  if (!open_) return;
  const std::string undo = fmt::format("ROLLBACK TO {0}; RELEASE {0}", name_);
  sqlite3_exec(connection_.handle(), undo.c_str(), nullptr, nullptr, nullptr);
}

void Savepoint::release() {
  connection_.execute_batch(fmt::format("RELEASE {}", name_));
  open_ = false;
}

void backup_database_file(Connection& source, const std::filesystem::path& destination) {
  Connection target = Connection::open(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
  if (backup == nullptr) target.throw_error(sqlite3_errcode(target.handle()));
  int rc = SQLITE_OK;
  do {
    rc = sqlite3_backup_step(backup, 100);
  } while (rc == SQLITE_OK);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw SqliteError(rc, sqlite3_errstr(rc));
}

}  // namespace pos
