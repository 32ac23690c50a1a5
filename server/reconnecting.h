#pragma once
// The way back to the board: after a failed load or a lost server, the server
// is asked every 2 s, and the page that failed is reopened once, not twice in a
// row. Loads that fail again and again give up.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/board_address.h"
#include "app/callbacks.h"
#include "app/ports.h"

namespace quillory {

class Reconnecting {
 public:
  explicit Reconnecting(Clock& clock) : clock_(clock), callbacks_(clock) {}

  // Asks `ask` every 2 s from now on, counting the tries; the count starts
  // again only for a new spell (`fresh`). `target` is the board page to reopen.
  void begin(bool fresh, std::optional<std::string> target, std::function<void()> ask);
  void stop() { timer_.reset(); }
  std::int64_t tries() const { return tries_; }

  // The page to open now: the failed board page, unless it was the one reopened last time.
  std::optional<std::string> pageToReopen(const BoardAddress& board);
  // One more failed load; true once there have been too many.
  bool tooManyFailedLoads();
  // The board showed (or a new start): failures are forgotten.
  void settled();

  std::int64_t loadFailures() const { return loadFailures_; }
  const std::optional<std::string>& lastRetriedTarget() const { return lastRetried_; }

 private:
  Clock& clock_;
  std::unique_ptr<Timer> timer_;
  std::int64_t tries_ = 0;
  std::optional<std::string> target_;
  std::optional<std::string> lastRetried_;
  std::int64_t loadFailures_ = 0;
  Callbacks callbacks_;
};

}  // namespace quillory
