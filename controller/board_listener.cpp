// The board page runs only while the board's listener is known to be the
// user's own. The kernel says when a listening socket on the board's port
// closes; from then on, until the owner is checked again, the page could be
// talking to whoever binds the port next, so it ends unless the listener is
// still ours.
#include <string>

#include "controller/app_delegate.h"

namespace quillory {

void AppDelegate::watchBoardListener() {
  ports_.sockets.watchClosing(config_.port, callbacks_.guarded([this] { boardListenerClosed(); }));
}

void AppDelegate::boardListenerClosed() {
  if (phase_ != Phase::opening && phase_ != Phase::board) return;
  // Another user's listener: the failure screen is up and the page has ended.
  const PortListener::Owner owner = guardBoardPort();
  if (owner == PortListener::Owner::us || owner == PortListener::Owner::anotherUser) return;
  ports_.log.log("Quillory: the board's server stopped listening on " + loopbackText(Loopback::v4) + ":" +
                 std::to_string(config_.port) + " — reconnecting");
  reconnect(webView_ ? webView_->currentURL() : std::nullopt);
}

void AppDelegate::endBoardPage() {
  if (!pageLive_) return;
  pageLive_ = false;
  ports_.sockets.watchClosing(config_.port, {});
  if (webView_) webView_->endPage();
}

}  // namespace quillory
