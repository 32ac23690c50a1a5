#pragma once
// The window's size and whether it is maximized, kept in the settings between
// runs (GTK 4 cannot place a window, so where it was is not kept).
#include <gtk/gtk.h>

#include "platform/linux/glib/key_file_defaults.h"

namespace quillory {

class WindowState {
 public:
  explicit WindowState(KeyFileDefaults& defaults) : defaults_(defaults) {}
  ~WindowState();
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  // Sizes `window` as the user left it, before it is first shown, and from
  // then on saves its changes once they have settled.
  void restore(GtkWindow* window);
  // Saves now: on closing and on quitting.
  void save();

 private:
  void saveSoon();

  KeyFileDefaults& defaults_;
  GtkWindow* window_ = nullptr;
  guint saveTimer_ = 0;
};

}  // namespace quillory
