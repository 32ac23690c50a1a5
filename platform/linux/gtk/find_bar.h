#pragma once
// Find in the page: a search bar over the top end of the board, made on the
// first Find. Typing searches (any case, wrapping round); Enter and Ctrl+G go
// to the next match, Shift+Enter and Ctrl+Shift+G to the previous one; the bar
// counts the matches ("2 of 5") or says none was found. Escape closes it,
// clears the highlight and gives the keys back to the page.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include "app/ports.h"

namespace quillory {

class FindBar {
 public:
  // Joins `overlay`, whose child is `view`, just above the page: the status
  // screen, when it shows, stays on top.
  FindBar(WebKitWebView* view, GtkOverlay* overlay);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  void go(FindStep step);

 private:
  void open();
  void close();
  void search();
  void step(bool forward);
  void show(const std::string& text);
  void onFound(guint matches);
  void onNotFound();
  void onClosed();

  WebKitWebView* view_;
  WebKitFindController* finder_;
  GtkWidget* bar_;
  GtkWidget* entry_;
  GtkWidget* label_;
  guint matches_ = 0;  // in the page, as WebKit counts them
  guint index_ = 0;    // the current one, from 1; WebKit does not say which
};

}  // namespace quillory
