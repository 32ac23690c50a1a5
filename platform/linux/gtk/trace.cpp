/*
 * Connects a focus listener to windows as GTK lists them, and does nothing while tracing is off.
 */
#include "platform/linux/gtk/trace.h"

#include <gtk/gtk.h>

namespace quillory::trace {

void watchDialogFocus() {
  if (!enabled()) return;
  auto added = +[](GListModel* windows, guint position, guint, guint count, gpointer) {
    for (guint i = position; i < position + count; ++i) {
      auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
      // The mark keeps a window reported twice from getting two handlers, which would write the
      // line twice. Its value only has to be non-null.
      if (g_object_get_data(G_OBJECT(window), "quillory-focus-traced") == nullptr) {
        g_object_set_data(G_OBJECT(window), "quillory-focus-traced", window);
        g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer) {
                           if (gtk_window_is_active(w) && gtk_window_get_transient_for(w) != nullptr)
                             line("focus", "dialog");
                         }),
                         nullptr);
      }
      // g_list_model_get_item handed over a reference.
      g_object_unref(window);
    }
  };
  g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(added), nullptr);
}

}  // namespace quillory::trace
