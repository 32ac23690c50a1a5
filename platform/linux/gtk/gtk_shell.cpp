#include "platform/linux/gtk/gtk_shell.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <webkit/webkit.h>

#include "app/settings.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {
namespace {

std::string frameKey(const char* part) { return std::string(K::frameName) + "." + part; }

struct ActionSpec {
  const char* name;
  std::vector<const char*> accels;  // registered: the app's own commands only
};

// Edit commands show their shortcut but leave the key to the focused page.
struct EditSpec {
  const char* name;
  const char* label;
  const char* shownAccel;
  const char* webkit;
  const char* gtk;  // the focused GTK widget's action
};

const EditSpec kEdit[] = {
    {"undo", "Undo", "<Control>z", "Undo", "text.undo"},
    {"redo", "Redo", "<Shift><Control>z", "Redo", "text.redo"},
    {"cut", "Cut", "<Control>x", "Cut", "clipboard.cut"},
    {"copy", "Copy", "<Control>c", "Copy", "clipboard.copy"},
    {"paste", "Paste", "<Control>v", "Paste", "clipboard.paste"},
    {"paste-plain", "Paste and Match Style", "<Shift><Alt><Control>v", "PasteAsPlainText", "clipboard.paste"},
    {"delete", "Delete", nullptr, "Delete", "selection.delete"},
    {"select-all", "Select All", "<Control>a", "SelectAll", "selection.select-all"},
};

GMenuItem* item(const char* label, const char* action, const char* shownAccel = nullptr) {
  GMenuItem* i = g_menu_item_new(label, action);
  if (shownAccel != nullptr) g_menu_item_set_attribute(i, "accel", "s", shownAccel);
  return i;
}

void append(GMenu* menu, GMenuItem* i) {
  g_menu_append_item(menu, i);
  g_object_unref(i);
}

void firstActivation(GtkWindow* w, GParamSpec*, gpointer) {
  if (!gtk_window_is_active(w)) return;
  g_signal_handlers_disconnect_by_func(w, reinterpret_cast<gpointer>(firstActivation), nullptr);
  if (GtkWidget* focus = gtk_window_get_focus(w); focus != nullptr && GTK_IS_LABEL(focus)) {
    gtk_label_select_region(GTK_LABEL(focus), 0, 0);
    gtk_window_set_focus(w, nullptr);
  }
}

}  // namespace

GtkShell::GtkShell(GtkApplication* app, KeyFileDefaults& defaults, GtkDialogs& dialogs, std::int64_t boardPort)
    : app_(app), defaults_(defaults), dialogs_(dialogs), boardPort_(boardPort) {}

GtkShell::~GtkShell() {
  if (saveTimer_ != 0) g_source_remove(saveTimer_);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(GTK_WINDOW(window_));
  }
}

void GtkShell::onAction(GSimpleAction* action, GVariant*, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const char* name = g_action_get_name(G_ACTION(action));
  AppDelegate* c = self->controller_;
  GtkWindow* w = GTK_WINDOW(self->window_);
  if (std::strcmp(name, "about") == 0) {
    if (c) c->about();
  } else if (std::strcmp(name, "quit") == 0) {
    if (c) c->quit();
  } else if (std::strcmp(name, "reload") == 0) {
    if (c) c->reloadBoard();
  } else if (std::strcmp(name, "actual-size") == 0) {
    if (c) c->actualSize();
  } else if (std::strcmp(name, "zoom-in") == 0) {
    if (c) c->zoomIn();
  } else if (std::strcmp(name, "zoom-out") == 0) {
    if (c) c->zoomOut();
  } else if (std::strcmp(name, "fullscreen") == 0) {
    if (w == nullptr) return;
    if (gtk_window_is_fullscreen(w)) {
      gtk_window_unfullscreen(w);
    } else {
      gtk_window_fullscreen(w);
    }
  } else if (std::strcmp(name, "minimize") == 0) {
    if (w) gtk_window_minimize(w);
  } else if (std::strcmp(name, "zoom-window") == 0) {
    if (w == nullptr) return;
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
  } else if (std::strcmp(name, "close") == 0) {
    if (w) gtk_window_close(w);
  } else if (std::strcmp(name, "bring-to-front") == 0) {
    self->present();
  } else {
    for (const EditSpec& e : kEdit) {
      if (std::strcmp(name, e.name) == 0) self->editCommand(e.webkit, e.gtk);
    }
  }
}

void GtkShell::editCommand(const char* webkitCommand, const char* gtkAction) {
  if (window_ == nullptr) return;
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
  if (board_ != nullptr && focus != nullptr &&
      (focus == board_->widget() || gtk_widget_is_ancestor(focus, board_->widget()))) {
    board_->editingCommand(webkitCommand);
    return;
  }
  if (focus != nullptr) gtk_widget_activate_action(focus, gtkAction, nullptr);
}

void GtkShell::buildMenus() {
  const ActionSpec actions[] = {
      {"about", {}},
      {"quit", {"<Control>q"}},
      {"reload", {"<Control>r"}},
      {"actual-size", {"<Control>0", "<Control>KP_0"}},
      {"zoom-in", {"<Control>plus", "<Control>equal", "<Control>KP_Add"}},
      {"zoom-out", {"<Control>minus", "<Control>KP_Subtract"}},
      {"fullscreen", {"<Control><Super>f", "F11"}},
      {"minimize", {"<Control>m"}},
      {"zoom-window", {}},
      {"close", {"<Control>w"}},
      {"bring-to-front", {}},
  };
  for (const ActionSpec& a : actions) {
    GSimpleAction* action = g_simple_action_new(a.name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(onAction), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    g_object_unref(action);
    std::vector<const char*> accels = a.accels;
    accels.push_back(nullptr);
    std::string detailed = std::string("app.") + a.name;
    gtk_application_set_accels_for_action(app_, detailed.c_str(), accels.data());
  }
  for (const EditSpec& e : kEdit) {
    GSimpleAction* action = g_simple_action_new(e.name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(onAction), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
    g_object_unref(action);
  }

  GMenu* bar = g_menu_new();

  GMenu* appMenu = g_menu_new();
  GMenu* s1 = g_menu_new();
  append(s1, item("About Quillory Desk", "app.about"));
  GMenu* s2 = g_menu_new();
  append(s2, item("Quit Quillory Desk", "app.quit", "<Control>q"));
  g_menu_append_section(appMenu, nullptr, G_MENU_MODEL(s1));
  g_menu_append_section(appMenu, nullptr, G_MENU_MODEL(s2));
  g_menu_append_submenu(bar, "Quillory Desk", G_MENU_MODEL(appMenu));

  GMenu* edit = g_menu_new();
  GMenu* e1 = g_menu_new();
  GMenu* e2 = g_menu_new();
  for (const EditSpec& e : kEdit) {
    std::string detailed = std::string("app.") + e.name;
    bool history = std::strcmp(e.name, "undo") == 0 || std::strcmp(e.name, "redo") == 0;
    append(history ? e1 : e2, item(e.label, detailed.c_str(), e.shownAccel));
  }
  g_menu_append_section(edit, nullptr, G_MENU_MODEL(e1));
  g_menu_append_section(edit, nullptr, G_MENU_MODEL(e2));
  g_menu_append_submenu(bar, "Edit", G_MENU_MODEL(edit));

  GMenu* view = g_menu_new();
  GMenu* v1 = g_menu_new();
  append(v1, item("Reload", "app.reload"));
  GMenu* v2 = g_menu_new();
  append(v2, item("Actual Size", "app.actual-size"));
  append(v2, item("Zoom In", "app.zoom-in"));
  append(v2, item("Zoom Out", "app.zoom-out"));
  GMenu* v3 = g_menu_new();
  append(v3, item("Enter Full Screen", "app.fullscreen"));
  g_menu_append_section(view, nullptr, G_MENU_MODEL(v1));
  g_menu_append_section(view, nullptr, G_MENU_MODEL(v2));
  g_menu_append_section(view, nullptr, G_MENU_MODEL(v3));
  g_menu_append_submenu(bar, "View", G_MENU_MODEL(view));

  GMenu* win = g_menu_new();
  GMenu* w1 = g_menu_new();
  append(w1, item("Minimize", "app.minimize"));
  append(w1, item("Zoom", "app.zoom-window"));
  append(w1, item("Close", "app.close"));
  GMenu* w2 = g_menu_new();
  append(w2, item("Bring All to Front", "app.bring-to-front"));
  g_menu_append_section(win, nullptr, G_MENU_MODEL(w1));
  g_menu_append_section(win, nullptr, G_MENU_MODEL(w2));
  g_menu_append_submenu(bar, "Window", G_MENU_MODEL(win));

  gtk_application_set_menubar(app_, G_MENU_MODEL(bar));
  for (GMenu* m : {bar, appMenu, s1, s2, edit, e1, e2, view, v1, v2, v3, win, w1, w2}) g_object_unref(m);
}

void GtkShell::restoreSize() {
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
    height = std::min(height, geometry.height - 40);
  }
  int savedWidth = defaults_.intForKey(frameKey("width"));
  int savedHeight = defaults_.intForKey(frameKey("height"));
  if (savedWidth > 0 && savedHeight > 0) {
    width = savedWidth;
    height = savedHeight;
  }
  width = std::max(width, static_cast<int>(K::minWidth));
  height = std::max(height, static_cast<int>(K::minHeight));
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  if (defaults_.boolForKey(frameKey("maximized"))) gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkShell::saveWindowState() {
  if (window_ == nullptr) return;
  bool maximized = gtk_window_is_maximized(GTK_WINDOW(window_));
  // The size of a maximized window is the screen's, not the user's.
  if (!maximized && !gtk_window_is_fullscreen(GTK_WINDOW(window_))) {
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(window_), &width, &height);
    if (width > 0 && height > 0) {
      if (defaults_.intForKey(frameKey("width")) != width) defaults_.setInt(frameKey("width"), width);
      if (defaults_.intForKey(frameKey("height")) != height) defaults_.setInt(frameKey("height"), height);
    }
  }
  if (defaults_.boolForKey(frameKey("maximized")) != maximized) defaults_.setBool(frameKey("maximized"), maximized);
}

void GtkShell::buildAndShowWindow() {
  if (window_ != nullptr) {
    present();
    return;
  }
  buildMenus();
  window_ = gtk_application_window_new(app_);
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  gtk_window_set_title(GTK_WINDOW(window_), "Quillory Desk");
  gtk_window_set_icon_name(GTK_WINDOW(window_), std::string(K::appId).c_str());
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  gtk_widget_set_size_request(window_, static_cast<int>(K::minWidth), static_cast<int>(K::minHeight));
  restoreSize();

  overlay_ = gtk_overlay_new();
  gtk_window_set_child(GTK_WINDOW(window_), overlay_);
  status_ = std::make_unique<StatusScreen>([this](ReadyButton b) {
    if (controller_ == nullptr) return;
    switch (b) {
      case ReadyButton::quit: controller_->quit(); break;
      case ReadyButton::cancel: controller_->cancelSetup(); break;
      case ReadyButton::showLog: controller_->showLog(); break;
      case ReadyButton::reveal: controller_->revealCopy(); break;
      case ReadyButton::tryAgain: controller_->tryAgain(); break;
    }
  });
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), status_->widget());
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
  auto later = +[](GtkShell* self) {
    if (self->saveTimer_ != 0) g_source_remove(self->saveTimer_);
    self->saveTimer_ = g_timeout_add(
        500,
        +[](gpointer data) -> gboolean {
          auto* s = static_cast<GtkShell*>(data);
          s->saveTimer_ = 0;
          s->saveWindowState();
          return G_SOURCE_REMOVE;
        },
        self);
  };
  g_signal_connect_swapped(window_, "notify::default-width", G_CALLBACK(later), this);
  g_signal_connect_swapped(window_, "notify::default-height", G_CALLBACK(later), this);
  g_signal_connect_swapped(window_, "notify::maximized", G_CALLBACK(later), this);

  // Escape presses Cancel while the status screen offers it.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkShell*>(data);
                     if (keyval != GDK_KEY_Escape || !self->status_) return FALSE;
                     return self->status_->escape();
                   }),
                   this);
  gtk_widget_add_controller(window_, keys);

  if (controller_ != nullptr) {
    controller_->ready().setRenderer([this](const ReadyViewModel& m) { statusChanged(m); });
    statusChanged(controller_->ready().model());
  }
  // GTK gives a new window's first focusable widget the focus, which would
  // select the whole detail text: no focus there until the user clicks it.
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(firstActivation), nullptr);
  // WebKit sets up its GL display with its first web context. Set up after the
  // window's first GL frame (the board view comes later), the web view's frames
  // reach GTK's GL renderer as textures without an id and it aborts (GTK 4.8,
  // WebKitGTK 2.50, Wayland). Made before the first frame, it works.
  webkit_web_context_get_default();
  gtk_window_present(GTK_WINDOW(window_));
  trace::line("window", "presented");
}

void GtkShell::statusChanged(const ReadyViewModel& model) {
  if (!status_) return;
  status_->render(model);
  if (board_ == nullptr) {
    statusHidden_ = model.hidden;
    return;
  }
  GtkWidget* web = board_->widget();
  // The page takes keys only while it is on screen.
  gtk_widget_set_can_focus(web, model.hidden);
  gtk_widget_set_can_target(web, model.hidden);
  if (model.hidden && !statusHidden_) gtk_widget_grab_focus(web);
  statusHidden_ = model.hidden;
}

std::unique_ptr<BoardView> GtkShell::createBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate) {
  auto view = std::make_unique<WebKitBoardView>(config, delegate, *controller_, boardPort_);
  board_ = view.get();
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), view->widget());
  bool shown = status_ && status_->shown();
  gtk_widget_set_can_focus(view->widget(), !shown);
  gtk_widget_set_can_target(view->widget(), !shown);
  return view;
}

void GtkShell::present() {
  if (window_ == nullptr) return;
  gtk_window_present(GTK_WINDOW(window_));
  trace::line("window", "presented");
}

void GtkShell::terminate() {
  if (quitting_) return;
  quitting_ = true;
  saveWindowState();
  trace::line("quit", "");
  g_application_quit(G_APPLICATION(app_));
}

void GtkShell::showAboutPanel(const std::string& name, const std::string& credits) {
  GtkWindow* parent =
      (window_ != nullptr && gtk_widget_get_visible(window_)) ? GTK_WINDOW(window_) : nullptr;
  std::string icon(K::appId);
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  if (!gtk_icon_theme_has_icon(theme, icon.c_str())) icon = "application-x-executable";
  gtk_show_about_dialog(parent, "program-name", name.c_str(), "version", QUILLORY_SHORT_VERSION, "logo-icon-name",
                        icon.c_str(), "comments", credits.c_str(), "title", ("About " + name).c_str(), nullptr);
  trace::line("about", name);
}

}  // namespace quillory
