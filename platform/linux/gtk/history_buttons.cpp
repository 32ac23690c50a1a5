#include "platform/linux/gtk/history_buttons.h"

namespace quillory {

namespace {

// A gesture for the one button: every other press goes on to the page
// without passing through here.
void onButton(GtkWidget* window, guint button, const char* action) {
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), button);
  // Before the page: WebKit would take the press as its own.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* gesture, int, double, double, gpointer action) {
                     gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
                     GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
                     gtk_widget_activate_action(w, static_cast<const char*>(action), nullptr);
                   }),
                   const_cast<char*>(action));
  gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(click));
}

}  // namespace

void onHistoryButtons(GtkWidget* window) {
  onButton(window, 8, "app.back");
  onButton(window, 9, "app.forward");
}

}  // namespace quillory
