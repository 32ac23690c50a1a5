/*
 * Restores the window's size and maximized state from the settings, then watches the window and
 * writes changes back. Each change restarts one timer, and the timer's end calls save, which can
 * also be called directly. A weak pointer clears window_ when GTK destroys the window, so save and
 * the destructor test it for null first.
 */
#include "platform/linux/gtk/window_state.h"

#include <algorithm>
#include <string>

#include "app/settings.h"

namespace quillory {
namespace {

std::string frameKey(const char* part) {
  std::string key(K::frameName);
  key += '.';
  return key += part;
}

}  // namespace

WindowState::~WindowState() {
  // The timer and the signal handlers hold a plain pointer to this object, so both go before it
  // does.
  if (saveTimer_ != 0) g_source_remove(saveTimer_);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

void WindowState::restore(GtkWindow* window) {
  window_ = window;
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  int width = static_cast<int>(K::defaultWidth);
  int height = static_cast<int>(K::defaultHeight);
  GdkDisplay* display = gdk_display_get_default();
  GListModel* monitors = display != nullptr ? gdk_display_get_monitors(display) : nullptr;
  if (monitors != nullptr && g_list_model_get_n_items(monitors) > 0) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    g_object_unref(monitor);
    // Leave at least 40 px free on each axis.
    width = std::min(width, geometry.width - 40);
    // On a 1024x768 monitor the defaults are capped at 984x728.
    height = std::min(height, geometry.height - 40);
  }
  int savedWidth = defaults_.intForKey(frameKey("width"));
  int savedHeight = defaults_.intForKey(frameKey("height"));
  // A saved size counts only when both halves are positive, and it replaces the capped default
  // whole.
  if (savedWidth > 0 && savedHeight > 0) {
    width = savedWidth;
    height = savedHeight;
  }
  // Applied last, so the minimum wins over a small monitor and a small saved size alike.
  width = std::max(width, static_cast<int>(K::minWidth));
  height = std::max(height, static_cast<int>(K::minHeight));
  gtk_window_set_default_size(window_, width, height);
  if (defaults_.boolForKey(frameKey("maximized"))) gtk_window_maximize(window_);

  auto later = +[](WindowState* self) { self->saveSoon(); };
  // Connected after the size and state are set, so the calls above do not schedule a save.
  g_signal_connect_swapped(window_, "notify::default-width", G_CALLBACK(later), this);
  g_signal_connect_swapped(window_, "notify::default-height", G_CALLBACK(later), this);
  g_signal_connect_swapped(window_, "notify::maximized", G_CALLBACK(later), this);
}

// A resize by dragging is many changes: saved once, half a second after the last.
void WindowState::saveSoon() {
  if (saveTimer_ != 0) g_source_remove(saveTimer_);
  saveTimer_ = g_timeout_add(
      500,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WindowState*>(data);
        // Cleared first because this source ends on return; a leftover id would make the next
        // saveSoon remove a source that is gone.
        self->saveTimer_ = 0;
        self->save();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowState::save() {
  if (window_ == nullptr) return;
  bool maximized = gtk_window_is_maximized(window_);
  // The size of a maximized window is the screen's, not the user's.
  if (!maximized && !gtk_window_is_fullscreen(window_)) {
    int width = 0, height = 0;
    gtk_window_get_default_size(window_, &width, &height);
    if (width > 0 && height > 0) {
      // Each value is written only when it differs from the stored one.
      if (defaults_.intForKey(frameKey("width")) != width) defaults_.setInt(frameKey("width"), width);
      if (defaults_.intForKey(frameKey("height")) != height) defaults_.setInt(frameKey("height"), height);
    }
  }
  if (defaults_.boolForKey(frameKey("maximized")) != maximized) defaults_.setBool(frameKey("maximized"), maximized);
}

}  // namespace quillory
