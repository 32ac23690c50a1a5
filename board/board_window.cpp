// Creating the board's web view and loading the board.
#include <string>

#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/link_policy.h"
#include "core/zoom.h"

namespace quillory {

void AppDelegate::showBoard() {
  phase_ = Phase::opening;
  waitStarted_.reset();
  reconnectTimer_.reset();
  revealTimer_.reset();
  ready_.setHidden(false);
  ready_.working(config_.texts(TextId::openingBoard));

  if (!webView_) {
    BoardViewConfig config;
    config.applicationName = "QuilloryMac";
    config.applicationVersion = bundledVersion().value_or("0");
    const double stored = ports_.defaults.doubleForKey(std::string(K::zoomKey));
    if (storedZoomApplies(stored)) config.zoom = stored;
    webView_ = ports_.shell.createBoardView(config, *this);
  }

  std::optional<std::string> candidate;
  if (reconnectTarget_ && isBoardURL(*reconnectTarget_, config_.port)) candidate = reconnectTarget_;
  // A page already reopened once after a failure is not tried twice in a row.
  if (candidate && candidate == lastRetriedTarget_) candidate.reset();
  lastRetriedTarget_ = candidate;
  reconnectTarget_.reset();
  webView_->load(candidate.value_or(homeURL()), Seconds(60));
}

}  // namespace quillory
