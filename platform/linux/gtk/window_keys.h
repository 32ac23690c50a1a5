#pragma once
// Keys the window takes before the focused widget or the page sees them.
#include <gtk/gtk.h>

#include <functional>

namespace quillory {

// Escape anywhere in `window` asks `press`, which says whether it used the key.
void onEscape(GtkWidget* window, std::function<bool()> press);

}  // namespace quillory
