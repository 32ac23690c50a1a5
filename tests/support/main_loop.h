#pragma once
// For test programs that drive a real GLib main loop.
#include <glib.h>

#include <functional>

namespace quillory::testsupport {

// Runs the main loop until `done` answers true or `seconds` pass; false on time-out.
inline bool spinUntil(const std::function<bool()>& done, double seconds) {
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  // A ticking source so the loop wakes up to look at `done` and the clock.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

}  // namespace quillory::testsupport
