/*
 * Adds key controllers to windows, and closes the windows that stand over the main one. onEscape
 * serves a single widget, while keepDebuggerKeysOff and quitFromEveryWindow go through
 * forEveryWindow to reach present and future toplevels. Their callbacks mark each window by object
 * data, since the list may report the same window again.
 */
#include "platform/linux/gtk/window_keys.h"

#include <utility>
#include <vector>

namespace quillory {

void onEscape(GtkWidget* window, std::function<bool()> press) {
  GtkEventController* keys = gtk_event_controller_key_new();
  // The capture phase runs from the window down to the focused widget, so this handler gets the
  // key first.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect_data(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
        // `press` is called for Escape alone, and its answer decides whether the key travels on.
        // It must not be an empty function, as calling one throws. The heap copy is freed with the
        // signal's closure.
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
                     // With Shift held the key arrives as `I`, so it is lowered before it is
                     // compared with `i`.
                     const guint key = gdk_keyval_to_lower(keyval);
                     return mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && (key == GDK_KEY_i || key == GDK_KEY_d);
                   }),
                   nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace

// Calls `take` for every window of the app, now and as each is made.
void forEveryWindow(void (*take)(GtkWindow*)) {
  GListModel* windows = gtk_window_get_toplevels();
  auto added = +[](GListModel* list, guint position, guint, guint count, gpointer data) {
    for (guint i = position; i < position + count; ++i) {
      auto* window = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
      reinterpret_cast<void (*)(GtkWindow*)>(data)(window);
      g_object_unref(window);
    }
  };
  // Calling the handler by hand, as if all n windows had just been added at position 0, covers
  // those already open; the signal covers later ones with the same code.
  added(windows, 0, 0, g_list_model_get_n_items(windows), reinterpret_cast<gpointer>(take));
  g_signal_connect(windows, "items-changed", G_CALLBACK(added), reinterpret_cast<gpointer>(take));
}

void keepDebuggerKeysOff() { forEveryWindow(takeDebuggerKeys); }

void quitFromEveryWindow() {
  forEveryWindow(+[](GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), "quillory-quit-key") != nullptr) return;
    g_object_set_data(G_OBJECT(window), "quillory-quit-key", window);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(
        keys, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey* c, guint keyval, guint, GdkModifierType state, gpointer) -> gboolean {
          // The application's own windows have the accelerator already.
          GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
          // Asked at each key press rather than when the window is listed, since a window can be
          // given its application later.
          if (gtk_window_get_application(GTK_WINDOW(w)) != nullptr) return FALSE;
          if ((state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK ||
              gdk_keyval_to_lower(keyval) != GDK_KEY_q)
            return FALSE;
          GApplication* app = g_application_get_default();
          if (app == nullptr) return FALSE;
          // The action group knows the action by its bare name; the `app.` prefix belongs to menus
          // and accelerators.
          g_action_group_activate_action(G_ACTION_GROUP(app), "quit", nullptr);
          return TRUE;
        }),
        nullptr);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
  });
}

void closeDialogs(GtkWindow* main) {
  GListModel* windows = gtk_window_get_toplevels();
  // Closing a window can change the toplevel list, so the windows are gathered before the first is
  // closed. The references taken here keep each pointer valid even if an earlier close destroys
  // its window.
  std::vector<GtkWindow*> open;
  for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
    if (window != main) {
      open.push_back(window);
    } else {
      g_object_unref(window);
    }
  }
  for (GtkWindow* window : open) {
    gtk_window_close(window);
    g_object_unref(window);
  }
}

}  // namespace quillory
