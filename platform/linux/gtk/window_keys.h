#pragma once
// Keys the window takes before the focused widget or the page sees them.
#include <gtk/gtk.h>

#include <functional>

namespace quillory {

// Escape anywhere in `window` asks `press`, which says whether it used the key.
void onEscape(GtkWidget* window, std::function<bool()> press);

// GTK's interactive debugger opens on Ctrl+Shift+I or Ctrl+Shift+D in any of
// its windows, where a user may change anything of the app: every window of
// the app takes those keys first, unless the developer tools are on.
void keepDebuggerKeysOff();

// Ctrl+Q quits from a window the application does not know of (the print
// dialog, which runs a loop of its own while it shows).
void quitFromEveryWindow();
// Closes every window but `main`, so that a dialog's own loop ends.
void closeDialogs(GtkWindow* main);

}  // namespace quillory
