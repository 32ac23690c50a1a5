// Notifications on the desktop, through the application's own notification
// API (GIO picks the desktop's service when the first one is sent).
#include <gio/gio.h>

#include "platform/linux/gtk/gtk_workspace.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

void GtkWorkspace::showNotification(const DesktopNotification& n) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !g_application_get_is_registered(app)) return;
  GNotification* notification = g_notification_new(n.title.c_str());
  if (!n.body.empty()) g_notification_set_body(notification, n.body.c_str());
  // The window's raise command, which also brings back a closed window.
  g_notification_set_default_action(notification, "app.present-window");
  g_application_send_notification(app, n.id.c_str(), notification);
  g_object_unref(notification);
  trace::line("desktop-notification", "sent " + n.id);
}

void GtkWorkspace::withdrawNotification(const std::string& id) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !g_application_get_is_registered(app)) return;
  g_application_withdraw_notification(app, id.c_str());
  trace::line("desktop-notification", "withdrawn " + id);
}

}  // namespace quillory
