#pragma once
// Who takes the keys in the window, and what a screen reader reaches.
#include <gtk/gtk.h>

namespace quillory {

// The page takes keys and clicks only while it is on screen; nor does a
// screen reader wander into it under the status screen.
void setPageReachable(GtkWidget* page, bool reachable);

// GTK gives a new window's first focusable widget the focus, which would
// select the whole detail text: no focus there until the user clicks it.
void keepFirstFocusOffText(GtkWindow* window);

}  // namespace quillory
