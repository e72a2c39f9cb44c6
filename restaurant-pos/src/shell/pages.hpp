#pragma once

// The interface's pages, embedded in the executable at build time: the till's
// set at the root ("index.html") and the kitchen display's under "kds/".

#include <span>
#include <string_view>

namespace tovira {

struct EmbeddedFile {
  std::string_view path;  // relative, "/"-separated: "index.html", "kds/index.html"
  std::span<const unsigned char> bytes;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_pages();

}  // namespace tovira
