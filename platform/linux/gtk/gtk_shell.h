#pragma once
// The Shell port on GTK 4: the one window with its menus, the status screen
// over the board's web view, and the orderly quit. It wires the window's parts
// together; each part is a unit of its own.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/ports.h"
#include "controller/app_delegate.h"
#include "platform/linux/glib/key_file_defaults.h"
#include "platform/linux/gtk/board_web_view.h"
#include "platform/linux/gtk/first_frame.h"
#include "platform/linux/gtk/gtk_dialogs.h"
#include "platform/linux/gtk/shell_actions.h"
#include "platform/linux/gtk/status_overlay.h"
#include "platform/linux/gtk/update_banner.h"
#include "platform/linux/gtk/window_state.h"

namespace quillory {

class GtkShell final : public Shell, private CommandTarget {
 public:
  GtkShell(GtkApplication* app, KeyFileDefaults& defaults, GtkDialogs& dialogs);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The controller exists only after its ports; attach it before launching.
  void attach(AppDelegate& controller) { controller_ = &controller; }

  void buildAndShowWindow() override;
  std::unique_ptr<BoardView> createBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate) override;
  void terminate() override;
  bool windowShown() override { return window_ != nullptr && gtk_widget_get_visible(window_); }
  void enableCommands(const CommandStates& states) override;
  void showAboutPanel(const std::string& name, const std::string& credits) override;
  void showUpdateBanner(const std::string& message, const std::string& restart) override;
  void hideUpdateBanner() override;
  void showSetupOutput(const SetupOutputUpdate& update) override;

  // A second launch, or the application activated again.
  void present() override;
  void saveWindowState() { windowState_.save(); }

 private:
  void buildWindow();  // once; not shown
  void pressed(ReadyButton button);

  AppDelegate* controller() const override { return controller_; }
  GtkWindow* window() const override { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }

  GtkApplication* app_;
  GtkDialogs& dialogs_;
  AppDelegate* controller_ = nullptr;
  GtkWidget* window_ = nullptr;
  WindowState windowState_;
  FirstFrame firstFrame_;
  std::unique_ptr<StatusOverlay> status_;
  WebKitBoardView* board_ = nullptr;  // the controller's, made once
  guint showSoon_ = 0;                // the window's build, due on the loop
  bool quitting_ = false;
  std::unique_ptr<UpdateBanner> updateBanner_;
  std::optional<std::pair<std::string, std::string>> updateNotice_;  // shown once the window is built
};

}  // namespace quillory
