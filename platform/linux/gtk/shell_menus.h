#pragma once
// The menus, laid out in menus.ui and compiled into the binary. Their items
// name the commands of shell_actions.h.
#include <gtk/gtk.h>

namespace quillory {

// Gives `app` its menu bar, labelled from the app's own catalog.
void setMenubar(GtkApplication* app);

}  // namespace quillory
