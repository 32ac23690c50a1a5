// GLibClock on the real main loop: order of timers and posted tasks, timers that
// destroy themselves, cancelled timers, a dying clock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/linux/glib/glib_clock.h"
#include "tests/support/main_loop.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using testing::runFor;
using testing::runUntil;

// Runs a real GLibClock on the test's own main loop and records which callbacks came and in what
// order. Each test schedules timers or posts tasks, then turns the loop with runUntil until an
// expected effect shows, or runFor to give an unwanted one time to appear. Nothing fires between
// those calls, so a test can destroy timers or the clock beforehand and know that no callback has
// run yet. Callbacks mostly capture locals by reference, so a late one would show up in the
// counters checked at the end.
TEST(GLibClock, TimersFireInTheOrderTheyFallDue) {
  // Also when the loop was busy and all of them are due at once.
  for (bool busy : {false, true}) {
    GLibClock clock;
    std::vector<int> fired;
    TimePoint start = clock.now();
    auto late = clock.schedule(Seconds(0.06), false, [&] { fired.push_back(3); });
    auto early = clock.schedule(Seconds(0.02), false, [&] { fired.push_back(1); });
    auto middle = clock.schedule(Seconds(0.04), false, [&] { fired.push_back(2); });
    // Due at the same delay as middle but scheduled after it, so 22 must follow 2: ties keep the
    // order of scheduling.
    auto sameAsMiddle = clock.schedule(Seconds(0.04), false, [&] { fired.push_back(22); });
    // 100 ms is past the longest delay of 60 ms, so all four are overdue before the loop first
    // turns.
    if (busy) g_usleep(100 * 1000);
    ASSERT_TRUE(runUntil([&] { return fired.size() == 4; }, 5s));
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 22, 3})) << (busy ? "busy loop" : "idle loop");
    EXPECT_GE((clock.now() - start).count(), 0.06);
    runFor(0.1s);
    EXPECT_EQ(fired.size(), 4u) << "a one-shot timer fired twice";
  }
}

TEST(GLibClock, TimerDestroyedBeforeItFiresNeverFires) {
  GLibClock clock;
  int fired = 0, control = 0;
  auto doomed = clock.schedule(Seconds(0.02), false, [&] { ++fired; });
  auto repeating = clock.schedule(Seconds(0.01), true, [&] { ++fired; });
  // Due after both destroyed timers would have been (50 ms against 20 and 10), so once it fires
  // their silence means something.
  auto witness = clock.schedule(Seconds(0.05), false, [&] { ++control; });
  doomed.reset();
  repeating.reset();
  ASSERT_TRUE(runUntil([&] { return control == 1; }, 5s));
  runFor(0.05s);
  EXPECT_EQ(fired, 0);
}

TEST(GLibClock, ACallbackMayDestroyOtherTimersDueInTheSameTurnAndTheClock) {
  auto clock = std::make_unique<GLibClock>();
  int first = 0, second = 0;
  std::unique_ptr<Timer> a, b;
  // Destroys the other timer, the running one and the clock, in that order, while the clock's own
  // dispatch is still on the stack.
  a = clock->schedule(Seconds(0.01), false, [&] {
    ++first;
    b.reset();
    a.reset();
    clock.reset();
  });
  b = clock->schedule(Seconds(0.02), true, [&] { ++second; });
  g_usleep(50 * 1000);  // both are due when the loop next looks
  ASSERT_TRUE(runUntil([&] { return first == 1; }, 5s));
  runFor(0.05s);
  EXPECT_EQ(second, 0);
}

TEST(GLibClock, RepeatingTimerDestroyingItselfFromItsCallbackStops) {
  GLibClock clock;
  int ticks = 0;
  std::unique_ptr<Timer> timer;
  timer = clock.schedule(Seconds(0.01), true, [&] {
    // The third tick resets the timer, so ticks stays at 3 although some eight more periods pass
    // in the 80 ms below.
    if (++ticks == 3) timer.reset();  // destroys the std::function that is running
  });
  ASSERT_TRUE(runUntil([&] { return ticks == 3; }, 5s));
  EXPECT_EQ(timer, nullptr);
  runFor(0.08s);
  EXPECT_EQ(ticks, 3);
}

TEST(GLibClock, OneShotTimerMayDestroyItselfOrBeDestroyedAfterFiring) {
  GLibClock clock;
  int fired = 0;
  std::unique_ptr<Timer> self;
  self = clock.schedule(Seconds(0), false, [&] {
    ++fired;
    self.reset();
  });
  auto kept = clock.schedule(Seconds(0.01), false, [&] { ++fired; });
  ASSERT_TRUE(runUntil([&] { return fired == 2; }, 5s));
  kept.reset();  // after it fired: nothing left to remove
  runFor(0.03s);
  EXPECT_EQ(fired, 2);
}

TEST(GLibClock, PostedTasksRunLaterInOrderAndRepostsComeAfter) {
  GLibClock clock;
  std::vector<int> ran;
  for (int i = 0; i < 50; ++i) {
    clock.post([&, i] {
      ran.push_back(i);
      // Task 0 runs when the other 49 are already queued, so its repost lands in 51st place,
      // behind task 49.
      if (i == 0) clock.post([&] { ran.push_back(1000); });  // posted while draining
    });
  }
  EXPECT_TRUE(ran.empty()) << "post ran a task synchronously";
  ASSERT_TRUE(runUntil([&] { return ran.size() == 51; }, 5s));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[std::size_t(i)], i);
  EXPECT_EQ(ran.back(), 1000);

  // The queue starts again once drained.
  clock.post([&] { ran.push_back(2000); });
  ASSERT_TRUE(runUntil([&] { return ran.size() == 52; }, 5s));
}

TEST(GLibClock, DestroyingTheClockDropsPendingTasks) {
  int ran = 0;
  auto clock = std::make_unique<GLibClock>();
  // The captured copy raises the count to 2; it falls back to 1 only if the clock destroys the
  // queued closure, not just skips it.
  auto owned = std::make_shared<int>(7);
  clock->post([&, owned] { ++ran; });
  clock->post([&] { ++ran; });
  clock.reset();
  EXPECT_EQ(owned.use_count(), 1) << "a dropped task was not released";
  runFor(0.05s);
  EXPECT_EQ(ran, 0);
}

TEST(GLibClock, ATaskMayDestroyTheClockThatRunsIt) {
  int ran = 0;
  auto clock = std::make_unique<GLibClock>();
  clock->post([&] {
    ++ran;
    clock.reset();
  });
  clock->post([&] { ++ran; });  // dropped with the clock
  ASSERT_TRUE(runUntil([&] { return clock == nullptr; }, 5s));
  runFor(0.05s);
  EXPECT_EQ(ran, 1);
}

TEST(GLibClock, TimersOutliveTheirClock) {
  int fired = 0;
  auto clock = std::make_unique<GLibClock>();
  // The timer is held by the caller, so it still has to fire on the loop after its clock is gone.
  auto timer = clock->schedule(Seconds(0.01), false, [&] { ++fired; });
  clock.reset();
  ASSERT_TRUE(runUntil([&] { return fired == 1; }, 5s));
}

// The work runs while the loop goes on; its completion comes back on the
// loop's thread, and not at all once the clock is gone.
TEST(GLibClock, BackgroundWorkRunsOffTheLoopAndReportsOnIt) {
  const auto loopThread = std::this_thread::get_id();
  // Holds the work back until five ticks were seen; if the loop waited for the work, the ticks
  // would never come.
  std::promise<void> release;
  std::atomic<bool> workOffLoop{false};
  std::thread::id doneOn;
  int ticks = 0;
  {
    GLibClock clock;
    auto ticker = clock.schedule(Seconds(0.005), true, [&] { ++ticks; });
    clock.runInBackground(
        [&, wait = release.get_future().share()] {
          workOffLoop = std::this_thread::get_id() != loopThread;
          wait.wait();
        },
        [&] { doneOn = std::this_thread::get_id(); });
    ASSERT_TRUE(runUntil([&] { return ticks >= 5; }, 5s)) << "the loop waited for the work";
    release.set_value();
    ASSERT_TRUE(runUntil([&] { return doneOn != std::thread::id(); }, 5s));
    EXPECT_TRUE(workOffLoop);
    EXPECT_EQ(doneOn, loopThread);
  }
  bool dropped = true;
  std::promise<void> ended;
  {
    GLibClock clock;
    // The clock goes out of scope while the work still waits on ended, which is set only
    // afterwards, so the destructor must not wait for the work.
    clock.runInBackground([wait = ended.get_future().share()] { wait.wait(); }, [&] { dropped = false; });
  }
  ended.set_value();
  runFor(0.1s);
  EXPECT_TRUE(dropped);
}

}  // namespace
}  // namespace quillory
