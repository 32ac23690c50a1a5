// What a committed, finished or failed board load means, and finding the way back.
#include "app/settings.h"
#include "controller/app_delegate.h"
#include "core/link_policy.h"
#include "core/load_errors.h"

namespace quillory {

void AppDelegate::didCommit() {
  pageCommitted_ = true;
  // A page that has started to draw shows even if some resources never finish.
  revealTimer_ = ports_.clock.schedule(Seconds(1.5), false, callbacks_.guarded([this] { boardIsShowing(); }));
}

void AppDelegate::didFinish() {
  pageCommitted_ = true;
  boardIsShowing();
}

void AppDelegate::didFailProvisional(const LoadError& error) {
  if (isCancellation(error.domain, error.code)) return;
  // Nothing of the board has run since it was asked for: there is no page to
  // end, and stopping the web process WebKit has just started for the load
  // only cuts its setting up short (its accessibility bridge, say).
  if (pageLive_ && !pageCommitted_) {
    pageLive_ = false;
    ports_.sockets.watchClosing(config_.port, {});
  }
  std::optional<std::string> boardTarget;
  if (error.failingURL && board_.holds(*error.failingURL)) boardTarget = error.failingURL;
  switch (phase_) {
    case Phase::reconnecting:
      // Already asking the server: a load of the page's own that cannot reach
      // it (a page that reloads itself, say) is the server being away, which
      // the asking decides, not a failed load of the board.
      if (isUnreachable(error.domain, error.code)) return;
      [[fallthrough]];
    case Phase::opening:
      if (reconnecting_.tooManyFailedLoads()) {
        fail(config_.texts(TextId::boardNotOpened, {{"reason", error.description}}));
        return;
      }
      reconnect(boardTarget);
      return;
    case Phase::board:
      if (isUnreachable(error.domain, error.code) && (!error.failingURL || boardTarget)) reconnect(boardTarget);
      return;
    default: return;
  }
}

void AppDelegate::reconnect(const std::optional<std::string>& target) {
  if (phase_ == Phase::setup || phase_ == Phase::waiting || phase_ == Phase::failed || phase_ == Phase::misplaced)
    return;
  const bool fresh = phase_ != Phase::reconnecting;
  enterPhase(Phase::reconnecting);
  ready_.working(config_.texts(TextId::reconnecting));
  reconnecting_.aimAt(target);
  poller_.start(fresh, [this](std::int64_t try_) {
    if (phase_ == Phase::reconnecting) askHealth({Phase::reconnecting, 0, try_});
  });
}

}  // namespace quillory
