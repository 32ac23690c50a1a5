/*
 * A token bucket of at most kBurst tokens: offer spends one or puts the id in the single waiting
 * slot, and takeDue releases that id once refill has made up a whole token.
 */
#include "core/notification_pacing.h"

#include <algorithm>
#include <utility>

namespace quillory {

void NotificationPacing::refill(double now) {
  if (started_ && now > last_) tokens_ = std::min<double>(kBurst, tokens_ + (now - last_) / kInterval);
  started_ = true;
  // A clock reading that goes backwards neither adds tokens nor moves last_ back.
  last_ = std::max(last_, now);
}

NotificationPacing::Offer NotificationPacing::offer(std::uint64_t id, double now) {
  refill(now);
  Offer offer;
  if (!waiting_ && tokens_ >= 1) {
    tokens_ -= 1;
    offer.showNow = true;
    return offer;
  }
  offer.dropped = std::exchange(waiting_, id);
  return offer;
}

bool NotificationPacing::closeWaiting(std::uint64_t id) {
  if (waiting_ != id) return false;
  waiting_.reset();
  return true;
}

std::optional<double> NotificationPacing::waitingDue() const {
  if (!waiting_) return std::nullopt;
  // With last_ at 10 and 0.25 tokens left, the turn comes at 10.75.
  return last_ + std::max(0.0, 1 - tokens_) * kInterval;
}

std::optional<std::uint64_t> NotificationPacing::takeDue(double now) {
  refill(now);
  if (!waiting_ || tokens_ < 1) return std::nullopt;
  tokens_ -= 1;
  return std::exchange(waiting_, std::nullopt);
}

}  // namespace quillory
