/*
 * Offers Escape to a callback through a key controller on the window.
 */
#include "platform/linux/gtk/window_keys.h"

#include <utility>

namespace quillory {

void onEscape(GtkWidget* window, std::function<bool()> press) {
  GtkEventController* keys = gtk_event_controller_key_new();
  // Capture runs from the window down to the focused widget, so returning TRUE here stops the key
  // before that widget sees it.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  // The connection owns the heap copy of `press` and deletes it when the handler goes.
  g_signal_connect_data(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
        return keyval == GDK_KEY_Escape && (*static_cast<std::function<bool()>*>(data))();
      }),
      new std::function<bool()>(std::move(press)),
      +[](gpointer data, GClosure*) { delete static_cast<std::function<bool()>*>(data); }, GConnectFlags{});
  gtk_widget_add_controller(window, keys);
}

}  // namespace quillory
