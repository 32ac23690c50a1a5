#pragma once
// Links and files dropped on the board's web view, as navigations. WebKit's
// own drop target loads a dropped URL in the main frame and runs a dropped
// javascript: URL in the board's page without asking the link rule; a drop
// target of ours, ahead of WebKit's, takes every drop that carries a URL and
// sends each one where a clicked link would go. Drops of text alone are
// WebKit's (into a text field, or to the page's own drop handler).
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "app/ports.h"

namespace quillory {

class BoardDrops {
 public:
  BoardDrops(WebKitWebView* view, BoardViewDelegate& delegate);
  ~BoardDrops();
  BoardDrops(const BoardDrops&) = delete;
  BoardDrops& operator=(const BoardDrops&) = delete;

  // Each URL of a drop as a new main-frame navigation: the first that stays
  // in the app is loaded, each one for the desktop handed over once. Whether
  // any went somewhere.
  bool navigate(const std::vector<std::string>& urls);

 private:
  gboolean onDrop(GdkDrop* drop);

  WebKitWebView* view_;
  BoardViewDelegate& delegate_;
  GtkDropTargetAsync* target_;
  GCancellable* cancellable_;  // the drops still being read, cancelled when the view goes
};

}  // namespace quillory
