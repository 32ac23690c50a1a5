// The page's permission requests, by kind, answered by the controller.
#include <string>

#include "platform/linux/gtk/board_page_requests.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

namespace {

// The request's runtime GObject type picks the kind. A type not listed ends as other, so the
// controller is still asked about it.
PermissionKind kindOf(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Tested before the devices, so that a screen capture is reported as screen whatever the two
    // device checks would say.
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::screen;
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    // The pair comes before either device alone: with video and audio both true, the next line
    // would report just a camera, yet allowing the request grants both.
    if (video && audio) return PermissionKind::cameraAndMicrophone;
    if (video) return PermissionKind::camera;
    if (audio) return PermissionKind::microphone;
    return PermissionKind::other;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::pointerLock;
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::deviceInfo;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::mediaKeys;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PermissionKind::storageAccess;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::clipboard;
  return PermissionKind::other;
}

}  // namespace

// The delegate's answer is applied before this returns, so the request needs no extra reference.
// TRUE keeps WebKit's default handler from answering as well.
gboolean decidePermission(BoardViewDelegate& delegate, WebKitWebView* view, WebKitPermissionRequest* request) {
  const bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request);
  const bool allow = delegate.decidePermission(kindOf(request));
  // The address of the view's page, used for the trace alone; null before anything has loaded.
  const char* uri = webkit_web_view_get_uri(view);
  trace::line(media ? "media" : "permission",
              std::string(allow ? "granted " : "denied ") + G_OBJECT_TYPE_NAME(request) + " " + (uri ? uri : ""));
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace quillory
