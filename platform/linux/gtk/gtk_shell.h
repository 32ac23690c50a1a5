#pragma once
// The Shell port on GTK 4: the one window with its menus, the status screen
// over the board's web view, and the orderly quit.
#include <gtk/gtk.h>

#include <memory>

#include "app/app_delegate.h"
#include "platform/linux/glib/key_file_defaults.h"
#include "platform/linux/gtk/board_web_view.h"
#include "platform/linux/gtk/gtk_dialogs.h"
#include "platform/linux/gtk/ready_view_widget.h"
#include "app/ports.h"

namespace quillory {

class GtkShell final : public Shell {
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
  void showAboutPanel(const std::string& name, const std::string& credits) override;

  // A second launch, or the application activated again.
  void present();
  void saveWindowState();

 private:
  void buildWindow();  // once; not shown
  void firstFrameDrawn();
  void placeBoard();  // the web view into the window, under the status screen
  void buildMenus();
  void restoreSize();
  void statusChanged(const ReadyViewModel& model);
  void editCommand(const char* webkitCommand, const char* gtkAction);
  void toggleFullscreen();
  void minimize();
  void toggleMaximized();
  void close();
  template <void (AppDelegate::*run)()>
  static void onControllerAction(GSimpleAction* action, GVariant* parameter, gpointer self);
  template <void (GtkShell::*run)()>
  static void onWindowAction(GSimpleAction* action, GVariant* parameter, gpointer self);

  GtkApplication* app_;
  KeyFileDefaults& defaults_;
  GtkDialogs& dialogs_;
  AppDelegate* controller_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  std::unique_ptr<ReadyViewWidget> status_;
  WebKitBoardView* board_ = nullptr;  // owned by the controller
  guint saveTimer_ = 0;
  bool quitting_ = false;
  bool statusHidden_ = false;
  bool drawn_ = false;  // the window's first frame
  GdkFrameClock* frameClock_ = nullptr;
  gulong afterPaint_ = 0;
  guint placeIdle_ = 0;
};

}  // namespace quillory
