#pragma once
// Running the real GLib main loop in test programs: until a condition holds,
// with a limit that fails the test instead of hanging it.
#include <glib.h>

#include <chrono>
#include <functional>

namespace quillory::testing {

// Iterates the thread-default main context until `done()` is true or `limit`
// has passed; returns whether `done()` became true.
inline bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> limit) {
  GMainContext* context = g_main_context_ref_thread_default();
  bool expired = false;
  GSource* timeout = g_timeout_source_new(guint(limit.count() * 1000));
  g_source_set_callback(
      timeout,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return gboolean(G_SOURCE_REMOVE);
      },
      &expired, nullptr);
  g_source_attach(timeout, context);
  // A short tick so a condition that changes outside the loop (a file, /proc) is seen.
  GSource* tick = g_timeout_source_new(10);
  GSourceFunc keepTicking = [](gpointer) { return gboolean(G_SOURCE_CONTINUE); };
  g_source_set_callback(tick, keepTicking, nullptr, nullptr);
  g_source_attach(tick, context);
  bool met = done();
  while (!met && !expired) {
    g_main_context_iteration(context, TRUE);
    met = done();
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_main_context_unref(context);
  return met;
}

// Iterates the main context for `span`, whatever happens.
inline void runFor(std::chrono::duration<double> span) {
  runUntil([] { return false; }, span);
}

// Seconds on the monotonic clock, for printing timings.
inline double monotonicSeconds() { return double(g_get_monotonic_time()) / 1e6; }

}  // namespace quillory::testing
