/*
 * Switches a page's focus, pointer and accessibility state together, and drops the focus and
 * selection that a label holds when the window first becomes active.
 */
#include "platform/linux/gtk/focus_and_a11y.h"

namespace quillory {
namespace {

void firstActivation(GtkWindow* w, GParamSpec*, gpointer) {
  // The signal also fires on deactivation; the handler stays connected until the window is really
  // active, then does its work once.
  if (!gtk_window_is_active(w)) return;
  g_signal_handlers_disconnect_by_func(w, reinterpret_cast<gpointer>(firstActivation), nullptr);
  if (GtkWidget* focus = gtk_window_get_focus(w); focus != nullptr && GTK_IS_LABEL(focus)) {
    gtk_label_select_region(GTK_LABEL(focus), 0, 0);
    gtk_window_set_focus(w, nullptr);
  }
}

}  // namespace

void setPageReachable(GtkWidget* page, bool reachable) {
  gtk_widget_set_can_focus(page, reachable);
  gtk_widget_set_can_target(page, reachable);
  gtk_accessible_update_state(GTK_ACCESSIBLE(page), GTK_ACCESSIBLE_STATE_HIDDEN, !reachable, -1);
}

void keepFirstFocusOffText(GtkWindow* window) {
  g_signal_connect(window, "notify::is-active", G_CALLBACK(firstActivation), nullptr);
}

}  // namespace quillory
