/*
 * Prints trace events to standard error, one flushed line each, when an environment variable asks
 * for them; otherwise `line` returns before doing any work.
 */
#include "platform/linux/glib/trace_line.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quillory::trace {

namespace {

enum class Mode { off, plain, timed };

Mode mode() {
  // Read once, at the first call: changing the variable later has no effect. Any other value, such
  // as "yes", means off.
  static const Mode m = [] {
    const char* v = std::getenv("QUILLORY_DESK_TRACE");
    if (v == nullptr) return Mode::off;
    if (std::strcmp(v, "1") == 0) return Mode::plain;
    return std::strcmp(v, "monotonic") == 0 ? Mode::timed : Mode::off;
  }();
  return m;
}

}  // namespace

bool enabled() { return mode() != Mode::off; }

void line(std::string_view kind, std::string_view text) {
  if (!enabled()) return;
  // Newlines inside a text would break the one-line-per-event contract.
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  char stamp[40] = "";
  if (mode() == Mode::timed) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become milliseconds: 12 s and 345678901 ns print as "@12345.679 ".
    std::snprintf(stamp, sizeof stamp, "@%.3f ", double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
  }
  std::fprintf(stderr, "%squillory-trace: %.*s %s\n", stamp, static_cast<int>(kind.size()), kind.data(), flat.c_str());
  std::fflush(stderr);
}

}  // namespace quillory::trace
