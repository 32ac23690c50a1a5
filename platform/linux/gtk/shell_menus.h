#pragma once
// The window's header bar with its primary menu, and the Keyboard Shortcuts
// window, laid out in menus.ui and shortcuts.ui and compiled into the binary.
// Their items name the commands of shell_actions.h.
#include <gtk/gtk.h>

namespace quillory {

// A new reference to a header bar for the window: its title, and the primary
// menu's button (F10).
GtkWidget* newHeaderBar();

// Opens the primary menu of `window`'s header bar. (F10 is an application key:
// GTK's own binding comes after the web view, which takes every key.)
void openPrimaryMenu(GtkWindow* window);
// Closes it: a window that goes away with its menu open leaves GTK warning.
void closePrimaryMenu(GtkWindow* window);

// The Keyboard Shortcuts window over `parent`, made anew each time.
void showShortcutsWindow(GtkWindow* parent);

}  // namespace quillory
