#pragma once
// The mouse's back and forward buttons (8 and 9) anywhere in the window: the
// app's back and forward commands, which the controller allows or not.
#include <gtk/gtk.h>

namespace quillory {

void onHistoryButtons(GtkWidget* window);

}  // namespace quillory
