#pragma once
// Callbacks handed to ports outlive nothing: each part of the controller owns a
// Callbacks, and what it wrapped does nothing once that part is gone.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/ports.h"

namespace quillory {

class Callbacks {
 public:
  explicit Callbacks(Clock& clock) : clock_(clock) {}
  ~Callbacks() { alive_.reset(); }
  Callbacks(const Callbacks&) = delete;
  Callbacks& operator=(const Callbacks&) = delete;

  // Wraps `f` so that it does nothing once the owner is gone.
  template <class F>
  auto guarded(F f) {
    return [alive = std::weak_ptr<int>(alive_), f = std::move(f)](auto&&... args) mutable {
      if (alive.lock()) f(std::forward<decltype(args)>(args)...);
    };
  }

  // Runs `task` after `delay` unless the owner is gone first (a sleep inside a task).
  void after(Seconds delay, std::function<void()> task) {
    const std::uint64_t id = nextSleep_++;
    sleeps_[id] = clock_.schedule(delay, false, guarded([this, id, task = std::move(task)]() mutable {
                                    auto run = std::move(task);
                                    sleeps_.erase(id);  // destroys this timer and closure: only locals from here on
                                    run();
                                  }));
  }

 private:
  Clock& clock_;
  // Sleeps of running tasks, each removed when it fires.
  std::map<std::uint64_t, std::unique_ptr<Timer>> sleeps_;
  std::uint64_t nextSleep_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillory
