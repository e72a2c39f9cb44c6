#include "pos-core/src/json/canonical.hpp"

#include <algorithm>
#include <vector>

#include "pos-core/src/json/number_text.hpp"
#include "pos-core/src/json/write.hpp"

namespace pos {
namespace {

// Byte order of keys. Keys are short and mostly differ early, where a plain
// loop beats a call to memcmp.
int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

class CanonicalWriter {
 public:
  explicit CanonicalWriter(std::string& out) : out_(out) {}

  void write(const JsonValue& value) {
    switch (value.kind()) {
      case JsonKind::null: out_ += "null"; break;
      case JsonKind::boolean: out_ += value.as_bool() ? "true" : "false"; break;
      case JsonKind::number: canonical_number(value, out_); break;
      case JsonKind::string: escape_json_string(value.as_string(), out_); break;
      case JsonKind::array: write_array(value.items()); break;
      case JsonKind::object: write_object(value.members()); break;
    }
  }

 private:
  void write_array(const JsonValue::Array& items) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ',';
      write(items[i]);
    }
    out_ += ']';
  }

  void write_member(const JsonValue::Member& member) {
    escape_json_string(member.first, out_);
    out_ += ':';
    write(member.second);
  }

  // Every object sorts its member pointers in one shared scratch stack: its
  // own slice sits on top while its values are written, and nested objects
  // push theirs above it. Members live in one vector, so address order is
  // input order and ties between repeated keys need no stable sort.
  void write_object(const JsonValue::Object& members) {
    if (members.size() <= 1) {
      out_ += '{';
      if (!members.empty()) write_member(members.front());
      out_ += '}';
      return;
    }
    const std::size_t start = scratch_.size();
    for (const auto& member : members) scratch_.push_back(&member);
    std::sort(scratch_.begin() + static_cast<std::ptrdiff_t>(start), scratch_.end(),
              [](const JsonValue::Member* a, const JsonValue::Member* b) {
                const int order = compare_bytes(a->first, b->first);
                return order != 0 ? order < 0 : a < b;
              });
    const std::size_t end = scratch_.size();
    out_ += '{';
    bool first = true;
    for (std::size_t i = start; i < end; ++i) {
      // Of repeated keys only the last one read is written.
      if (i + 1 < end && compare_bytes(scratch_[i + 1]->first, scratch_[i]->first) == 0) continue;
      if (!first) out_ += ',';
      first = false;
      write_member(*scratch_[i]);
    }
    out_ += '}';
    scratch_.resize(start);
  }

  std::string& out_;
  std::vector<const JsonValue::Member*> scratch_;
};

}  // namespace

void canonical_json(const JsonValue& value, std::string& out) { CanonicalWriter(out).write(value); }

std::string canonical_json(const JsonValue& value) {
  std::string out;
  canonical_json(value, out);
  return out;
}

}  // namespace pos
