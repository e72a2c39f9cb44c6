#pragma once

// One call of a named command from a page: its name, its argument body and
// the channel it is answered through exactly once.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "pos-core/src/json/value.hpp"

namespace tovira {

// A body the shell delivered as raw bytes; no command accepts one.
struct RawBytes {
  std::string bytes;
};

// Far above any real order; a body past it is refused before it is read, so
// it never holds a command thread.
inline constexpr std::size_t kMaxCommandBodyBytes = std::size_t{4} << 20;

// A body the shell left unread because it was over kMaxCommandBodyBytes.
struct OversizedBody {};

using CallBody = std::variant<pos::JsonValue, RawBytes, OversizedBody>;

// Answers a call. Callable from any thread; the first answer counts and
// every later one is ignored.
class AnswerChannel {
 public:
  virtual ~AnswerChannel() = default;

  // The answer, as JSON text.
  virtual void answer(std::string json) = 0;
  // The failure's reason, as JSON text: the error object, or a JSON string
  // for the command layer's own failures.
  virtual void fail(std::string json) = 0;
};

struct CommandCall {
  std::string name;
  CallBody body;
  std::shared_ptr<AnswerChannel> reply;
};

}  // namespace tovira
