/*
 * Numbers a repeating timer's ticks and judges which number makes setup due.
 */
#include "server/health_poller.h"

#include "app/settings.h"

namespace quillory {

void HealthPoller::start(bool fresh, std::function<void(std::int64_t try_)> ask) {
  if (fresh) tries_ = 0;
  // Incremented before the call, so a fresh spell begins with try 1.
  timer_ = clock_.schedule(interval_, true, callbacks_.guarded([this, ask = std::move(ask)] { ask(++tries_); }));
}

bool HealthPoller::setupDue(std::int64_t try_) { return try_ >= K::reconnectTriesBeforeSetup; }

}  // namespace quillory
