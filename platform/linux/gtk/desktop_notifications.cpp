// Notifications on the desktop, through the application's own notification
// API (GIO picks the desktop's service when the first one is sent).
#include <gio/gio.h>

#include <string>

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
  notificationSent_[n.id] = g_get_monotonic_time();
  trace::line("desktop-notification", "sent " + n.id);
}

namespace {

// GIO's freedesktop backend can close a notification only once the server has
// answered with its number; a withdrawal before that is dropped and the
// notification stays on screen. Servers answer within milliseconds.
constexpr gint64 kServerAnswerMicroseconds = 500 * 1000;

void withdraw(const std::string& id) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !g_application_get_is_registered(app)) return;
  g_application_withdraw_notification(app, id.c_str());
  trace::line("desktop-notification", "withdrawn " + id);
}

}  // namespace

void GtkWorkspace::withdrawNotification(const std::string& id) {
  const auto sent = notificationSent_.find(id);
  gint64 wait = 0;
  if (sent != notificationSent_.end()) {
    wait = sent->second + kServerAnswerMicroseconds - g_get_monotonic_time();
    notificationSent_.erase(sent);
  }
  if (wait <= 0) {
    withdraw(id);
    return;
  }
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(wait / 1000 + 1),
      +[](gpointer data) -> gboolean {
        withdraw(*static_cast<std::string*>(data));
        return G_SOURCE_REMOVE;
      },
      new std::string(id), +[](gpointer data) { delete static_cast<std::string*>(data); });
}

}  // namespace quillory
