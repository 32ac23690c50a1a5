/*
 * Runs timers, posted tasks, child ends and probe answers on virtual time: they share one list of
 * entries, which advance() works through on the calling thread. An `ended` or `done` callback
 * therefore reaches its caller only when the test advances the clock or runs what is pending. The
 * process, log and view fakes hand out small handles backed by state the test can still read
 * afterwards.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>

namespace quillory::fake {

// ---- clock ---------------------------------------------------------------

struct FakeClock::Entry {
  TimePoint due;
  // Breaks ties between equal due times. A repeating timer takes a new number each time it fires,
  // so it queues behind entries already due at its next time.
  std::uint64_t seq = 0;
  Seconds interval{0};
  bool repeats = false;
  bool cancelled = false;
  std::function<void()> fire;
};

namespace {
class FakeTimer final : public Timer {
 public:
  explicit FakeTimer(std::weak_ptr<FakeClock::Entry> entry) : entry_(std::move(entry)) {}
  ~FakeTimer() override {
    // The clock's list owns the entry, so this only flags it and advance() erases it later. The
    // lock fails once a one-shot has run or the clock is gone.
    if (auto e = entry_.lock()) e->cancelled = true;
  }

 private:
  std::weak_ptr<FakeClock::Entry> entry_;
};
}  // namespace

FakeClock::FakeClock() : now_(Seconds(1000)) {}
FakeClock::~FakeClock() {
  // Destroying a joinable std::thread would terminate the program, so unfinished work is waited
  // for; its `done` is dropped.
  for (auto& [thread, done] : background_) thread.join();
}

void FakeClock::runInBackground(std::function<void()> work, std::function<void()> done) {
  background_.emplace_back(std::thread(std::move(work)), std::move(done));
}

void FakeClock::finishBackground() {
  // A `done` may start more work: until none is left.
  while (!background_.empty()) {
    // Emptying the list first keeps joined threads from being joined again, and what a `done`
    // starts below lands in the next round.
    auto finished = std::exchange(background_, {});
    for (auto& [thread, done] : finished) {
      // Joined in starting order, whichever thread ends first, so the `done`s are posted in a
      // repeatable order.
      thread.join();
      post(std::move(done));
    }
    runPending();
  }
}

std::unique_ptr<Timer> FakeClock::schedule(Seconds interval, bool repeats, std::function<void()> fire) {
  auto e = std::make_shared<Entry>();
  e->due = now_ + interval;
  e->seq = seq_++;
  e->interval = interval;
  e->repeats = repeats;
  e->fire = std::move(fire);
  entries_.push_back(e);
  // The timer holds only a weak reference, but destroying it cancels the entry: a caller that
  // ignores the result gets no firing.
  return std::make_unique<FakeTimer>(e);
}

void FakeClock::post(std::function<void()> task) {
  auto e = std::make_shared<Entry>();
  e->due = now_;
  e->seq = seq_++;
  e->fire = std::move(task);
  entries_.push_back(e);
}

std::size_t FakeClock::armed() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->cancelled; }));
}

void FakeClock::advance(double seconds) {
  // A 4-second repeating timer set at 1000 fires at 1004 and 1008 during advance(10); the clock
  // ends at 1010 with the timer due at 1012.
  const TimePoint target = now_ + Seconds(seconds);
  for (;;) {
    // Swept again on every round, since the callback just run may have cancelled or added entries.
    std::erase_if(entries_, [](const auto& e) { return e->cancelled; });
    auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a->due < b->due || (a->due == b->due && a->seq < b->seq);
    });
    if (next == entries_.end() || (*next)->due > target) break;
    std::shared_ptr<Entry> e = *next;  // kept alive while it runs, even if its timer goes
    // An entry can be overdue, after a negative interval for instance; running it must not turn
    // time back.
    now_ = std::max(now_, e->due);
    if (e->repeats) {
      // Counted from the previous due time and set before the callback runs, so the callback can
      // already cancel the next firing. A repeating interval must be above zero, or this loop ends
      // only when the timer is cancelled.
      e->due += e->interval;
      e->seq = seq_++;
    } else {
      // Erased before the callback runs: a callback that schedules may reallocate the list and
      // invalidate `next`, and armed() must no longer count this entry.
      entries_.erase(next);
      e->cancelled = true;
    }
    auto fire = e->fire;
    fire();
  }
  now_ = target;
}

// ---- process ---------------------------------------------------------------

struct FakeProcessPort::Child {
  pid_t pid = 0;
  bool running = true;
  std::function<void(int)> ended;
};

namespace {
class FakeChild final : public ChildProcess {
 public:
  explicit FakeChild(std::shared_ptr<FakeProcessPort::Child> c) : c_(std::move(c)) {}
  pid_t pid() const override { return c_->pid; }
  bool isRunning() const override { return c_->running; }

 private:
  // Shared with the port, so this handle keeps answering for its own child after a later launch
  // replaces current_.
  std::shared_ptr<FakeProcessPort::Child> c_;
};
}  // namespace

LaunchResult FakeProcessPort::launch(const LaunchRequest& request, std::function<void(int)> ended) {
  // Recorded before the failure check: a refused launch is listed too, but uses up no pid and
  // leaves the current child in place.
  launches.push_back(request);
  if (failLaunch) return LaunchResult{nullptr, *failLaunch};
  current_ = std::make_shared<Child>();
  current_->pid = nextPid++;
  current_->ended = std::move(ended);
  return LaunchResult{std::make_unique<FakeChild>(current_), {}};
}

pid_t FakeProcessPort::getpgid(pid_t pid) {
  auto it = groups.find(pid);
  return it == groups.end() ? pid : it->second;
}

void FakeProcessPort::end(int status) {
  // A second end() for the same child does nothing, so `ended` is posted at most once.
  if (!current_ || !current_->running) return;
  current_->running = false;
  clock_.post([ended = current_->ended, status] { ended(status); });
}

bool FakeProcessPort::running() const { return current_ && current_->running; }

pid_t FakeProcessPort::currentPid() const { return current_ ? current_->pid : 0; }

// ---- log files -------------------------------------------------------------

namespace {
class FakeLogFile final : public LogFile {
 public:
  FakeLogFile(FakeLogFiles& owner, std::filesystem::path file) : owner_(owner), file_(std::move(file)) {}
  bool append(std::string_view bytes, std::string& error) override {
    // With room for 5 bytes, an append of 8 stores the first 5, leaves room 0 and fails. An exact
    // fit succeeds, and without `room` there is no limit.
    if (owner_.room && *owner_.room < bytes.size()) {
      owner_.files[file_].append(bytes.substr(0, *owner_.room));
      owner_.room = 0;
      error = "No space left on device";
      return false;
    }
    if (owner_.room) *owner_.room -= bytes.size();
    owner_.files[file_].append(bytes);
    return true;
  }

 private:
  // Must outlive the handle, which looks its file up by path on each append.
  FakeLogFiles& owner_;
  std::filesystem::path file_;
};
}  // namespace

std::unique_ptr<LogFile> FakeLogFiles::startFresh(const std::filesystem::path& file, std::string& error) {
  ++started;
  if (refuse) {
    error = *refuse;
    return nullptr;
  }
  if (auto it = files.find(file); it != files.end()) {
    // One older generation is kept: "a.log" moves to "a.log.1" and replaces what was there.
    files[file.string() + ".1"] = std::move(it->second);
  }
  // Creates the entry for a new path, and empties a string whose content was just moved out.
  files[file].clear();
  return std::make_unique<FakeLogFile>(*this, file);
}

// ---- health ----------------------------------------------------------------

void FakeHealthProbe::answer(Health h, double delaySeconds) { script.push_back(Answer{std::move(h), delaySeconds}); }

void FakeHealthProbe::health(const std::string& url, std::function<void(Health)> done) {
  ++calls;
  urls.push_back(url);
  if (journal != nullptr) journal->push_back("probe " + url);
  Answer a = fallback;
  if (!script.empty()) {
    a = script.front();
    script.pop_front();
  }
  auto deliver = [this, done = std::move(done), h = a.health] {
    if (journal != nullptr) journal->push_back(h.up ? "answer up" : "answer down");
    done(h);
  };
  if (a.delay <= 0) {
    // Even an immediate answer is posted, so `done` never runs inside health() itself.
    clock_.post(std::move(deliver));
  } else {
    // Kept because dropping the timer would cancel the answer.
    inFlight_.push_back(clock_.schedule(Seconds(a.delay), false, std::move(deliver)));
  }
}

// ---- web view ----------------------------------------------------------------

namespace {
class FakeBoardView final : public BoardView {
 public:
  explicit FakeBoardView(std::shared_ptr<BoardRecord> r) : r_(std::move(r)) {}
  void load(const std::string& url, Seconds timeout) override {
    r_->loads.push_back({url, timeout.count()});
    // Set at once; the delegate hears of a commit or finish only when the test fires it.
    r_->currentURL = url;
    if (r_->journal != nullptr) r_->journal->push_back("load " + url);
  }
  void reload() override { ++r_->reloads; }
  std::optional<std::string> currentURL() const override { return r_->currentURL; }
  double zoom() const override { return r_->zoom; }
  void setZoom(double z) override { r_->zoom = z; }
  void print() override { r_->commands.push_back("print"); }
  void find(FindStep step) override {
    r_->commands.push_back(step == FindStep::open   ? "find open"
                           : step == FindStep::next ? "find next"
                                                    : "find previous");
  }
  void goBack() override { r_->commands.push_back("back"); }
  void goForward() override { r_->commands.push_back("forward"); }
  void endPage() override {
    ++r_->pagesEnded;
    if (r_->journal != nullptr) r_->journal->push_back("end page");
  }
  void forgetSiteData() override {
    ++r_->siteDataForgotten;
    if (r_->journal != nullptr) r_->journal->push_back("forget site data");
  }

 private:
  std::shared_ptr<BoardRecord> r_;
};
}  // namespace

std::unique_ptr<BoardView> FakeShell::createBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate) {
  auto r = std::make_shared<BoardRecord>();
  r->config = config;
  // Not owned: the delegate must still exist when the test fires an event, even if the view has
  // gone.
  r->delegate = &delegate;
  r->journal = journal;
  if (journal != nullptr) journal->push_back("view");
  if (config.zoom) r->zoom = *config.zoom;
  views.push_back(r);
  return std::make_unique<FakeBoardView>(r);
}

NavigationVerdict FakeShell::fireNavigation(const NavigationAction& action) {
  // Needs a view created earlier, as view() is null until then.
  return view()->delegate->decideNavigation(action);
}

LoadVerdict FakeShell::fireMainFrameLoad(const std::string& url) {
  const LoadVerdict verdict = view()->delegate->decideMainFrameLoad(url);
  if (verdict != LoadVerdict::leave) ++view()->stops;
  return verdict;
}

ResponseVerdict FakeShell::fireResponse(const NavigationResponse& response) {
  return view()->delegate->decideResponse(response);
}

// ---- progress files ----------------------------------------------------------

std::filesystem::path FakeProgressFiles::create() {
  std::filesystem::path file = "/fake-tmp/quillory-progress-" + std::to_string(++created) + ".txt";
  // Empty but readable: readTail() gives an empty string here, and nullopt for a path that was
  // never created or was removed.
  files[file] = std::string();
  return file;
}

std::optional<std::string> FakeProgressFiles::readTail(const std::filesystem::path& file) {
  auto it = files.find(file);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

}  // namespace quillory::fake
