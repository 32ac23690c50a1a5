#pragma once
// The server asked every 2 s while the app waits for it (reconnecting, or
// another copy's setup): each tick is a numbered try, and the count starts
// again only for a new spell. Once K::reconnectTriesBeforeSetup tries found
// nobody, setup is due.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/callbacks.h"
#include "app/ports.h"

namespace quillory {

class HealthPoller {
 public:
  explicit HealthPoller(Clock& clock, Seconds interval = Seconds(2.0))
      : clock_(clock), interval_(interval), callbacks_(clock) {}

  // Calls `ask` with each try's number, every interval from now on; the
  // count goes on from the last spell's unless `fresh`.
  void start(bool fresh, std::function<void(std::int64_t try_)> ask);
  void stop() { timer_.reset(); }
  bool running() const { return timer_ != nullptr; }
  std::int64_t tries() const { return tries_; }
  // Whether try number `try_` that found nobody makes setup due.
  static bool setupDue(std::int64_t try_);

 private:
  Clock& clock_;
  Seconds interval_;
  std::unique_ptr<Timer> timer_;
  std::int64_t tries_ = 0;
  Callbacks callbacks_;
};

}  // namespace quillory
