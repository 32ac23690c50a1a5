/*
 * Ties the application's commands to their handlers, keys and enabling states through one table,
 * kCommands. addShellActions walks it to register each row on the GtkApplication, with the
 * CommandTarget as user data. A later activation, by key or by menu, casts that pointer back and
 * asks the target for its controller or window at that moment. enableShellActions walks the same
 * table and finds the actions by name, so addShellActions has to run first.
 */
#include "platform/linux/gtk/shell_actions.h"

#include <array>
#include <string>

#include "controller/app_delegate.h"
#include "platform/linux/gtk/board_web_view.h"
#include "platform/linux/gtk/shell_menus.h"

namespace quillory {
namespace {

// `data` is the `&target` that addShellActions registered, a CommandTarget pointer before it
// became void*, so the cast back has to name that same type.
CommandTarget& targetOf(gpointer data) { return *static_cast<CommandTarget*>(data); }

using Activate = void (*)(GSimpleAction*, GVariant*, gpointer);

// A flag of CommandStates. Named, as clang-format 14 and 19 lay out
// `bool CommandStates::* name` each its own way.
using EnabledBy = bool CommandStates::*;

// An application action, the keys registered for it (nullptr-terminated),
// and the controller's state that enables it (none: always enabled).
struct Command {
  GActionEntry action;
  // Room for three keys at most: GTK reads the list up to a nullptr, and unfilled slots are null.
  // zoom-in fills three and the fourth ends its list; a fourth key would leave no end.
  std::array<const char*, 4> accels;
  EnabledBy enabledBy = nullptr;
};

constexpr Command command(const char* name, Activate activate, std::array<const char*, 4> accels = {},
                          EnabledBy enabledBy = nullptr) {
  // The nulls after `activate` make a plain action: no parameter type, no state and no state
  // change handler.
  return {{name, activate, nullptr, nullptr, nullptr, {}}, accels, enabledBy};
}

// The method is a template argument, so each one gets a plain function of its own that fits
// GActionEntry's C callback, where a capturing lambda would not. Without a controller the command
// does nothing.
template <void (AppDelegate::*run)()>
void onControllerAction(GSimpleAction*, GVariant*, gpointer data) {
  if (AppDelegate* c = targetOf(data).controller()) (c->*run)();
}

template <void (*run)(GtkWindow*)>
void onWindowAction(GSimpleAction*, GVariant*, gpointer data) {
  if (GtkWindow* w = targetOf(data).window()) run(w);
}

void toggleFullscreen(GtkWindow* w) {
  (gtk_window_is_fullscreen(w) ? gtk_window_unfullscreen : gtk_window_fullscreen)(w);
}

void bringToFront(GSimpleAction*, GVariant*, gpointer data) {
  CommandTarget& target = targetOf(data);
  if (target.window() != nullptr) target.present();
}

constexpr auto kReload = &CommandStates::reload;
constexpr auto kZoom = &CommandStates::zoom;
constexpr auto kPage = &CommandStates::page;
constexpr auto kRestartBoard = &CommandStates::restartBoard;
constexpr auto kStopBoard = &CommandStates::stopBoard;
constexpr auto kRepairBoard = &CommandStates::repairBoard;

// Keys the page handles itself (copy, paste, undo, select all) are left to it.
constexpr Command kCommands[] = {
    command("about", onControllerAction<&AppDelegate::about>),
    command("quit", onControllerAction<&AppDelegate::quit>, {"<Control>q"}),
    command("reload", onControllerAction<&AppDelegate::reloadBoard>, {"<Control>r"}, kReload),
    command("actual-size", onControllerAction<&AppDelegate::actualSize>, {"<Control>0", "<Control>KP_0"}, kZoom),
    command("zoom-in", onControllerAction<&AppDelegate::zoomIn>, {"<Control>plus", "<Control>equal", "<Control>KP_Add"},
            kZoom),
    command("zoom-out", onControllerAction<&AppDelegate::zoomOut>, {"<Control>minus", "<Control>KP_Subtract"}, kZoom),
    command("fullscreen", onWindowAction<toggleFullscreen>, {"<Control><Super>f", "F11"}),
    command("minimize", onWindowAction<gtk_window_minimize>, {"<Control>m"}),
    command("close", onWindowAction<gtk_window_close>, {"<Control>w"}),
    command("main-menu", onWindowAction<openPrimaryMenu>, {"F10"}),
    command("shortcuts", onWindowAction<showShortcutsWindow>, {"<Control>question"}),
    command("present-window", bringToFront),
    command("print", onControllerAction<&AppDelegate::print>, {"<Control>p"}, kPage),
    command("find", onControllerAction<&AppDelegate::find>, {"<Control>f"}, kPage),
    command("find-next", onControllerAction<&AppDelegate::findNext>, {"<Control>g"}, kPage),
    command("find-previous", onControllerAction<&AppDelegate::findPrevious>, {"<Control><Shift>g"}, kPage),
    command("back", onControllerAction<&AppDelegate::goBack>, {"<Alt>Left"}, kPage),
    command("forward", onControllerAction<&AppDelegate::goForward>, {"<Alt>Right"}, kPage),
    command("restart-board", onControllerAction<&AppDelegate::restartBoard>, {}, kRestartBoard),
    command("stop-board", onControllerAction<&AppDelegate::stopBoard>, {}, kStopBoard),
    command("repair-board", onControllerAction<&AppDelegate::repairBoard>, {}, kRepairBoard),
    command("copy-problem-report", onControllerAction<&AppDelegate::copyProblemReport>),
    command("save-problem-report", onControllerAction<&AppDelegate::saveProblemReport>),
};

}  // namespace

void addShellActions(GtkApplication* app, CommandTarget& target) {
  for (const Command& c : kCommands) {
    g_action_map_add_action_entries(G_ACTION_MAP(app), &c.action, 1, &target);
    std::string detailed = std::string("app.") + c.action.name;
    // A row without keys passes a list that starts with nullptr, which leaves its action with no
    // accelerator.
    gtk_application_set_accels_for_action(app, detailed.c_str(), c.accels.data());
  }
}

void enableShellActions(GtkApplication* app, const CommandStates& states) {
  for (const Command& c : kCommands) {
    // A row without a flag keeps the enabled state it was registered with.
    if (c.enabledBy == nullptr) continue;
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app), c.action.name);
    // The lookup gives null for an action not registered; the type check is false for null too, so
    // such a row is passed over.
    if (G_IS_SIMPLE_ACTION(action)) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), states.*c.enabledBy);
  }
}

}  // namespace quillory
