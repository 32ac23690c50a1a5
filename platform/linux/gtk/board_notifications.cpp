#include "platform/linux/gtk/board_notifications.h"

#include <string>
#include <vector>

#include "platform/linux/gtk/trace.h"

namespace quillory {

namespace {

// WebKit answers a request made without a click "denied", even for an origin
// it has granted and whose Notification.permission reads "granted": a board
// that asks at load and tests the answer would never notify. Where the grant
// stands and no click is being handled, the request is answered with the
// grant; any other goes to WebKit, and on to the app, as before.
constexpr const char* kRequestPermissionAnswersTheGrant = R"JS((function () {
  if (typeof Notification !== 'function' || typeof Notification.requestPermission !== 'function') return;
  var ask = Notification.requestPermission;
  Object.defineProperty(Notification, 'requestPermission', {
    configurable: true, writable: true,
    value: function requestPermission(callback) {
      var clicked = !!(self.navigator && navigator.userActivation && navigator.userActivation.isActive);
      if (Notification.permission !== 'granted' || clicked) return ask.apply(this, arguments);
      var answer = Promise.resolve('granted');
      if (typeof callback === 'function') answer.then(callback);
      return answer;
    }
  });
})();)JS";

}  // namespace

BoardNotifications::BoardNotifications(WebKitWebView* view, BoardViewDelegate& delegate)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      context_(WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(view)))),
      delegate_(delegate) {
  WebKitUserScript* script =
      webkit_user_script_new(kRequestPermissionAnswersTheGrant, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
  webkit_user_script_unref(script);
  // Each page process gets its granted origins as it starts; a request of a
  // page still reaches permission-request, the delegate's to answer.
  g_signal_connect_swapped(
      context_, "initialize-notification-permissions",
      G_CALLBACK(+[](BoardNotifications* self, WebKitWebContext* context) { self->grantOrigins(context); }), this);
  g_signal_connect_swapped(view_, "show-notification",
                           G_CALLBACK(+[](BoardNotifications* self, WebKitNotification* n) { return self->show(n); }),
                           this);
}

// Handlers are cut before the references go, since each carries a bare pointer to this object.
// Notifications still showing are let go, not closed.
BoardNotifications::~BoardNotifications() {
  for (auto& [id, notification] : shown_) {
    g_signal_handlers_disconnect_by_data(notification, this);
    g_object_unref(notification);
  }
  g_signal_handlers_disconnect_by_data(context_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(context_);
  g_object_unref(view_);
}

void BoardNotifications::grantOrigins(WebKitWebContext* context) {
  GList* allowed = nullptr;
  std::string traced;
  for (const std::string& origin : delegate_.notificationOrigins()) {
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
    traced += " " + origin;
  }
  // The null is the list of denied origins: none is denied up front, so a page outside the granted
  // list can still ask.
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  trace::line("notification", "granted" + traced);
}

// WebKit names no origin here: it has already refused every page it did not
// grant, and the delegate answers for the page in the main frame.
gboolean BoardNotifications::show(WebKitNotification* notification) {
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  PageNotification page{webkit_notification_get_id(notification), title ? title : "", body ? body : ""};
  if (!delegate_.showNotification(page)) {
    trace::line("notification", "refused " + page.title);
    // For an id not held yet no "closed" handler is connected, so the delegate hears nothing more
    // of what it refused.
    webkit_notification_close(notification);
    return TRUE;
  }
  trace::line("notification", "shown " + page.title);
  // An id already held keeps its first entry: no second handler is connected, which would report
  // the close twice, and the reference just taken is given back below.
  if (shown_.emplace(page.id, WEBKIT_NOTIFICATION(g_object_ref(notification))).second) {
    g_signal_connect_swapped(notification, "closed",
                             G_CALLBACK(+[](BoardNotifications* self, WebKitNotification* n) { self->closed(n); }),
                             this);
  } else {
    g_object_unref(notification);
  }
  return TRUE;
}

void BoardNotifications::closed(WebKitNotification* notification) {
  const guint64 id = webkit_notification_get_id(notification);
  trace::line("notification", "closed " + std::to_string(id));
  delegate_.notificationClosed(id);
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  g_signal_handlers_disconnect_by_data(it->second, this);
  g_object_unref(it->second);
  shown_.erase(it);
}

}  // namespace quillory
