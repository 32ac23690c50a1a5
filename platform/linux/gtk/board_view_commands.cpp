// The page's commands once the controller allows them: print, find, history.
#include <string>

#include "platform/linux/gtk/board_web_view.h"
#include "platform/linux/gtk/find_bar.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {
namespace {

// WebKit destroys its print dialog once the dialog has answered; a dialog
// closed with Escape is already destroyed by then (GTK 4 windows are, unless
// they hide on close), and WebKit's second destroy is a critical warning.
// Hidden instead, the dialog is WebKit's alone to destroy.
void hideOnCloseWhenShown(GListModel* toplevels, guint position, guint, guint added, gpointer) {
  for (guint i = position; i < position + added; ++i) {
    GObject* window = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
    if (GTK_IS_DIALOG(window)) gtk_window_set_hide_on_close(GTK_WINDOW(window), TRUE);
    g_object_unref(window);
  }
}

}  // namespace

// A print operation per print: the dialog runs its own loop and returns when
// it closes; the operation then lives until its pages are out.
void WebKitBoardView::print() {
  // A command arriving while the dialog's loop runs (over D-Bus, say) opens no second one.
  static bool dialogShown = false;
  if (dialogShown) return;
  WebKitPrintOperation* operation = webkit_print_operation_new(view_);
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_));
  trace::line("print", "dialog");
  dialogShown = true;
  GListModel* toplevels = gtk_window_get_toplevels();
  const gulong watch = g_signal_connect(toplevels, "items-changed", G_CALLBACK(hideOnCloseWhenShown), nullptr);
  const WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
  g_signal_handler_disconnect(toplevels, watch);
  dialogShown = false;
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    trace::line("print", "cancelled");
    g_object_unref(operation);
    return;
  }
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     trace::line("print", std::string("failed ") + (error != nullptr ? error->message : ""));
                   }),
                   nullptr);
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) {
                     trace::line("print", "finished");
                     g_object_unref(op);
                   }),
                   nullptr);
}

void WebKitBoardView::find(FindStep step) {
  if (!findBar_) {
    // Over the page, in the overlay the page is the child of; re-parenting
    // the web view itself is what this avoids.
    GtkWidget* overlay = gtk_widget_get_parent(GTK_WIDGET(view_));
    if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) return;
    findBar_ = std::make_unique<FindBar>(view_, GTK_OVERLAY(overlay));
  }
  findBar_->go(step);
}

void WebKitBoardView::goBack() {
  if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
}

void WebKitBoardView::goForward() {
  if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
}

}  // namespace quillory
