// What a committed, finished or failed board load means, and finding the way back.
#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/link_policy.h"
#include "core/load_errors.h"

namespace quillory {

void AppDelegate::didCommit() {
  // A page that has started to draw shows even if some resources never finish.
  revealTimer_ = ports_.clock.schedule(Seconds(1.5), false, guarded([this] { boardIsShowing(); }));
}

void AppDelegate::didFinish() { boardIsShowing(); }

void AppDelegate::didFailProvisional(const LoadError& error) {
  if (isCancellation(error.domain, error.code)) return;
  std::optional<std::string> boardTarget;
  if (error.failingURL && isBoardURL(*error.failingURL, config_.port, BoardHosts::probedAddress))
    boardTarget = error.failingURL;
  switch (phase_) {
    case Phase::opening:
    case Phase::reconnecting:
      ++loadFailures_;
      if (loadFailures_ > K::maxLoadFailures) {
        fail(config_.texts(TextId::boardNotOpened, {{"reason", error.description}}));
        return;
      }
      reconnect(boardTarget);
      return;
    case Phase::board:
      if (isUnreachable(error.domain, error.code) && (!error.failingURL || boardTarget)) reconnect(boardTarget);
      return;
    default:
      return;
  }
}

void AppDelegate::reconnect(const std::optional<std::string>& target) {
  if (phase_ == Phase::setup || phase_ == Phase::waiting || phase_ == Phase::failed || phase_ == Phase::misplaced)
    return;
  if (phase_ != Phase::reconnecting) reconnectTries_ = 0;
  phase_ = Phase::reconnecting;
  reconnectTarget_ = target;
  revealTimer_.reset();
  ready_.setHidden(false);
  ready_.working(config_.texts(TextId::reconnecting));
  reconnectTimer_ = ports_.clock.schedule(Seconds(2.0), true, guarded([this] { reconnectTick(); }));
}

void AppDelegate::reconnectTick() {
  if (phase_ != Phase::reconnecting) {
    reconnectTimer_.reset();
    return;
  }
  ++reconnectTries_;
  askHealth({Phase::reconnecting, 0, nullptr});
}

}  // namespace quillory
