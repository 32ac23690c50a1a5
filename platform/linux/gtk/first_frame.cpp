#include "platform/linux/gtk/first_frame.h"

#include <utility>

#include "platform/linux/gtk/trace.h"

namespace quillory {

FirstFrame::~FirstFrame() {
  if (idle_ != 0) g_source_remove(idle_);
  // A quit before the first frame: the window's frame clock may have been
  // disposed already, its handlers with it.
  if (afterPaint_ != 0 && g_signal_handler_is_connected(frameClock_, afterPaint_))
    g_signal_handler_disconnect(frameClock_, afterPaint_);
  g_clear_object(&frameClock_);
}

void FirstFrame::watch(GtkWidget* window) {
  if (drawn_ || afterPaint_ != 0) return;
  window_ = window;
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window)) {
    frameClock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
    afterPaint_ =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](FirstFrame* self) { self->frameDrawn(); }), this);
  } else {
    frameDrawn();
  }
}

void FirstFrame::frameDrawn() {
  if (GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_))) {
    trace::line("renderer", G_OBJECT_TYPE_NAME(renderer));
  }
  if (afterPaint_ != 0) g_signal_handler_disconnect(frameClock_, std::exchange(afterPaint_, 0));
  g_clear_object(&frameClock_);
  drawn_ = true;
  // Not inside the frame: after it, once the loop is idle.
  idle_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<FirstFrame*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so the id is cleared for the destructor,
        // which would otherwise remove it a second time.
        self->idle_ = 0;
        self->after_();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

}  // namespace quillory
