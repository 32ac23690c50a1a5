#pragma once
// The board's web view on WebKitGTK 6.0: the BoardView port, plus the glue
// that turns WebKit's policy, dialog, permission and download signals into
// the controller's calls.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <set>
#include <string>

#include "app/app_delegate.h"
#include "app/ports.h"

namespace quillory {

// A load failure as WebKitGTK reports it, in the URL-loading terms the
// controller's predicates know (connection refused → -1004 and so on).
LoadError translateLoadError(const GError* error, const std::string& failingURI);

class WebKitBoardView final : public BoardView {
 public:
  WebKitBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate, AppDelegate& controller,
                  std::int64_t boardPort);
  ~WebKitBoardView() override;
  WebKitBoardView(const WebKitBoardView&) = delete;
  WebKitBoardView& operator=(const WebKitBoardView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* view() const { return view_; }

  void load(const std::string& url, Seconds timeout) override;
  void reload() override;
  std::optional<std::string> currentURL() const override;
  double zoom() const override;
  void setZoom(double zoom) override;

  // The Edit menu: a WebKit editing command ("Copy", "Delete", …).
  void editingCommand(const char* command);

 private:
  static WebKitNetworkSession* makeSession();
  void cancelTimeout();
  void onLoadChanged(WebKitLoadEvent event);
  gboolean onLoadFailed(const char* uri, GError* error);
  gboolean onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool divertMainFrame(const char* uri);
  GtkWidget* onCreate(WebKitNavigationAction* action);
  gboolean onScriptDialog(WebKitScriptDialog* dialog);
  gboolean onFileChooser(WebKitFileChooserRequest* request);
  gboolean onPermission(WebKitPermissionRequest* request);
  void onDownloadStarted(WebKitDownload* download);

  BoardViewDelegate& delegate_;
  AppDelegate& controller_;
  std::int64_t boardPort_;
  WebKitNetworkSession* session_ = nullptr;
  WebKitWebView* view_ = nullptr;
  guint timeout_ = 0;
  std::string timeoutURL_;
  bool swallowCancel_ = false;  // our own stop after a timeout or a diverted page
  bool committed_ = false;
  bool failed_ = false;
  std::string diverted_;  // the main-frame page last stopped and decided as such
  std::set<WebKitDownload*> downloads_;
};

}  // namespace quillory
