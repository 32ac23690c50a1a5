// The page's commands once the controller allows them: print, find, history.
#include <string>

#include "platform/linux/gtk/board_web_view.h"
#include "platform/linux/gtk/find_bar.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

// A print operation per print: the dialog runs its own loop and returns when
// it closes; the operation then lives until its pages are out.
void WebKitBoardView::print() {
  WebKitPrintOperation* operation = webkit_print_operation_new(view_);
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_));
  trace::line("print", "dialog");
  const WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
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
