#pragma once
// Test doubles of every port: a virtual clock, and scripted or recording stand-ins.
// Nothing here sleeps or touches the network.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/ports.h"
#include "platform/fake/fake_problem_reports.h"

namespace quillory::fake {

// What the probe, the window and the web views were asked to do, in order
// ("probe <url>", "answer up|down", "window", "view", "load <url>").
using Journal = std::vector<std::string>;

// Time moves only in advance(); due timers and posted tasks run in time order
// (ties in the order they were scheduled). Destroying the clock drops them all.
class FakeClock final : public Clock {
 public:
  FakeClock();
  ~FakeClock() override;
  TimePoint now() const override { return now_; }
  std::unique_ptr<Timer> schedule(Seconds interval, bool repeats, std::function<void()> fire) override;
  void post(std::function<void()> task) override;
  // The work runs at once on a real thread; its `done` waits for finishBackground().
  void runInBackground(std::function<void()> work, std::function<void()> done) override;

  // Waits for every background task, then runs their `done`s (and what else is due) in order.
  void finishBackground();
  void advance(double seconds);
  void runPending() { advance(0); }
  // Timers and posted tasks still to run: an idle app has none.
  std::size_t armed() const;

  struct Entry;

 private:
  TimePoint now_;
  std::uint64_t seq_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::vector<std::pair<std::thread, std::function<void()>>> background_;
};

class FakeProcessPort final : public ProcessPort {
 public:
  explicit FakeProcessPort(Clock& clock) : clock_(clock) {}
  LaunchResult launch(const LaunchRequest& request, std::function<void(int)> ended) override;
  void kill(pid_t target, int signal) override { kills.emplace_back(target, signal); }
  pid_t getpgid(pid_t pid) override;
  pid_t getpgrp() override { return appGroup; }
  std::map<std::string, std::string> environment() override { return env; }

  // Ends the running child with `status`; its end is reported asynchronously.
  void end(int status);
  // What the last launched child (or one it left behind) writes to its output
  // pipe, delivered as the main loop would.
  void write(std::string_view bytes) {
    if (!launches.empty() && launches.back().output) launches.back().output(bytes);
  }
  bool running() const;
  pid_t currentPid() const;

  // What the test sees and sets.
  std::vector<LaunchRequest> launches;
  std::vector<std::pair<pid_t, int>> kills;
  std::optional<std::string> failLaunch;  // the next launches fail with this description
  std::map<pid_t, pid_t> groups;          // getpgid answers; a pid missing here leads its own group
  pid_t appGroup = 100;
  pid_t nextPid = 4000;
  std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"QUILLORY_PROGRESS_FILE", "stale"}};

  struct Child;

 private:
  Clock& clock_;
  std::shared_ptr<Child> current_;
};

// Answers from a script, in order; `fallback` once the script is used up.
class FakeHealthProbe final : public HealthProbe {
 public:
  explicit FakeHealthProbe(Clock& clock) : clock_(clock) {}
  void health(const std::string& url, std::function<void(Health)> done) override;

  // Out of line: inlined into tests, GCC 12 -O2 warns falsely about optional<string>.
  void answer(Health h, double delaySeconds = 0);
  struct Answer {
    Health health;
    double delay = 0;  // virtual seconds until the answer arrives
  };
  std::deque<Answer> script;
  Answer fallback{Health::down(), 0};
  int calls = 0;
  std::vector<std::string> urls;
  Journal* journal = nullptr;

 private:
  Clock& clock_;
  std::vector<std::unique_ptr<Timer>> inFlight_;
};

struct Load {
  std::string url;
  double timeout;
};

// The record a web view leaves; shared so it outlives the view.
struct BoardRecord {
  BoardViewConfig config;
  BoardViewDelegate* delegate = nullptr;
  std::vector<Load> loads;
  Journal* journal = nullptr;
  int reloads = 0;
  int stops = 0;  // main-frame loads stopped by a verdict
  double zoom = 1.0;
  std::optional<std::string> currentURL;
  // The page's commands as they reached the view: "print", "find open|next|previous", "back", "forward".
  std::vector<std::string> commands;
  int pagesEnded = 0;
  int siteDataForgotten = 0;
};

class FakeShell final : public Shell {
 public:
  void buildAndShowWindow() override {
    ++windowsShown;
    if (journal != nullptr) journal->push_back("window");
  }
  std::unique_ptr<BoardView> createBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate) override;
  void terminate() override { ++terminations; }
  bool windowShown() override { return shown; }
  void enableCommands(const CommandStates& states) override { commands = states; }
  void showAboutPanel(const std::string& name, const std::string& credits) override {
    aboutPanels.emplace_back(name, credits);
  }
  void showUpdateBanner(const std::string& message, const std::string& restart) override {
    updateBanners.emplace_back(message, restart);
    updateBannerShown = true;
  }
  void hideUpdateBanner() override { updateBannerShown = false; }
  // The Details as a widget would show them after each update.
  void showSetupOutput(const SetupOutputUpdate& update) override {
    ++outputUpdates;
    if (update.replace) {
      ++outputReplaces;
      outputLines.clear();
    }
    outputLines.insert(outputLines.end(), update.lines.begin(), update.lines.end());
    outputPartial = update.partial;
  }

  // The last web view created (null before the first).
  BoardRecord* view() { return views.empty() ? nullptr : views.back().get(); }
  void fireCommit() { view()->delegate->didCommit(); }
  void fireFinish() { view()->delegate->didFinish(); }
  void fireFailure(const LoadError& e) { view()->delegate->didFailProvisional(e); }
  void fireTerminated() { view()->delegate->webProcessTerminated(); }
  // What the web view asks and reports of a navigation, each verdict applied
  // as the port says: a stop is counted (a handOver stops a load too; the
  // controller has handed its URL over itself).
  NavigationVerdict fireNavigation(const NavigationAction& action);
  LoadVerdict fireMainFrameLoad(const std::string& url);
  ResponseVerdict fireResponse(const NavigationResponse& response);
  void fireMainFrameFailure(const LoadError& e) { view()->delegate->mainFrameLoadFailed(e); }

  int windowsShown = 0;
  int terminations = 0;
  bool shown = true;
  CommandStates commands;  // as last set
  Journal* journal = nullptr;
  std::vector<std::pair<std::string, std::string>> aboutPanels;
  std::vector<std::pair<std::string, std::string>> updateBanners;  // message, Restart's label
  bool updateBannerShown = false;
  std::vector<std::shared_ptr<BoardRecord>> views;
  int outputUpdates = 0;
  int outputReplaces = 0;
  std::vector<std::string> outputLines;  // shown in the Details, all of them
  std::string outputPartial;
};

class FakeWorkspace final : public Workspace {
 public:
  void openURL(const std::string& url) override { openedURLs.push_back(url); }
  void revealFile(const std::filesystem::path& f) override { revealed.push_back(f); }
  void openFolder(const std::filesystem::path& f) override { openedFolders.push_back(f); }
  void beep() override { ++beeps; }
  void announceDownload(const std::filesystem::path& f) override { announced.push_back(f); }
  std::optional<std::filesystem::path> downloadsFolder() override { return downloads; }
  void showNotification(const DesktopNotification& n) override { notifications.push_back(n); }
  void withdrawNotification(const std::string& id) override { withdrawnNotifications.push_back(id); }

  std::vector<DesktopNotification> notifications;
  std::vector<std::string> withdrawnNotifications;
  std::vector<std::string> openedURLs;
  std::vector<std::filesystem::path> revealed, openedFolders, announced;
  int beeps = 0;
  std::optional<std::filesystem::path> downloads;
};

class FakeSystemLog final : public SystemLog {
 public:
  void log(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

class FakeUserDefaults final : public UserDefaults {
 public:
  double doubleForKey(const std::string& key) override {
    auto it = values.find(key);
    return it == values.end() ? 0 : it->second;
  }
  void setDouble(const std::string& key, double value) override { values[key] = value; }
  std::map<std::string, double> values;
};

// Keeps each request until the test answers it.
class FakeDialogs final : public Dialogs {
 public:
  void alert(const std::string& message, std::function<void()> done) override {
    alerts.push_back({message, std::move(done)});
  }
  void confirm(const std::string& message, std::function<void(bool)> done) override {
    confirms.push_back({message, std::move(done)});
  }
  void prompt(const std::string& message, const std::string& defaultText,
              std::function<void(std::optional<std::string>)> done) override {
    prompts.push_back({message, defaultText, std::move(done)});
  }
  void openPanel(const OpenPanelOptions& options,
                 std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override {
    panels.push_back({options, std::move(done)});
  }
  void ask(const ActionQuestion& question, std::function<void(bool)> done) override {
    questions.push_back({question, std::move(done)});
  }

  struct Alert {
    std::string message;
    std::function<void()> done;
  };
  struct Confirm {
    std::string message;
    std::function<void(bool)> done;
  };
  struct Prompt {
    std::string message, defaultText;
    std::function<void(std::optional<std::string>)> done;
  };
  struct Panel {
    OpenPanelOptions options;
    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done;
  };
  std::vector<Alert> alerts;
  std::vector<Confirm> confirms;
  std::vector<Prompt> prompts;
  std::vector<Panel> panels;
  struct Question {
    ActionQuestion question;
    std::function<void(bool)> done;
  };
  std::vector<Question> questions;
};

// Progress files held in memory: the test writes what the script would.
class FakeProgressFiles final : public ProgressFiles {
 public:
  std::filesystem::path create() override;
  std::optional<std::string> readTail(const std::filesystem::path& file) override;
  void remove(const std::filesystem::path& file) override { files.erase(file); }
  void removeAfter(const std::filesystem::path& file, pid_t script, std::optional<pid_t> group) override {
    removedAfter.push_back({file, script, group});
    files.erase(file);
  }
  void removeLeftovers() override { ++leftoverSweeps; }
  bool exists(const std::filesystem::path& file) const { return files.contains(file); }

  // A file without content cannot be read (a FIFO in its place, say).
  std::map<std::filesystem::path, std::optional<std::string>> files;
  int created = 0;
  struct RemovedAfter {
    std::filesystem::path file;
    pid_t script;
    std::optional<pid_t> group;
  };
  std::vector<RemovedAfter> removedAfter;
  int leftoverSweeps = 0;
};

// Answers what the test set; each check is journalled ("sandbox").
class FakeWebSandbox final : public WebSandbox {
 public:
  WebSandboxCheck check() override {
    ++checks;
    if (journal != nullptr) journal->push_back("sandbox");
    return answer;
  }
  WebSandboxCheck answer;  // ok unless the test says otherwise
  int checks = 0;
  Journal* journal = nullptr;
};

// Answers what the test set for each address (our own listener unless told);
// every question is kept ("127.0.0.1:5055").
class FakeSocketOwners final : public SocketOwners {
 public:
  PortListener listenerAt(Loopback address, std::int64_t port) override {
    asked.push_back(loopbackText(address) + ":" + std::to_string(port));
    const auto it = answers.find(address);
    return it != answers.end() ? it->second : PortListener{PortListener::Owner::us, 1000, asked.back(), {}};
  }
  void watchClosing(std::int64_t port, std::function<void()> closed) override {
    watchedPort = closed ? port : 0;
    onClosed = std::move(closed);
  }
  // A listener on the watched port closed (what the kernel would report).
  void fireClosed() {
    if (onClosed) onClosed();
  }
  std::map<Loopback, PortListener> answers;
  std::vector<std::string> asked;
  std::int64_t watchedPort = 0;  // 0: nothing watched
  std::function<void()> onClosed;
};

// Reports a replacement when the test says; counts the relaunches asked for.
class FakeInstallWatch final : public InstallWatch {
 public:
  void watch(std::function<void()> replaced) override {
    ++watches;
    onReplaced = std::move(replaced);
  }
  void relaunchAfterQuit() override { ++relaunches; }
  // What the real watch says once an upgrade's renames have settled.
  void fireReplaced() {
    if (onReplaced) onReplaced();
  }
  std::function<void()> onReplaced;
  int watches = 0;
  int relaunches = 0;
};

// Log files in memory: what each file holds, by path.
class FakeLogFiles final : public LogFiles {
 public:
  std::unique_ptr<LogFile> startFresh(const std::filesystem::path& file, std::string& error) override;
  std::map<std::filesystem::path, std::string> files;
  std::optional<std::string> refuse;  // startFresh fails with this description
  std::optional<std::size_t> room;    // bytes that can still be written before the disk is full
  int started = 0;
};

// All of them together.
struct FakePlatform {
  FakePlatform() { probe.journal = shell.journal = sandbox.journal = &journal; }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  Journal journal;
  FakeClock clock;
  FakeProcessPort process{clock};
  FakeHealthProbe probe{clock};
  FakeShell shell;
  FakeWorkspace workspace;
  FakeSystemLog log;
  FakeUserDefaults defaults;
  FakeDialogs dialogs;
  FakeProgressFiles progressFiles;
  FakeWebSandbox sandbox;
  FakeSocketOwners sockets;
  FakeProblemReports reports;
  FakeInstallWatch install;
  FakeLogFiles logFiles;
  Ports ports() {
    Ports ports{clock,   process,       probe,   shell,   workspace, log,     defaults,
                dialogs, progressFiles, sandbox, sockets, install,   logFiles};
    ports.reports = &reports;
    return ports;
  }
};

}  // namespace quillory::fake
