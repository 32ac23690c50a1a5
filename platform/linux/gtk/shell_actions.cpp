#include "platform/linux/gtk/shell_actions.h"

#include <array>
#include <string>

#include "app/app_delegate.h"
#include "platform/linux/gtk/board_web_view.h"

namespace quillory {
namespace {

CommandTarget& targetOf(gpointer data) { return *static_cast<CommandTarget*>(data); }

using Activate = void (*)(GSimpleAction*, GVariant*, gpointer);

// An application action and the keys registered for it (nullptr-terminated).
struct Command {
  GActionEntry action;
  std::array<const char*, 4> accels;
};

constexpr Command command(const char* name, Activate activate, std::array<const char*, 4> accels = {}) {
  return {{name, activate, nullptr, nullptr, nullptr, {}}, accels};
}

template <void (AppDelegate::*run)()>
void onControllerAction(GSimpleAction*, GVariant*, gpointer data) {
  if (AppDelegate* c = targetOf(data).controller()) (c->*run)();
}

template <void (*run)(GtkWindow*)>
void onWindowAction(GSimpleAction*, GVariant*, gpointer data) {
  if (GtkWindow* w = targetOf(data).window()) run(w);
}

void toggle(GtkWindow* w, gboolean (*isOn)(GtkWindow*), void (*on)(GtkWindow*), void (*off)(GtkWindow*)) {
  (isOn(w) ? off : on)(w);
}

void toggleFullscreen(GtkWindow* w) {
  toggle(w, gtk_window_is_fullscreen, gtk_window_fullscreen, gtk_window_unfullscreen);
}

void toggleMaximized(GtkWindow* w) { toggle(w, gtk_window_is_maximized, gtk_window_maximize, gtk_window_unmaximize); }

void bringToFront(GSimpleAction*, GVariant*, gpointer data) {
  CommandTarget& target = targetOf(data);
  if (target.window() != nullptr) target.present();
}

// An Edit command goes to the page when it has the focus, otherwise to the
// focused widget as GTK's own action.
void editCommand(CommandTarget& target, const char* webkitCommand, const char* gtkAction) {
  GtkWindow* window = target.window();
  if (window == nullptr) return;
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  WebKitBoardView* board = target.board();
  if (board != nullptr && focus != nullptr &&
      (focus == board->widget() || gtk_widget_is_ancestor(focus, board->widget()))) {
    board->editingCommand(webkitCommand);
    return;
  }
  if (focus != nullptr) gtk_widget_activate_action(focus, gtkAction, nullptr);
}

}  // namespace

// Keys are registered for the app's own commands only: an Edit item shows its
// shortcut in the menu but leaves the key to the focused page.
void addShellActions(GtkApplication* app, CommandTarget& target) {
  static constexpr Command commands[] = {
      command("about", onControllerAction<&AppDelegate::about>),
      command("quit", onControllerAction<&AppDelegate::quit>, {"<Control>q"}),
      command("reload", onControllerAction<&AppDelegate::reloadBoard>, {"<Control>r"}),
      command("actual-size", onControllerAction<&AppDelegate::actualSize>, {"<Control>0", "<Control>KP_0"}),
      command("zoom-in", onControllerAction<&AppDelegate::zoomIn>,
              {"<Control>plus", "<Control>equal", "<Control>KP_Add"}),
      command("zoom-out", onControllerAction<&AppDelegate::zoomOut>, {"<Control>minus", "<Control>KP_Subtract"}),
      command("fullscreen", onWindowAction<toggleFullscreen>, {"<Control><Super>f", "F11"}),
      command("minimize", onWindowAction<gtk_window_minimize>, {"<Control>m"}),
      command("zoom-window", onWindowAction<toggleMaximized>),
      command("close", onWindowAction<gtk_window_close>, {"<Control>w"}),
      command("present-window", bringToFront),
      command("undo", [](GSimpleAction*, GVariant*, gpointer t) { editCommand(targetOf(t), "Undo", "text.undo"); }),
      command("redo", [](GSimpleAction*, GVariant*, gpointer t) { editCommand(targetOf(t), "Redo", "text.redo"); }),
      command("cut",
              [](GSimpleAction*, GVariant*, gpointer t) { editCommand(targetOf(t), "Cut", "clipboard.cut"); }),
      command("copy",
              [](GSimpleAction*, GVariant*, gpointer t) { editCommand(targetOf(t), "Copy", "clipboard.copy"); }),
      command("paste",
              [](GSimpleAction*, GVariant*, gpointer t) { editCommand(targetOf(t), "Paste", "clipboard.paste"); }),
      command("paste-plain",
              [](GSimpleAction*, GVariant*, gpointer t) {
                editCommand(targetOf(t), "PasteAsPlainText", "clipboard.paste");
              }),
      command("delete",
              [](GSimpleAction*, GVariant*, gpointer t) { editCommand(targetOf(t), "Delete", "selection.delete"); }),
      command("select-all",
              [](GSimpleAction*, GVariant*, gpointer t) {
                editCommand(targetOf(t), "SelectAll", "selection.select-all");
              }),
  };
  for (const Command& c : commands) {
    g_action_map_add_action_entries(G_ACTION_MAP(app), &c.action, 1, &target);
    std::string detailed = std::string("app.") + c.action.name;
    gtk_application_set_accels_for_action(app, detailed.c_str(), c.accels.data());
  }
}

}  // namespace quillory
