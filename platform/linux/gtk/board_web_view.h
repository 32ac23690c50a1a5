#pragma once
// The board's web view on WebKitGTK 6.0: the BoardView port. Its glue only
// turns WebKit's signals into the delegate's plain questions and applies the
// answers; the controller decides.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/ports.h"

namespace quillory {

class BoardDownload;
class BoardDrops;
class BoardNotifications;
class FindBar;

// A load failure as WebKitGTK reports it, in the URL-loading terms the
// controller's predicates know (connection refused → -1004 and so on).
LoadError translateLoadError(const GError* error, const std::string& failingURI);

class WebKitBoardView final : public BoardView {
 public:
  WebKitBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate);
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
  // print, find and history (board_view_commands.cpp)
  void print() override;
  void find(FindStep step) override;
  void goBack() override;
  void goForward() override;
  // the page's end and the profile's site data (board_view_loads.cpp)
  void endPage() override;
  void forgetSiteData() override;

 private:
  void connectSignals();
  void startProcesses();
  // load lifecycle (board_view_loads.cpp)
  void cancelTimeout();
  void onLoadChanged(WebKitLoadEvent event);
  gboolean onLoadFailed(const char* uri, GError* error);
  // link policy (board_view_policy.cpp)
  gboolean onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void onMainFrameKnown(const char* uri);
  static void loadExtension(const BoardViewConfig& config);
  GtkWidget* onCreate(WebKitNavigationAction* action);
  // downloads (board_download.cpp)
  void onDownloadStarted(WebKitDownload* download);

  BoardViewDelegate& delegate_;
  WebKitNetworkSession* session_ = nullptr;
  WebKitWebView* view_ = nullptr;
  guint timeout_ = 0;
  std::string timeoutURL_;
  bool committed_ = false;
  bool failed_ = false;
  bool ended_ = false;  // endPage, until the next load: what the page's end reports is ours
  int forgetting_ = 0;  // site data being removed: loads wait
  std::optional<std::pair<std::string, Seconds>> waitingLoad_;
  GCancellable* cancellable_ = g_cancellable_new();
  std::map<DownloadId, std::unique_ptr<BoardDownload>> downloads_;
  DownloadId nextDownload_ = 1;
  std::unique_ptr<BoardNotifications> notifications_;
  std::unique_ptr<FindBar> findBar_;  // made on the first Find
  std::unique_ptr<BoardDrops> drops_;
};

}  // namespace quillory
