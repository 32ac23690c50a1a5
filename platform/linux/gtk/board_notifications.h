#pragma once
// The page's web notifications: which origins WebKit treats as granted, and
// each notification the page shows, passed to the delegate.
#include <webkit/webkit.h>

#include <map>

#include "app/ports.h"

namespace quillory {

class BoardNotifications {
 public:
  BoardNotifications(WebKitWebView* view, BoardViewDelegate& delegate);
  ~BoardNotifications();
  BoardNotifications(const BoardNotifications&) = delete;
  BoardNotifications& operator=(const BoardNotifications&) = delete;

 private:
  void grantOrigins(WebKitWebContext* context);
  gboolean show(WebKitNotification* notification);
  void closed(WebKitNotification* notification);

  WebKitWebView* view_;
  WebKitWebContext* context_;
  BoardViewDelegate& delegate_;
  std::map<guint64, WebKitNotification*> shown_;  // held until the page closes them
};

}  // namespace quillory
