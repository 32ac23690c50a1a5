#pragma once
// The application's commands, as menus.ui names them (app.NAME), and the keys
// registered for them. A new command is a row in shell_actions.cpp, and an
// <item> in menus.ui when the primary menu offers it.
#include <gtk/gtk.h>

#include "app/ports.h"

namespace quillory {

class AppDelegate;

// What the commands act on. The shell answers; any of it may not exist yet
// when a command comes.
class CommandTarget {
 public:
  virtual AppDelegate* controller() const = 0;
  virtual GtkWindow* window() const = 0;
  virtual void present() = 0;

 protected:
  ~CommandTarget() = default;
};

// Adds every command to `app`; `target` outlives them.
void addShellActions(GtkApplication* app, CommandTarget& target);
// Enables each command the controller's states name, greys out the others of them.
void enableShellActions(GtkApplication* app, const CommandStates& states);

}  // namespace quillory
