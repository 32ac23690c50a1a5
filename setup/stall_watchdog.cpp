// Stopping a stalled or cancelled setup run.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "setup/setup_run.h"

namespace quillory {

// Measures the time since lastProgressChange_ against a limit for the last reported step; before
// the first report, Step::start stands in. A set stopReason_ ends it early, so a stalled run is
// logged and stopped once.
void SetupRun::checkStall() {
  if (!process_ || !process_->isRunning() || stopReason_) return;
  const Step step = lastProgress_ ? lastProgress_->step : Step::start;
  const double elapsed = (ports_.clock.now() - lastProgressChange_).count();
  const double limit = stallLimit(step, stallOverride_);
  // A run exactly at its limit goes on.
  if (!(elapsed > limit)) return;
  const long long minutes = std::llround(limit / 60.0);
  // A limit of 20 s rounds to 0 minutes, and the text then says 1.
  const long long shown = std::max(1LL, minutes);
  char line[160];
  std::snprintf(line, sizeof line, "Quillory: setup made no progress for %.0f s in step %s — stopping it", elapsed,
                std::string(rawValue(step)).c_str());
  ports_.log.log(line);
  // One minute in the singular: `shown` is 1 exactly when `minutes` is below 2.
  stop(texts_.counted(TextId::stalled, static_cast<std::uint64_t>(shown), {{"minutes", std::to_string(shown)}}));
}

void SetupRun::stop(const std::string& reason) {
  if (!process_ || !process_->isRunning() || stopReason_) return;
  // Set before the signal, so that a second stop returns at the guard above and the first reason
  // stands.
  stopReason_ = reason;
  signal(SIGTERM);
  const pid_t pid = process_->pid();
  killTimer_ = ports_.clock.schedule(Seconds(5.0), false, callbacks_.guarded([this, pid] {
    ports_.clock.post(callbacks_.guarded([this, pid] {
      // Never a later run's script.
      if (process_ && process_->pid() == pid && process_->isRunning()) signal(SIGKILL);
    }));
  }));
}

}  // namespace quillory
