#include "platform/linux/gtk/gtk_shell.h"

#include <string>

#include <webkit/webkit.h>

#include "app/settings.h"
#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/gtk/about_dialog.h"
#include "platform/linux/gtk/focus_and_a11y.h"
#include "platform/linux/gtk/history_buttons.h"
#include "platform/linux/gtk/shell_menus.h"
#include "platform/linux/gtk/trace.h"
#include "platform/linux/gtk/window_keys.h"

namespace quillory {

GtkShell::GtkShell(GtkApplication* app, KeyFileDefaults& defaults, GtkDialogs& dialogs)
    : app_(app), dialogs_(dialogs), windowState_(defaults), firstFrame_([this] {
        // The overlay is made in buildWindow(), later than this callback, hence the check.
        if (status_) status_->placeBoard();
      }) {}

GtkShell::~GtkShell() {
  if (showSoon_ != 0) g_source_remove(showSoon_);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(GTK_WINDOW(window_));
  }
}

void GtkShell::buildAndShowWindow() {
  if (window_ != nullptr || showSoon_ != 0) {
    buildWindow();
    present();
    return;
  }
  // Once the loop has run what is already waiting, at the same priority: a
  // health answer that came while the web view was being made starts the
  // board's load first, and the window's build and first frame (tens of
  // milliseconds of the main thread) come right after, not before it.
  showSoon_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkShell*>(data);
        self->showSoon_ = 0;
        self->buildWindow();
        self->present();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkShell::buildWindow() {
  if (window_ != nullptr) return;
  addShellActions(app_, *this);
  window_ = gtk_application_window_new(app_);
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  gtk_window_set_title(GTK_WINDOW(window_), desktopTexts()(TextId::appName).c_str());
  gtk_window_set_icon_name(GTK_WINDOW(window_), std::string(K::appId).c_str());
  GtkWidget* headerBar = newHeaderBar();
  gtk_window_set_titlebar(GTK_WINDOW(window_), headerBar);
  g_object_unref(headerBar);
  gtk_widget_set_size_request(window_, static_cast<int>(K::minWidth), static_cast<int>(K::minHeight));
  windowState_.restore(GTK_WINDOW(window_));

  status_ = std::make_unique<StatusOverlay>(
      GTK_WINDOW(window_), [this](ReadyButton b) { pressed(b); },
      [this](bool open) {
        if (controller_ != nullptr) controller_->setupDetailsToggled(open);
      });
  if (board_ != nullptr) status_->setBoard(*board_);
  updateBanner_ = std::make_unique<UpdateBanner>(GTK_WINDOW(window_), [this] {
    if (controller_ != nullptr) controller_->restartForUpdate();
  });
  if (updateNotice_) updateBanner_->show(updateNotice_->first, updateNotice_->second);
  dialogs_.setWindow(GTK_WINDOW(window_));

  // Closing hides the window; the app, its setup and timers go on.
  g_signal_connect_swapped(window_, "close-request", G_CALLBACK(+[](GtkShell* self) -> gboolean {
                             self->saveWindowState();
                             if (self->quitting_) return FALSE;
                             gtk_widget_set_visible(self->window_, FALSE);
                             trace::line("window", "hidden");
                             return TRUE;
                           }),
                           this);
  onEscape(window_, [this] { return status_ && status_->escape(); });
  onHistoryButtons(window_);

  if (controller_ != nullptr) {
    controller_->ready().setRenderer([this](const ReadyViewModel& m) {
      if (status_) status_->render(m);
    });
    status_->render(controller_->ready().model());
  }
  keepFirstFocusOffText(GTK_WINDOW(window_));
  trace::watchDialogFocus();
  // WebKit sets up its GL display with its first web context. Set up after the
  // window's first GL frame (the board view comes later), the web view's frames
  // reach GTK's GL renderer as textures without an id and it aborts (GTK 4.8,
  // WebKitGTK 2.50, Wayland). Made before the first frame, it works.
  webkit_web_context_get_default();
}

void GtkShell::pressed(ReadyButton button) {
  if (controller_ == nullptr) return;
  switch (button) {
    case ReadyButton::quit: controller_->quit(); break;
    case ReadyButton::cancel: controller_->cancelSetup(); break;
    case ReadyButton::showLog: controller_->showLog(); break;
    case ReadyButton::reveal: controller_->revealCopy(); break;
    case ReadyButton::tryAgain: controller_->tryAgain(); break;
    case ReadyButton::start: controller_->startBoard(); break;
  }
}

// The view needs no window: it joins the status screen's overlay when the
// window is built.
std::unique_ptr<BoardView> GtkShell::createBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate) {
  auto view = std::make_unique<WebKitBoardView>(config, delegate);
  board_ = view.get();
  if (status_) {
    status_->setBoard(*view);
    if (firstFrame_.drawn()) status_->placeBoard();
  }
  return view;
}

void GtkShell::present() {
  if (window_ == nullptr) return;
  gtk_window_present(GTK_WINDOW(window_));
  trace::line("window", "presented");
  firstFrame_.watch(window_);
}

void GtkShell::enableCommands(const CommandStates& states) { enableShellActions(app_, states); }

void GtkShell::terminate() {
  if (quitting_) return;
  quitting_ = true;
  saveWindowState();
  if (window_ != nullptr) closePrimaryMenu(GTK_WINDOW(window_));
  trace::line("quit", "");
  g_application_quit(G_APPLICATION(app_));
  // A dialog that runs a loop of its own (the print dialog) holds the quit
  // until it closes.
  closeDialogs(window_ != nullptr ? GTK_WINDOW(window_) : nullptr);
}

void GtkShell::showSetupOutput(const SetupOutputUpdate& update) {
  if (status_) status_->showSetupOutput(update);
}

void GtkShell::showAboutPanel(const std::string& name, const std::string& credits) {
  showAboutDialog(window_, name, credits);
}

void GtkShell::showUpdateBanner(const std::string& message, const std::string& restart) {
  updateNotice_.emplace(message, restart);
  if (updateBanner_) updateBanner_->show(message, restart);
}

void GtkShell::hideUpdateBanner() {
  updateNotice_.reset();
  if (updateBanner_) updateBanner_->hide();
}

}  // namespace quillory
