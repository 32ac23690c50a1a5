// The board's commands (reload, zoom, print, find, history) and the About panel.
#include <string>

#include "app/settings.h"
#include "controller/app_delegate.h"
#include "core/zoom.h"

namespace quillory {

void AppDelegate::reloadBoard() {
  switch (phase_) {
    case Phase::checking:
    case Phase::setup:
    case Phase::waiting:
    case Phase::misplaced: return;
    case Phase::failed:
    case Phase::stopped: start(); return;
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

// The status screen covers the web view in every other phase: what is under it
// (a page still loading, the last page before a reconnect) is not the user's to
// print, search or step through.
BoardView* AppDelegate::shownBoard() { return phase_ == Phase::board && ready_.isHidden() ? webView_.get() : nullptr; }

// What each command would do now, as its own code decides it: one that
// would do nothing is greyed out.
CommandStates AppDelegate::commandStates() {
  CommandStates states;
  switch (phase_) {
    case Phase::failed:
    case Phase::stopped:
    case Phase::opening:
    case Phase::board:
    case Phase::reconnecting: states.reload = true; break;
    case Phase::checking:
    case Phase::setup:
    case Phase::waiting:
    case Phase::misplaced: break;
  }
  states.zoom = webView_ && boardOpened_;
  states.page = shownBoard() != nullptr;
  states.restartBoard = states.stopBoard = scriptModes().stop && boardServerCommandsAct();
  states.repairBoard = repairCanAct();
  return states;
}

void AppDelegate::updateCommands() { ports_.shell.enableCommands(commandStates()); }

void AppDelegate::print() {
  if (BoardView* board = shownBoard()) board->print();
}

// A page's own print() is the Print command, but not again within a second of
// the dialog it last asked for closing: a page that calls print() in a loop
// would open the dialog anew the moment the user cancelled it. (The dialog
// runs its own loop: print() returns when it has closed.) A window closed to
// the background opens no dialog: the user is not there to answer it.
void AppDelegate::pageAsksToPrint() {
  constexpr Seconds kPause{1.0};
  BoardView* board = shownBoard();
  if (board == nullptr || !ports_.shell.windowShown() ||
      (pagePrintEnded_ && ports_.clock.now() - *pagePrintEnded_ < kPause))
    return;
  board->print();
  pagePrintEnded_ = ports_.clock.now();
}

void AppDelegate::find() {
  if (BoardView* board = shownBoard()) board->find(FindStep::open);
}

void AppDelegate::findNext() {
  if (BoardView* board = shownBoard()) board->find(FindStep::next);
}

void AppDelegate::findPrevious() {
  if (BoardView* board = shownBoard()) board->find(FindStep::previous);
}

void AppDelegate::goBack() {
  if (BoardView* board = shownBoard()) board->goBack();
}

void AppDelegate::goForward() {
  if (BoardView* board = shownBoard()) board->goForward();
}

// The panel's own version line is this build's; the board's is the one its
// server last answered with, which after an update can be older or newer.
void AppDelegate::about() {
  const std::string board =
      runningBoardVersion_ ? config_.texts(TextId::aboutBoardVersion, {{"version", *runningBoardVersion_}})
                           : config_.texts(boardUp_ ? TextId::aboutBoardVersionUnknown : TextId::aboutBoardNotRunning);
  ports_.shell.showAboutPanel(config_.texts(TextId::appName), config_.texts(TextId::aboutCredits) + "\n" + board);
}

}  // namespace quillory
