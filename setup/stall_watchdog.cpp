// Stopping a stalled or cancelled setup, and waiting for another copy's setup.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "app/app_delegate.h"
#include "app/settings.h"

namespace quillory {

void AppDelegate::checkStall() {
  if (!setupProcess_ || !setupProcess_->isRunning() || setupStopReason_) return;
  const Step step = lastProgress_ ? lastProgress_->step : Step::start;
  const double elapsed = (ports_.clock.now() - lastProgressChange_).count();
  const double limit = stallLimit(step, config_.stallOverride);
  if (!(elapsed > limit)) return;
  const long long minutes = std::llround(limit / 60.0);
  const long long shown = std::max(1LL, minutes);
  char line[160];
  std::snprintf(line, sizeof line, "Quillory: setup made no progress for %.0f s in step %s — stopping it", elapsed,
                std::string(rawValue(step)).c_str());
  ports_.log.log(line);
  // One minute in the singular: `shown` is 1 exactly when `minutes` is below 2.
  stopSetup(config_.texts.counted(TextId::stalled, static_cast<std::uint64_t>(shown),
                                  {{"minutes", std::to_string(shown)}}));
}

void AppDelegate::stopSetup(const std::string& reason) {
  if (!setupProcess_ || !setupProcess_->isRunning() || setupStopReason_) return;
  setupStopReason_ = reason;
  signalSetup(SIGTERM);
  const pid_t pid = setupProcess_->pid();
  killTimer_ = ports_.clock.schedule(Seconds(5.0), false, guarded([this, pid] {
    ports_.clock.post(guarded([this, pid] {
      // Never a later run's script.
      if (setupProcess_ && setupProcess_->pid() == pid && setupProcess_->isRunning()) signalSetup(SIGKILL);
    }));
  }));
}

void AppDelegate::cancelSetup() { stopSetup(config_.texts(TextId::cancelled)); }

void AppDelegate::waitForOtherSetup() {
  const TimePoint now = ports_.clock.now();
  const TimePoint started = waitStarted_.value_or(now);
  waitStarted_ = started;
  if ((now - started).count() > K::maxWaitForOtherSetup) {
    waitTimer_.reset();
    fail(config_.texts(TextId::waitedTooLong));
    return;
  }
  phase_ = Phase::waiting;
  revealTimer_.reset();
  ready_.setHidden(false);
  ready_.working(config_.texts(TextId::waitingForOtherSetup), {ReadyButton::quit});

  waitTimer_.reset();
  auto polls = std::make_shared<std::int64_t>(0);  // this wait's own count
  waitTimer_ = ports_.clock.schedule(Seconds(2.0), true, guarded([this, polls] {
    ports_.clock.post(guarded([this, polls] {
      if (phase_ != Phase::waiting) return;
      ++*polls;
      askHealth({Phase::waiting, 0, polls});
    }));
  }));
}

}  // namespace quillory
