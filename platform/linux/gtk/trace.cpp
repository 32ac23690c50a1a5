/*
 * Prints single-line events to standard error when the environment asks for it, and does nothing
 * otherwise.
 */
#include "platform/linux/gtk/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

namespace quillory::trace {

bool enabled() {
  // Read once, at the first call; only the exact value "1" turns the trace on.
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
  // The kind is a string_view and need not end in a null, so its length is passed along.
  std::fprintf(stderr, "quillory-trace: %.*s %s\n", static_cast<int>(kind.size()), kind.data(), flat.c_str());
  std::fflush(stderr);
}

void watchDialogFocus() {
  if (!enabled()) return;
  auto added = +[](GListModel* windows, guint position, guint, guint count, gpointer) {
    // The signal also reports removals; just the added range is walked.
    for (guint i = position; i < position + count; ++i) {
      auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
      // The mark keeps a window that is reported again from getting a second handler and printing
      // twice.
      if (g_object_get_data(G_OBJECT(window), "quillory-focus-traced") == nullptr) {
        g_object_set_data(G_OBJECT(window), "quillory-focus-traced", window);
        g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer) {
                           if (gtk_window_is_active(w) && gtk_window_get_transient_for(w) != nullptr)
                             line("focus", "dialog");
                         }),
                         nullptr);
      }
      // g_list_model_get_item returned a new reference.
      g_object_unref(window);
    }
  };
  g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(added), nullptr);
}

}  // namespace quillory::trace
