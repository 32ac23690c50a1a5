#pragma once
// The bar under the header bar that says the installed app was updated: a
// revealer above the status screen and the board, which move down for it
// rather than being covered. Read by a screen reader as an alert.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quillory {

class UpdateBanner {
 public:
  // Puts itself and `window`'s child into a box that becomes the window's child;
  // made before the window is first shown (the web view is not moved later).
  UpdateBanner(GtkWindow* window, std::function<void()> restart);
  UpdateBanner(const UpdateBanner&) = delete;
  UpdateBanner& operator=(const UpdateBanner&) = delete;

  void show(const std::string& message, const std::string& restart);
  void hide();
  bool shown() const;

 private:
  GtkWidget* revealer_;
  GtkWidget* label_;
  GtkWidget* restart_;
  std::function<void()> pressed_;
};

}  // namespace quillory
