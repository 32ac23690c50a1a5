// The page's permission requests: capture for the board only, nothing else.
#include <string>

#include "platform/linux/gtk/board_page_requests.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

gboolean decidePermission(BoardViewDelegate& delegate, WebKitWebView* view, WebKitPermissionRequest* request) {
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    // WebKitGTK names no requesting frame: the main frame's origin decides here,
    // and frames of other origins have no capture API (the web process extension).
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && *uri != '\0') {
      WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
      const char* scheme = webkit_security_origin_get_protocol(origin);
      const char* host = webkit_security_origin_get_host(origin);
      allow = delegate.decideMediaCapture(scheme != nullptr ? scheme : "", host != nullptr ? host : "",
                                             webkit_security_origin_get_port(origin));
      webkit_security_origin_unref(origin);
    }
    trace::line("media", std::string(allow ? "granted " : "denied ") + (uri ? uri : ""));
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace quillory
