#pragma once
// How fast a page's notifications reach the desktop: a few at once, then one
// a second. One that comes too soon waits, and a newer one takes its place
// (the page's latest word is the one worth showing); a notification the page
// closes before its turn never reaches the desktop.
#include <cstdint>
#include <optional>

namespace quillory {

class NotificationPacing {
 public:
  static constexpr int kBurst = 5;
  static constexpr double kInterval = 1.0;  // seconds, once the burst is spent

  struct Offer {
    bool showNow = false;
    std::optional<std::uint64_t> dropped;  // the one that was waiting, replaced
  };
  // A new notification at `now` (seconds on any steady clock).
  Offer offer(std::uint64_t id, double now);
  // The page closed `id`: true when it was the one waiting (nothing to withdraw).
  bool closeWaiting(std::uint64_t id);
  // When the waiting one may show; nothing waits: none.
  std::optional<double> waitingDue() const;
  // The waiting one, taken to be shown at `now`, if its turn has come.
  std::optional<std::uint64_t> takeDue(double now);

 private:
  void refill(double now);
  double tokens_ = kBurst;
  double last_ = 0;
  bool started_ = false;
  std::optional<std::uint64_t> waiting_;
};

}  // namespace quillory
