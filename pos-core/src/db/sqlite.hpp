#pragma once

// Our thin RAII wrapper over SQLite: the connection, statements cached by their
// text, typed binds and rows, transactions, savepoints and the online backup.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pos {

// A SQLite failure inside the database layer. It never leaves the layer: the
// code that runs database work turns it into `database_error`.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Connection;

// How long a statement waits for a lock another connection holds, on every
// connection the application sets up (a job under a wait limit waits less).
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

namespace detail {

// A bound type SQLite can read where it is, with no text made from it.
template <class T>
struct BindsInPlace : std::bool_constant<std::is_integral_v<T> || std::is_same_v<T, std::nullptr_t> ||
                                         std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                                         std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
                                         (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>)> {};
template <class T>
struct BindsInPlace<std::optional<T>> : BindsInPlace<T> {};

}  // namespace detail

// One result row of a stepping statement; columns are read by index.
class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

  // std::int64_t, int, bool, std::string, or std::optional of one of them;
  // also std::string_view of a text column, which lives only as long as the
  // row: stepping, resetting or releasing the statement ends it, and so does
  // reading the column again as another type.
  // A column of another storage class throws SqliteError.
  template <class T>
  T get(int index) const;

 private:
  sqlite3_stmt* statement_;
};

namespace detail {
// A statement the connection keeps for its text, and whether it is lent.
struct CachedStatement {
  sqlite3_stmt* statement;
  bool lent;
};
}  // namespace detail

// A prepared statement borrowed from the connection's cache; it is reset and
// its bindings cleared when the borrow ends.
class Statement {
 public:
  // `cached`: the connection's entry the statement is lent from, or none for
  // a statement prepared for this borrow alone.
  Statement(Connection& connection, sqlite3_stmt* statement, detail::CachedStatement* cached = nullptr);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Binds ?1..?N in order: integers, bool, text, nullptr or std::optional.
  template <class... Args>
  Statement& bind(const Args&... args) {
    int index = 0;
    (bind_one(++index, args), ...);
    return *this;
  }

  // Binds ?1..?N to the texts in order, for a list whose length is known only at run time.
  Statement& bind_texts(std::span<const std::string> texts) {
    int index = 0;
    for (const auto& text : texts) bind_one(++index, std::string_view(text));
    return *this;
  }

  // Advances to the next row; false when the statement is done.
  bool step();
  Row row() const { return Row(statement_); }
  // The statement changes nothing in the database (a query, most pragmas).
  bool read_only() const;

 private:
  void bind_one(int index, std::nullptr_t);
  void bind_one(int index, std::int64_t value);
  void bind_one(int index, std::string_view value);
  void bind_one(int index, const std::string& value) { bind_one(index, std::string_view(value)); }
  void bind_one(int index, const char* value) { bind_one(index, std::string_view(value)); }
  void bind_one(int index, bool value) { bind_one(index, std::int64_t{value ? 1 : 0}); }
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
           !std::is_same_v<T, std::int64_t>) void bind_one(int index, T value) {
    bind_one(index, static_cast<std::int64_t>(value));
  }
  template <class T>
  void bind_one(int index, const std::optional<T>& value) {
    if (value) {
      bind_one(index, *value);
    } else {
      bind_one(index, nullptr);
    }
  }
  void check(int rc);

  friend class Connection;
  // Binds as `bind` does, but SQLite reads the texts where they are rather
  // than copying them: for the connection's one-call helpers, whose arguments
  // outlive the statement's run and the end of the borrow. Only types bound
  // as they are may come: one converted to a text on the way (a path, say)
  // would leave SQLite reading a temporary gone before the step.
  template <class... Args>
  Statement& bind_in_place(const Args&... args) {
    static_assert((detail::BindsInPlace<Args>::value && ...),
                  "convert the argument to a text the caller keeps, such as std::string");
    copy_texts_ = false;
    return bind(args...);
  }

  Connection* connection_;
  sqlite3_stmt* statement_;
  detail::CachedStatement* cached_;
  bool copy_texts_ = true;
};

enum class TransactionKind { deferred, immediate };

// The one connection to a database file. Move-only; closes on destruction.
class Connection {
 public:
  // SQLITE_OPEN_* flags; throws SqliteError when the file cannot be opened.
  static Connection open(const std::filesystem::path& path, int flags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_.get(); }
  // The main database's file; empty for an in-memory or temporary database.
  std::string file_name() const;

  // Runs one or more statements without parameters.
  void execute_batch(std::string_view sql);

  // The statement for `sql`, prepared once and cached by its text.
  Statement prepare(std::string_view sql);

  // Runs a statement with ?1..?N bound to `args`; returns the rows it
  // inserted, changed or deleted (0 for a statement that writes nothing).
  template <class... Args>
  std::int64_t execute(std::string_view sql, const Args&... args) {
    auto statement = prepare(sql);
    statement.bind_in_place(args...);
    while (statement.step()) {
    }
    return statement.read_only() ? 0 : changes();
  }

  // The first row of the query as a tuple of the column types, or nothing.
  template <class... Columns, class... Args>
  std::optional<std::tuple<Columns...>> query_row(std::string_view sql, const Args&... args) {
    auto statement = prepare(sql);
    statement.bind_in_place(args...);
    if (!statement.step()) return std::nullopt;
    return read_row<Columns...>(statement.row(), std::index_sequence_for<Columns...>{});
  }

  // Every row of the query as tuples of the column types.
  template <class... Columns, class... Args>
  std::vector<std::tuple<Columns...>> query(std::string_view sql, const Args&... args) {
    auto statement = prepare(sql);
    statement.bind_in_place(args...);
    std::vector<std::tuple<Columns...>> rows;
    while (statement.step()) {
      rows.push_back(read_row<Columns...>(statement.row(), std::index_sequence_for<Columns...>{}));
    }
    return rows;
  }

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;

  [[noreturn]] void throw_error(int rc) const;

 private:
  friend class Statement;
  struct Closer {
    void operator()(sqlite3* db) const;
  };

  explicit Connection(sqlite3* db);
  void release(sqlite3_stmt* statement, detail::CachedStatement* cached);
  void finalize_cache();

  template <class... Columns, std::size_t... I>
  static std::tuple<Columns...> read_row(const Row& row, std::index_sequence<I...>) {
    static_assert((!std::is_same_v<std::remove_cvref_t<Columns>, std::string_view> && ...),
                  "a text view dies with its row; read std::string");
    return std::tuple<Columns...>{row.get<Columns>(static_cast<int>(I))...};
  }

  // Statements stay in the cache while lent, marked so, and are found by
  // their text without copying it: a write job runs some twenty statements.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Cache = std::unordered_map<std::string, detail::CachedStatement, TextHash, std::equal_to<>>;

  // The entries last found for texts at a few addresses. Most texts are
  // constants, passed again and again from where they are, so an entry found
  // here by the text's address is taken after comparing the texts, without
  // hashing a long one; a text elsewhere, or another text at the address,
  // goes to the cache.
  struct Recent {
    const char* text = nullptr;
    Cache::value_type* entry = nullptr;
  };
  static constexpr std::size_t kRecentSlots = 64;
  static std::size_t recent_slot(const char* text);
  Cache::value_type* find_cached(std::string_view sql);

  std::unique_ptr<sqlite3, Closer> db_;
  // Entries are never erased while the database stays: a borrow holds its
  // entry, and the recent slots point at entries.
  Cache cache_;
  std::array<Recent, kRecentSlots> recent_{};
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  Transaction(Connection& connection, TransactionKind kind);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

// A savepoint inside a transaction: released on `release`, otherwise rolled
// back to and released when it goes out of scope.
class Savepoint {
 public:
  explicit Savepoint(Connection& connection);
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();

  void release();

 private:
  Connection& connection_;
  std::string name_;
  bool open_ = true;
};

// Copies the whole "main" database of `source` into a new database file at
// `destination` with the online backup, 100 pages a step.
void backup_database_file(Connection& source, const std::filesystem::path& destination);

}  // namespace pos
