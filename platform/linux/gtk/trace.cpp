#include "platform/linux/gtk/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quillory::trace {

bool enabled() {
  static const bool on = [] {
    const char* v = std::getenv("QUILLORY_DESK_TRACE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

void line(std::string_view kind, std::string_view text) {
  if (!enabled()) return;
  // Newlines inside a text would break the one-line-per-event contract.
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(stderr, "quillory-trace: %.*s %s\n", static_cast<int>(kind.size()), kind.data(), flat.c_str());
  std::fflush(stderr);
}

}  // namespace quillory::trace
