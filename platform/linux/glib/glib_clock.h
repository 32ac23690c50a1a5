#pragma once
// Monotonic time, timers and posted tasks on the GLib main context that was the
// thread's default when the clock was made (the main loop, in the app).
#include <glib.h>

#include <memory>

#include "app/ports.h"

namespace quillory {

class GLibClock final : public Clock {
 public:
  GLibClock();
  ~GLibClock() override;  // drops tasks posted but not yet run
  GLibClock(const GLibClock&) = delete;
  GLibClock& operator=(const GLibClock&) = delete;

  TimePoint now() const override;
  // The interval is rounded to whole milliseconds. Timers due together fire in
  // the order they fall due, then in the order they were scheduled. A repeating
  // timer's next turn counts from when it fired. Timers outlive the clock.
  std::unique_ptr<Timer> schedule(Seconds interval, bool repeats, std::function<void()> fire) override;
  // Tasks run in the order they were posted, at default priority, never from inside post().
  void post(std::function<void()> task) override;
  // A detached thread; `done` is attached to the clock's context as an idle
  // source, so it runs on the loop's thread whatever thread finishes first.
  void runInBackground(std::function<void()> work, std::function<void()> done) override;

  struct PostQueue;
  struct TimerQueue;

 private:
  GMainContext* context_;
  std::shared_ptr<PostQueue> queue_;
  std::shared_ptr<TimerQueue> timers_;
};

}  // namespace quillory
