#include "platform/linux/gtk/window_keys.h"

#include <utility>

namespace quillory {

void onEscape(GtkWidget* window, std::function<bool()> press) {
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect_data(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
        return keyval == GDK_KEY_Escape && (*static_cast<std::function<bool()>*>(data))();
      }),
      new std::function<bool()>(std::move(press)),
      +[](gpointer data, GClosure*) { delete static_cast<std::function<bool()>*>(data); }, GConnectFlags{});
  gtk_widget_add_controller(window, keys);
}

namespace {

void takeDebuggerKeys(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), "quillory-debugger-keys") != nullptr) return;
  g_object_set_data(G_OBJECT(window), "quillory-debugger-keys", window);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer) {
                     const auto mods = state & gtk_accelerator_get_default_mod_mask();
                     const guint key = gdk_keyval_to_lower(keyval);
                     return mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && (key == GDK_KEY_i || key == GDK_KEY_d);
                   }),
                   nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace

void keepDebuggerKeysOff() {
  GListModel* windows = gtk_window_get_toplevels();
  auto added = +[](GListModel* list, guint position, guint, guint count, gpointer) {
    for (guint i = position; i < position + count; ++i) {
      auto* window = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
      takeDebuggerKeys(window);
      g_object_unref(window);
    }
  };
  added(windows, 0, 0, g_list_model_get_n_items(windows), nullptr);
  g_signal_connect(windows, "items-changed", G_CALLBACK(added), nullptr);
}

}  // namespace quillory
