// The View menu's board commands and the About panel.
#include <string>

#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/zoom.h"

namespace quillory {

void AppDelegate::reloadBoard() {
  switch (phase_) {
    case Phase::checking:
    case Phase::setup:
    case Phase::waiting:
    case Phase::misplaced:
      return;
    case Phase::failed:
      start();
      return;
    case Phase::opening:
    case Phase::board:
    case Phase::reconnecting:
      if (!webView_ || !webView_->currentURL()) {
        showBoard();
      } else {
        webView_->reload();
      }
      return;
  }
}

void AppDelegate::setZoom(double wanted) {
  // The web view waits under the status screen from launch on; zoom is the board's.
  if (!webView_ || !boardOpened_) return;
  const double z = roundedZoom(wanted);
  webView_->setZoom(z);
  ports_.defaults.setDouble(std::string(K::zoomKey), z);
}

void AppDelegate::actualSize() { setZoom(1.0); }

void AppDelegate::zoomIn() { setZoom((webView_ ? webView_->zoom() : 1.0) + 0.1); }

void AppDelegate::zoomOut() { setZoom((webView_ ? webView_->zoom() : 1.0) - 0.1); }

void AppDelegate::about() {
  ports_.shell.showAboutPanel(config_.texts(TextId::appName), config_.texts(TextId::aboutCredits));
}

}  // namespace quillory
