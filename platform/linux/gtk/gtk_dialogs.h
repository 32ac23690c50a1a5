#pragma once
// Page dialogs and the file chooser: modal GTK dialogs on the board's window
// while it is visible, without a parent otherwise.
#include <gtk/gtk.h>

#include "app/ports.h"

namespace quillory {

class GtkDialogs final : public Dialogs {
 public:
  // `window` may be set later (the window is built after the ports exist).
  void setWindow(GtkWindow* window) { window_ = window; }

  void alert(const std::string& message, std::function<void()> done) override;
  void confirm(const std::string& message, std::function<void(bool)> done) override;
  void ask(const ActionQuestion& question, std::function<void(bool)> done) override;
  void prompt(const std::string& message, const std::string& defaultText,
              std::function<void(std::optional<std::string>)> done) override;
  void openPanel(const OpenPanelOptions& options,
                 std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;

 private:
  GtkWindow* parent() const;
  GtkWindow* window_ = nullptr;
};

}  // namespace quillory
