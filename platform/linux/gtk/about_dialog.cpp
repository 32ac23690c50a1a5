/*
 * Shows GTK's stock About dialog with the caller's name and credits and the build's version.
 */
#include "platform/linux/gtk/about_dialog.h"

#include "app/settings.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

void showAboutDialog(GtkWidget* window, const std::string& name, const std::string& credits) {
  GtkWindow* parent = (window != nullptr && gtk_widget_get_visible(window)) ? GTK_WINDOW(window) : nullptr;
  std::string icon(K::appId);
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  // An icon theme without the app's icon, as when it runs uninstalled, gets a generic one instead
  // of a missing-image picture.
  if (!gtk_icon_theme_has_icon(theme, icon.c_str())) icon = "application-x-executable";
  gtk_show_about_dialog(parent, "program-name", name.c_str(), "version", QUILLORY_BUILD_VERSION, "logo-icon-name",
                        icon.c_str(), "comments", credits.c_str(), nullptr);
  trace::line("about", name);
}

}  // namespace quillory
