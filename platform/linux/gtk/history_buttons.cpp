#include "platform/linux/gtk/history_buttons.h"

namespace quillory {

void onHistoryButtons(GtkWidget* window) {
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  // Before the page: WebKit would take the press as its own.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* gesture, int, double, double, gpointer) {
                     const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
                     const char* action = button == 8 ? "app.back" : button == 9 ? "app.forward" : nullptr;
                     if (action == nullptr) {
                       // Every other click goes on to the page as before.
                       gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
                       return;
                     }
                     gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
                     GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
                     gtk_widget_activate_action(w, action, nullptr);
                   }),
                   nullptr);
  gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(click));
}

}  // namespace quillory
