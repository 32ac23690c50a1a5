#include "platform/linux/glib/glib_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace quillory {

namespace {

struct TimerState {
  std::function<void()> fire;
  gint64 interval = 0;  // microseconds, whole milliseconds
  bool repeats = false;
  bool active = true;                    // false once a one-shot has fired or the Timer is gone
  std::pair<gint64, std::uint64_t> key;  // (due time, order of scheduling)
};

using TimerQueue = GLibClock::TimerQueue;

struct QueueSource {
  GSource base;
  TimerQueue* queue;  // cleared before the queue goes away
};

}  // namespace

// Every timer of a clock lives in one queue with one GSource whose ready time is
// the earliest due time, so timers that are due together fire in the order they
// fall due (separate GLib timeouts would fire in the order they were attached).
struct GLibClock::TimerQueue : std::enable_shared_from_this<GLibClock::TimerQueue> {
  GSource* source = nullptr;
  std::uint64_t scheduled = 0;
  std::map<std::pair<gint64, std::uint64_t>, std::shared_ptr<TimerState>> due;

  ~TimerQueue() {
    reinterpret_cast<QueueSource*>(source)->queue = nullptr;
    g_source_destroy(source);
    g_source_unref(source);
  }
  void add(const std::shared_ptr<TimerState>& state, gint64 when) {
    state->key = {when, scheduled++};
    due.emplace(state->key, state);
  }
  void rearm() { g_source_set_ready_time(source, due.empty() ? -1 : due.begin()->first.first); }
};

namespace {

gboolean dispatchTimers(GSource* source, GSourceFunc, gpointer) {
  TimerQueue* raw = reinterpret_cast<QueueSource*>(source)->queue;
  if (!raw) return G_SOURCE_REMOVE;
  // A callback may destroy its Timer, every other Timer and the clock: hold on.
  std::shared_ptr<TimerQueue> queue = raw->shared_from_this();
  gint64 now = g_get_monotonic_time();
  std::vector<std::shared_ptr<TimerState>> ready;
  while (!queue->due.empty() && queue->due.begin()->first.first <= now) {
    ready.push_back(std::move(queue->due.begin()->second));
    queue->due.erase(queue->due.begin());
  }
  for (const auto& state : ready) {
    if (!state->active) continue;  // destroyed by an earlier callback of this turn
    if (state->repeats) {
      queue->add(state, now + state->interval);
    } else {
      state->active = false;
    }
    state->fire();
  }
  queue->rearm();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs timerSourceFuncs = {nullptr, nullptr, dispatchTimers, nullptr, nullptr, nullptr};

class GLibTimer final : public Timer {
 public:
  GLibTimer(std::shared_ptr<TimerQueue> queue, std::shared_ptr<TimerState> state)
      : queue_(std::move(queue)), state_(std::move(state)) {}
  ~GLibTimer() override {
    state_->active = false;
    if (queue_->due.erase(state_->key) > 0) queue_->rearm();
  }

 private:
  std::shared_ptr<TimerQueue> queue_;  // timers keep firing after their clock is gone
  std::shared_ptr<TimerState> state_;
};

gint64 toMicroseconds(Seconds interval) {
  double ms = std::round(interval.count() * 1000.0);
  if (!(ms > 0)) return 0;          // negative or NaN
  constexpr double longest = 1e12;  // some thirty years
  return gint64(std::min(ms, longest)) * 1000;
}

}  // namespace

struct GLibClock::PostQueue {
  GMainContext* context = nullptr;
  std::deque<std::function<void()>> tasks;
  GSource* source = nullptr;  // the idle source that drains the queue, while one is attached
  bool alive = true;
};

namespace {

gboolean drainPosted(gpointer data) {
  std::shared_ptr<GLibClock::PostQueue> queue = *static_cast<std::shared_ptr<GLibClock::PostQueue>*>(data);
  // Only what was queued when this dispatch began: a task that posts again runs
  // on a later turn of the loop, after other ready sources.
  for (std::size_t n = queue->tasks.size(); n > 0 && queue->alive && !queue->tasks.empty(); --n) {
    std::function<void()> task = std::move(queue->tasks.front());
    queue->tasks.pop_front();
    task();
  }
  if (queue->alive && !queue->tasks.empty()) return G_SOURCE_CONTINUE;
  if (GSource* source = std::exchange(queue->source, nullptr)) g_source_unref(source);
  return G_SOURCE_REMOVE;
}

void deleteQueueRef(gpointer data) { delete static_cast<std::shared_ptr<GLibClock::PostQueue>*>(data); }

}  // namespace

GLibClock::GLibClock()
    : context_(g_main_context_ref_thread_default()),
      queue_(std::make_shared<PostQueue>()),
      timers_(std::make_shared<TimerQueue>()) {
  queue_->context = context_;
  GSource* source = g_source_new(&timerSourceFuncs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source)->queue = timers_.get();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_attach(source, context_);
  timers_->source = source;
}

GLibClock::~GLibClock() {
  queue_->alive = false;
  std::deque<std::function<void()>> dropped = std::move(queue_->tasks);
  queue_->tasks.clear();
  if (GSource* source = std::exchange(queue_->source, nullptr)) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  dropped.clear();
  g_main_context_unref(context_);
}

TimePoint GLibClock::now() const { return TimePoint(Seconds(double(g_get_monotonic_time()) / 1e6)); }

std::unique_ptr<Timer> GLibClock::schedule(Seconds interval, bool repeats, std::function<void()> fire) {
  auto state = std::make_shared<TimerState>();
  state->fire = std::move(fire);
  state->interval = toMicroseconds(interval);
  state->repeats = repeats;
  timers_->add(state, g_get_monotonic_time() + state->interval);
  timers_->rearm();
  return std::make_unique<GLibTimer>(timers_, std::move(state));
}

void GLibClock::post(std::function<void()> task) {
  queue_->tasks.push_back(std::move(task));
  if (queue_->source) return;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drainPosted, new std::shared_ptr<PostQueue>(queue_), deleteQueueRef);
  g_source_attach(source, context_);
  queue_->source = source;
}

namespace {

struct BackgroundJob {
  std::function<void()> work;
  std::function<void()> done;
  std::weak_ptr<GLibClock::PostQueue> queue;  // the clock, while it lives
  GMainContext* context = nullptr;
};

gboolean runDone(gpointer data) {
  auto* job = static_cast<BackgroundJob*>(data);
  if (auto queue = job->queue.lock(); queue && queue->alive) job->done();
  return G_SOURCE_REMOVE;
}

void deleteJob(gpointer data) {
  auto* job = static_cast<BackgroundJob*>(data);
  g_main_context_unref(job->context);
  delete job;
}

}  // namespace

void GLibClock::runInBackground(std::function<void()> work, std::function<void()> done) {
  auto* job = new BackgroundJob{std::move(work), std::move(done), queue_, g_main_context_ref(context_)};
  std::thread([job] {
    job->work();
    job->work = nullptr;  // what it held goes here, off the loop's thread
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runDone, job, deleteJob);
    g_source_attach(source, job->context);
    g_source_unref(source);
  }).detach();
}

}  // namespace quillory
