// Finding the way back to the board after a failed load or a lost server.
#include "server/reconnecting.h"

#include "app/settings.h"

namespace quillory {

std::optional<std::string> Reconnecting::pageToReopen(const BoardAddress& board) {
  std::optional<std::string> candidate;
  if (target_ && board.holds(*target_)) candidate = target_;
  // A page already reopened once after a failure is not tried twice in a row.
  if (candidate && candidate == lastRetried_) candidate.reset();
  lastRetried_ = candidate;
  target_.reset();
  return candidate;
}

// Counts as it tests, so call it once per failure. The failure numbered K::maxLoadFailures is
// still tolerated; the next one returns true.
bool Reconnecting::tooManyFailedLoads() { return ++loadFailures_ > K::maxLoadFailures; }

void Reconnecting::settled() {
  loadFailures_ = 0;
  lastRetried_.reset();
}

}  // namespace quillory
