#pragma once
// The way back to the board: after a failed load or a lost server (the
// server is asked by the HealthPoller meanwhile), the page that failed is
// reopened once, not twice in a row. Loads that fail again and again give up.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/board_address.h"

namespace quillory {

class Reconnecting {
 public:
  // `target` is the board page to reopen once the server is back.
  void aimAt(std::optional<std::string> target) { target_ = std::move(target); }

  // The page to open now: the failed board page, unless it was the one reopened last time.
  std::optional<std::string> pageToReopen(const BoardAddress& board);
  // One more failed load; true once there have been too many.
  bool tooManyFailedLoads();
  // The board showed (or a new start): failures are forgotten.
  void settled();

  std::int64_t loadFailures() const { return loadFailures_; }
  const std::optional<std::string>& lastRetriedTarget() const { return lastRetried_; }

 private:
  std::optional<std::string> target_;
  std::optional<std::string> lastRetried_;
  std::int64_t loadFailures_ = 0;
};

}  // namespace quillory
