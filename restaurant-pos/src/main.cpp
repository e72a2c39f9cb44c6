#include <fmt/core.h>

int main() {
  fmt::print("Tovira Restaurant {}\n", TOVIRA_VERSION);
  return 0;
}
