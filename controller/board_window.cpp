// Creating the board's web view, loading the board, and reloading it after its page process ended.
#include <string>

#include "app/settings.h"
#include "controller/app_delegate.h"
#include "core/link_policy.h"
#include "core/zoom.h"

namespace quillory {

namespace {
// A page that brings its content process down every time is not reloaded for ever.
constexpr std::size_t kMaxWebProcessEnds = 3;
constexpr Seconds kWebProcessEndWindow{60.0};
}  // namespace

// On any outcome but ok the failure screen is already up when this returns false, so a caller has
// only to stop there.
bool AppDelegate::webViewCanStart() {
  const WebSandboxCheck check = ports_.sandbox.check();
  std::string message;
  switch (check.outcome) {
    case WebSandboxCheck::Outcome::ok: return true;
    case WebSandboxCheck::Outcome::namespacesRefused: message = config_.texts(TextId::sandboxNamespacesRefused); break;
    case WebSandboxCheck::Outcome::notAFolder:
      message = config_.texts(TextId::sandboxNotAFolder, {{"path", check.path}});
      break;
    case WebSandboxCheck::Outcome::folderUnusable:
      message = config_.texts(TextId::sandboxFolderUnusable, {{"path", check.path}, {"reason", check.reason}});
      break;
  }
  failWithDetails(message, check.details);
  return false;
}

// Calling it again is harmless: an existing view is kept, with its page and zoom.
void AppDelegate::createWebView() {
  if (webView_) return;
  BoardViewConfig config;
  config.applicationName = "QuilloryMac";
  config.applicationVersion = bundledVersion().value_or("0");
  config.boardPort = config_.port;
  config.boardHosts = BoardAddress::kHosts;
  config.developerTools = config_.developerTools;
  const double stored = ports_.defaults.doubleForKey(std::string(K::zoomKey));
  if (storedZoomApplies(stored)) config.zoom = stored;
  webView_ = ports_.shell.createBoardView(config, *this);
}

void AppDelegate::showBoard() {
  enterPhase(Phase::opening);
  boardOpened_ = true;
  ready_.working(config_.texts(TextId::openingBoard));

  createWebView();
  // Has to follow both boardOpened_ and createWebView(), since the zoom commands are enabled only
  // when both hold.
  updateCommands();
  // Set before the load, so a listener that closes while the page is still loading is noticed too.
  watchBoardListener();
  pageLive_ = true;
  // Lets didFailProvisional tell a load of which nothing ever ran from a page that has to be
  // ended.
  pageCommitted_ = false;
  webView_->load(reconnecting_.pageToReopen(board_).value_or(homeURL()), Seconds(60));
}

// Three ends within a minute are each answered with a reload, the next one with the failure
// screen. After ends at 0, 20 and 40 s, one at 50 s fails; one at 60 s reloads, as the first has
// just dropped out.
void AppDelegate::webProcessTerminated() {
  const TimePoint now = ports_.clock.now();
  while (!webProcessEnds_.empty() && now - webProcessEnds_.front() >= kWebProcessEndWindow) webProcessEnds_.pop_front();
  if (webProcessEnds_.size() >= kMaxWebProcessEnds) {
    // Starts the count afresh, so a board opened again after the failure gets its full three
    // reloads.
    webProcessEnds_.clear();
    fail(config_.texts(TextId::boardKeepsStopping));
    return;
  }
  webProcessEnds_.push_back(now);
  if (webView_) webView_->reload();
}

}  // namespace quillory
