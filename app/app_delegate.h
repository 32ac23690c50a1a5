#pragma once
// The application's single controller. Talks to the platform only through Ports.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/progress.h"
#include "app/ports.h"
#include "ui/ready_view.h"

namespace quillory {

enum class Phase { checking, setup, waiting, failed, opening, board, reconnecting, misplaced };

// What the process was started with; production fills it from K and Paths.
struct AppConfig {
  std::int64_t port = 5055;
  std::optional<double> stallOverride;
  std::optional<std::filesystem::path> resourcesFolder;  // holds setup.sh and app/VERSION
  std::filesystem::path bundlePath;                      // the installed copy (prefix)
  std::string bundleIdentifier = "com.quillory.Desk";
  std::optional<std::string> shortVersion;               // compiled-in app version
  Texts texts{macTexts()};                               // what the user reads; each front end picks its table
  bool keepOlderServer = false;  // QUILLORY_SHELL_KEEP_SERVER is exactly "1"
  static AppConfig fromEnvironment();
};

class AppDelegate final : public BoardViewDelegate {
 public:
  AppDelegate(Ports ports, AppConfig config);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // application life
  void applicationDidFinishLaunching();
  void applicationWillTerminate();

  // actions of the status screen and the menus
  void tryAgain();
  void showLog();
  void cancelSetup();
  void revealCopy();
  void quit();
  void reloadBoard();
  void actualSize();
  void zoomIn();
  void zoomOut();
  void about();

  // the web view's questions (board/navigation_policy.cpp, board/page_dialogs.cpp, board/downloads.cpp)
  NavigationVerdict decideNavigation(const NavigationAction& action) override;
  ResponseVerdict decideResponse(const NavigationResponse& response) override;
  NavigationVerdict decideNewWindow(const std::optional<std::string>& url) override;
  void handToDesktop(const std::string& url) override;
  void runAlert(const std::string& message, std::function<void()> done) override;
  void runConfirm(const std::string& message, std::function<void(bool)> done) override;
  void runPrompt(const std::string& prompt, const std::optional<std::string>& defaultText,
                 std::function<void(std::optional<std::string>)> done) override;
  void runOpenPanel(bool allowsMultipleSelection, bool allowsDirectories,
                    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
  bool decideMediaCapture(const std::string& scheme, const std::string& host, std::int64_t port) override;
  bool decideSpeechRecognition(const std::string& scheme, const std::string& host, std::int64_t port);
  std::optional<DownloadDestination> decideDownloadDestination(DownloadId id,
                                                               const std::string& suggestedName) override;
  bool downloadDidFinish(DownloadId id) override;
  void downloadDidFail(DownloadId id) override;

  // loads (server/reconnecting.cpp)
  void didCommit() override;
  void didFinish() override;
  void didFailProvisional(const LoadError& error) override;
  void webProcessTerminated() override;

  // observation (tests, the GTK shell)
  Phase phase() const { return phase_; }
  ReadyView& ready() { return ready_; }
  const ReadyView& ready() const { return ready_; }
  const std::optional<std::filesystem::path>& progressFile() const { return progressFile_; }
  const std::optional<std::string>& failedLog() const { return failedLog_; }
  const std::optional<std::string>& lastRetriedTarget() const { return lastRetriedTarget_; }
  std::int64_t loadFailures() const { return loadFailures_; }
  std::int64_t reconnectTries() const { return reconnectTries_; }
  bool hasSetupProcess() const { return setupProcess_ != nullptr; }

 private:
  // launch sequence (app/launch.cpp)
  void start();
  void boardIsShowing();
  std::string homeURL() const;
  std::string healthURL() const;
  std::optional<std::string> bundledVersion() const;
  // install guard (app/install_guard.cpp)
  bool isMisplacedCopy() const;
  void showMisplaced(const std::filesystem::path& bundle);
  // board commands (app/board_commands.cpp)
  void setZoom(double wanted);
  // setup runner (setup/setup_runner.cpp)
  void runSetup(bool quiet);
  void readProgress();
  void setupEnded(int status);
  void signalSetup(int signal);
  bool serverStepReached() const;
  void endSetupGroup();
  // watchdog and the wait for another setup (setup/stall_watchdog.cpp)
  void checkStall();
  void stopSetup(const std::string& reason);
  void waitForOtherSetup();
  // failures (setup/failure_reporting.cpp)
  void fail(const std::string& message);
  // Fails with `message`; `details` go to the setup log, which Show Log then shows.
  void failWithDetails(const std::string& message, const std::vector<std::string>& details);
  // health answers (server/health_answers.cpp): every probe goes out and comes back here
  struct HealthQuestion {
    Phase askedIn;                             // checking, setup, waiting or reconnecting
    int attempt;                               // setup: which of the probes after a setup
    std::shared_ptr<std::int64_t> waitPolls;  // waiting: the wait's own poll count
  };
  void askHealth(HealthQuestion question);
  void healthAnswered(const HealthQuestion& question, const Health& health);
  // Who listens on the board's address. Another user's program there is never
  // the board: that answer has already put up the failure screen saying so.
  PortListener::Owner boardPortOwner();
  // reconnecting (server/reconnecting.cpp)
  void reconnect(const std::optional<std::string>& target);
  void reconnectTick();
  // board window (board/board_window.cpp)
  bool webViewCanStart();  // asks the platform; shows the failure when not
  void createWebView();    // hidden, with nothing loaded
  void showBoard();
  // downloads (board/downloads.cpp): what a quit or an earlier crash left
  void discardDownloads();
  void removeDownloadLeftovers();
  // storage (storage/old_window_migration.cpp)
  void migrateOldWindowStorage();

  // Wraps a callback handed to a port so that it does nothing once this object is gone.
  template <class F>
  auto guarded(F f) {
    return [alive = std::weak_ptr<int>(alive_), f = std::move(f)](auto&&... args) mutable {
      if (alive.lock()) f(std::forward<decltype(args)>(args)...);
    };
  }
  // Runs `task` after `delay` unless this object is gone first (a sleep inside a task).
  void after(Seconds delay, std::function<void()> task);

  // Fields in the order of the field table.
  Ports ports_;
  AppConfig config_;
  ReadyView ready_;
  std::unique_ptr<BoardView> webView_;
  bool boardOpened_ = false;  // the board page has been asked for at least once
  Phase phase_ = Phase::checking;
  std::unique_ptr<ChildProcess> setupProcess_;
  std::optional<std::filesystem::path> progressFile_;
  std::unique_ptr<Timer> progressTimer_;
  std::optional<SetupProgress> lastProgress_;
  std::optional<std::string> lastProgressRaw_;
  TimePoint lastProgressChange_;
  std::optional<std::string> setupStopReason_;
  std::unique_ptr<Timer> killTimer_;
  bool quietSetup_ = false;
  std::optional<std::string> failedLog_;
  std::unique_ptr<Timer> waitTimer_;
  std::optional<TimePoint> waitStarted_;
  std::unique_ptr<Timer> reconnectTimer_;
  std::int64_t reconnectTries_ = 0;
  std::optional<std::string> reconnectTarget_;
  std::optional<std::string> lastRetriedTarget_;
  std::int64_t loadFailures_ = 0;
  std::unique_ptr<Timer> revealTimer_;
  std::optional<std::filesystem::path> misplacedCopy_;
  struct PendingDownload {
    std::filesystem::path file;     // the reservation: an empty file we created
    std::uint64_t device = 0, inode = 0;
    std::filesystem::path staging;  // our private folder the web view writes into
  };
  std::map<DownloadId, PendingDownload> downloads_;
  std::deque<TimePoint> webProcessEnds_;  // within the last minute
  bool portOwnerUnknownLogged_ = false;

  // The running setup's own process group, and when a stop sent it SIGTERM.
  std::optional<pid_t> setupGroup_;
  std::optional<TimePoint> setupGroupTerminated_;
  // Groups of failed or stopped runs still due their SIGKILL.
  std::set<pid_t> leftoverGroups_;

  // Sleeps of running tasks, each removed when it fires.
  std::map<std::uint64_t, std::unique_ptr<Timer>> sleeps_;
  std::uint64_t nextSleep_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillory
