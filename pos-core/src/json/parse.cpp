#include "pos-core/src/json/parse.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/utf8.hpp"

namespace pos {

std::string JsonError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

namespace detail {
namespace {

constexpr int kMaxDepth = 128;

// Bytes a string's fast scan stops at: the closing quote, an escape, a
// control character or the lead byte of a multi-byte UTF-8 sequence.
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

}  // namespace

// One pass over the text. Each step returns false once error_ is set, and
// nothing is read after that.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), line_start_(text.data()) {}

  JsonResult<JsonValue> run() {
    JsonValue root;
    if (!parse_value(root)) return std::unexpected(std::move(error_));
    skip_white_space();
    if (p_ != end_) {
      fail_at(p_, "trailing characters");
      return std::unexpected(std::move(error_));
    }
    return root;
  }

 private:
  bool fail_at(const char* at, const char* message) {
    error_ = {message, line_, static_cast<std::uint32_t>(at - line_start_ + 1)};
    return false;
  }

  // At the end of the text the position is that of its last character.
  bool fail_at_end(const char* message) {
    error_ = {message, line_, static_cast<std::uint32_t>(end_ - line_start_)};
    return false;
  }

  bool fail_here(const char* message, const char* eof_message) {
    return p_ == end_ ? fail_at_end(eof_message) : fail_at(p_, message);
  }

  // The value just read ends at the character before p_, on the current line.
  void finish(JsonValue& value) const {
    value.line_ = line_;
    value.column_ = static_cast<std::uint32_t>(p_ - line_start_);
  }

  void skip_white_space() {
    while (p_ != end_) {
      const char c = *p_;
      if (c == '\n') {
        ++line_;
        line_start_ = p_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++p_;
    }
  }

  bool parse_value(JsonValue& out) {
    skip_white_space();
    if (p_ == end_) return fail_at_end("EOF while parsing a value");
    switch (*p_) {
      case '{': return parse_object(out);
      case '[': return parse_array(out);
      case '"': {
        std::string& text = out.data_.emplace<3>();
        if (!parse_string(text)) return false;
        finish(out);
        return true;
      }
      case 't': return parse_literal(out, "true", true);
      case 'f': return parse_literal(out, "false", false);
      case 'n': return parse_literal(out, "null", std::nullopt);
      default:
        if (*p_ == '-' || is_ascii_digit(*p_)) return parse_number(out);
        return fail_at(p_, "expected value");
    }
  }

  bool parse_literal(JsonValue& out, std::string_view word, std::optional<bool> flag) {
    for (const char expected : word) {
      if (p_ == end_) return fail_at_end("EOF while parsing a value");
      if (*p_ != expected) return fail_at(p_, "expected value");
      ++p_;
    }
    if (flag) out.data_.emplace<1>(*flag);
    finish(out);
    return true;
  }

  bool parse_number(JsonValue& out) {
    const char* const start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !is_ascii_digit(*p_)) return fail_here("invalid number", "invalid number");
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_ascii_digit(*p_)) return fail_at(p_, "invalid number");
    } else {
      while (p_ != end_ && is_ascii_digit(*p_)) ++p_;
    }
    bool plain_integer = p_ - start <= 18;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_ascii_digit(*p_)) return fail_here("invalid number", "invalid number");
      while (p_ != end_ && is_ascii_digit(*p_)) ++p_;
      plain_integer = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_ascii_digit(*p_)) return fail_here("invalid number", "invalid number");
      while (p_ != end_ && is_ascii_digit(*p_)) ++p_;
      plain_integer = false;
    }
    const std::string_view literal(start, static_cast<std::size_t>(p_ - start));
    // Short integers always fit a double; anything else must not overflow one.
    if (!plain_integer && !json_literal_to_double(literal)) return fail_at(p_ - 1, "number out of range");
    out.data_.emplace<2>(literal);
    finish(out);
    return true;
  }

  // Skips bytes that a string holds as they are, eight at a time while no
  // byte of the word needs a closer look.
  void skip_plain_bytes() {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    while (end_ - p_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p_, 8);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      // A byte's high bit is set here when it is zero, below 0x20 or 0x80 up.
      const std::uint64_t stops =
          ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | (word - kOnes * 0x20) | word;
      if ((stops & kHighs) != 0) break;
      p_ += 8;
    }
    while (p_ != end_ && !kStringStop[static_cast<unsigned char>(*p_)]) ++p_;
  }

  // Reads a string from its opening quote into out, copying runs of plain
  // bytes at once.
  bool parse_string(std::string& out) {
    ++p_;
    const char* run = p_;
    while (true) {
      skip_plain_bytes();
      if (p_ == end_) return fail_at_end("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c < 0x20) return fail_at(p_, "control character found while parsing a string");
      if (c >= 0x80) {
        std::size_t length = 0;
        if (!next_code_point(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), length)) {
          return fail_at(p_, "invalid UTF-8 in string");
        }
        p_ += length;
        continue;
      }
      out.append(run, p_);
      if (!parse_escape(out)) return false;
      run = p_;
    }
  }

  bool parse_escape(std::string& out) {
    ++p_;
    if (p_ == end_) return fail_at_end("EOF while parsing a string");
    const char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail_at(p_ - 1, "invalid escape");
    }
    std::uint32_t code = 0;
    if (!parse_hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return fail_at(p_ - 1, "lone surrogate in string");
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return fail_here("lone surrogate in string", "EOF while parsing a string");
      }
      p_ += 2;
      std::uint32_t low = 0;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail_at(p_ - 1, "lone surrogate in string");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(code, out);
    return true;
  }

  bool parse_hex4(std::uint32_t& code) {
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return fail_at_end("EOF while parsing a string");
      const int digit = hex_digit_value(*p_);
      if (digit < 0) return fail_at(p_, "invalid escape");
      code = code * 16 + static_cast<std::uint32_t>(digit);
      ++p_;
    }
    return true;
  }

  bool enter(const char* at) {
    if (++depth_ > kMaxDepth) return fail_at(at, "recursion limit exceeded");
    return true;
  }

  // Elements and members gather on stacks shared by all levels and move into
  // a vector of the right size once complete: one allocation per container
  // instead of a chain of reallocations.
  bool parse_array(JsonValue& out) {
    if (!enter(p_)) return false;
    ++p_;
    const std::size_t base = item_stack_.size();
    skip_white_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
    } else {
      while (true) {
        JsonValue item;
        if (!parse_value(item)) return false;
        item_stack_.push_back(std::move(item));
        skip_white_space();
        if (p_ == end_) return fail_at_end("EOF while parsing a list");
        if (*p_ == ']') {
          ++p_;
          break;
        }
        if (*p_ != ',') return fail_at(p_, "expected `,` or `]`");
        ++p_;
        skip_white_space();
        if (p_ != end_ && *p_ == ']') return fail_at(p_, "trailing comma");
      }
    }
    --depth_;
    auto& items = out.data_.emplace<4>();
    take_from(item_stack_, base, items);
    finish(out);
    return true;
  }

  bool parse_object(JsonValue& out) {
    if (!enter(p_)) return false;
    ++p_;
    const std::size_t base = member_stack_.size();
    skip_white_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
    } else {
      while (true) {
        if (p_ == end_) return fail_at_end("EOF while parsing an object");
        if (*p_ != '"') return fail_at(p_, *p_ == '}' ? "trailing comma" : "key must be a string");
        JsonValue::Member member;
        if (!parse_string(member.first)) return false;
        skip_white_space();
        if (p_ == end_) return fail_at_end("EOF while parsing an object");
        if (*p_ != ':') return fail_at(p_, "expected `:`");
        ++p_;
        if (!parse_value(member.second)) return false;
        member_stack_.push_back(std::move(member));
        skip_white_space();
        if (p_ == end_) return fail_at_end("EOF while parsing an object");
        if (*p_ == '}') {
          ++p_;
          break;
        }
        if (*p_ != ',') return fail_at(p_, "expected `,` or `}`");
        ++p_;
        skip_white_space();
      }
    }
    --depth_;
    auto& members = out.data_.emplace<5>();
    take_from(member_stack_, base, members);
    finish(out);
    return true;
  }

  // A large container that holds the whole stack takes the stack's buffer
  // instead of a copy, so it is never held twice; its spare capacity was
  // never written, so it costs address space, not memory.
  template <class T>
  static void take_from(std::vector<T>& stack, std::size_t base, std::vector<T>& into) {
    constexpr std::size_t kLargeContainer = 4096;
    if (base == 0 && stack.size() >= kLargeContainer) {
      into = std::move(stack);
      stack = std::vector<T>();
      return;
    }
    into.reserve(stack.size() - base);
    std::move(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end(), std::back_inserter(into));
    stack.resize(base);
  }

  const char* p_;
  const char* const end_;
  const char* line_start_;
  std::uint32_t line_ = 1;
  int depth_ = 0;
  std::vector<JsonValue> item_stack_;
  std::vector<JsonValue::Member> member_stack_;
  JsonError error_;
};

}  // namespace detail

JsonResult<JsonValue> parse_json(std::string_view text, std::size_t max_bytes) {
  if (text.size() > max_bytes) {
    return std::unexpected(
        JsonError{fmt::format("JSON text of {} bytes is larger than the {} bytes allowed", text.size(), max_bytes)});
  }
  return detail::JsonParser(text).run();
}

}  // namespace pos
