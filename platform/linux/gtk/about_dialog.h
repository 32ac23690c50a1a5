#pragma once
// The About window: name, version, icon and credits.
#include <gtk/gtk.h>

#include <string>

namespace quillory {

// Over `window` while it shows, on its own otherwise.
void showAboutDialog(GtkWidget* window, const std::string& name, const std::string& credits);

}  // namespace quillory
