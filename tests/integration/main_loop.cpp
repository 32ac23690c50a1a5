/*
 * Drives GLib's thread-default context one blocking turn at a time, re-testing the caller's
 * condition after each turn, with two temporary timer sources that supply the deadline and a
 * regular wake-up.
 */
#include "main_loop.h"

namespace quillory::testing {

namespace {

gboolean wake(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> limit) {
  GMainContext* context = g_main_context_ref_thread_default();
  bool expired = false;
  GSource* timeout = g_timeout_source_new(guint(limit.count() * 1000));
  g_source_set_callback(timeout, wake, &expired, nullptr);
  g_source_attach(timeout, context);
  // A short tick so a condition that changes outside the loop (a file, /proc) is seen.
  GSource* tick = g_timeout_source_new(10);
  g_source_set_callback(tick, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr, nullptr);
  g_source_attach(tick, context);
  // Tested before any turn, so a condition that already holds returns at once without dispatching
  // anything.
  bool met = done();
  while (!met && !expired) {
    g_main_context_iteration(context, TRUE);
    met = done();
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  // Must go before returning: its callback writes to `expired`, which lives on this stack frame.
  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_main_context_unref(context);
  return met;
}

void runFor(std::chrono::duration<double> span) {
  runUntil([] { return false; }, span);
}

double monotonicSeconds() { return double(g_get_monotonic_time()) / 1e6; }

}  // namespace quillory::testing
