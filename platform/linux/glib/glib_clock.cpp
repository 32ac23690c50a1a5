#include "platform/linux/glib/glib_clock.h"

#include <cmath>
#include <deque>
#include <utility>

namespace quillory {

namespace {

struct TimerState {
  std::function<void()> fire;
  bool repeats = false;
  GSource* source = nullptr;  // null once finished or cancelled
};

// The source keeps its own reference to the state, so a callback that destroys
// its Timer still runs on live memory.
gboolean onTimer(gpointer data) {
  std::shared_ptr<TimerState> state = *static_cast<std::shared_ptr<TimerState>*>(data);
  if (!state->source) return G_SOURCE_REMOVE;
  if (!state->repeats) {
    // One-shot: finished before it runs, so the Timer's destructor has nothing to remove.
    g_source_unref(std::exchange(state->source, nullptr));
  }
  state->fire();
  return state->source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void deleteState(gpointer data) { delete static_cast<std::shared_ptr<TimerState>*>(data); }

class GLibTimer final : public Timer {
 public:
  explicit GLibTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
  ~GLibTimer() override {
    if (GSource* source = std::exchange(state_->source, nullptr)) {
      g_source_destroy(source);
      g_source_unref(source);
    }
  }

 private:
  std::shared_ptr<TimerState> state_;
};

guint toMilliseconds(Seconds interval) {
  double ms = std::round(interval.count() * 1000.0);
  if (!(ms > 0)) return 0;  // negative or NaN
  if (ms >= double(G_MAXUINT)) return G_MAXUINT;
  return guint(ms);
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
    : context_(g_main_context_ref_thread_default()), queue_(std::make_shared<PostQueue>()) {
  queue_->context = context_;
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
  state->repeats = repeats;
  GSource* source = g_timeout_source_new(toMilliseconds(interval));
  g_source_set_callback(source, onTimer, new std::shared_ptr<TimerState>(state), deleteState);
  g_source_attach(source, context_);
  state->source = source;  // our reference; the context holds its own
  return std::make_unique<GLibTimer>(std::move(state));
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

}  // namespace quillory
