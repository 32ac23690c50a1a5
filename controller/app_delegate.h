#pragma once
// The application's controller: the launch and phase machine. It owns the parts
// that keep their own state (the setup run, the health poller, reconnecting,
// downloads, the status screen's model) and talks to the platform only
// through Ports.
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

#include "app/board_address.h"
#include "app/callbacks.h"
#include "app/ports.h"
#include "app/settings.h"
#include "board/downloads.h"
#include "core/notification_pacing.h"
#include "core/progress.h"
#include "server/health_poller.h"
#include "server/reconnecting.h"
#include "setup/setup_output.h"
#include "setup/setup_run.h"
#include "ui/ready_view.h"
#include "ui/status_history.h"

namespace quillory {

enum class Phase { checking, setup, waiting, failed, opening, board, reconnecting, misplaced, stopped };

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
  // The update banner's Restart: quits as Quit does, then the installed app starts again (update_notice.cpp).
  void restartForUpdate();
  // the page's commands: each acts on the board alone, never under the status screen
  void print();
  void find();
  void findNext();
  void findPrevious();
  void goBack();
  void goForward();
  // the board's own server, in the modes its setup script declares (board_server.cpp)
  void restartBoard();
  void stopBoard();
  void repairBoard();  // asks first
  void startBoard();   // the stopped screen's Start
  // The status screen's Details opened or closed (setup_details.cpp).
  void setupDetailsToggled(bool open);

  // the web view's questions (navigation_policy.cpp, page_dialogs.cpp, board_downloads.cpp)
  NavigationVerdict decideNavigation(const NavigationAction& action) override;
  LoadVerdict decideMainFrameLoad(const std::string& url) override;
  ResponseVerdict decideResponse(const NavigationResponse& response) override;
  void mainFrameLoadFailed(const LoadError& error) override;
  NavigationVerdict decideNewWindow(const std::optional<std::string>& url) override;
  void runAlert(const std::string& message, std::function<void()> done) override;
  void runConfirm(const std::string& message, std::function<void(bool)> done) override;
  void runPrompt(const std::string& prompt, const std::optional<std::string>& defaultText,
                 std::function<void(std::optional<std::string>)> done) override;
  void runOpenPanel(bool allowsMultipleSelection, bool allowsDirectories,
                    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
  bool decideLeavePage() override;
  bool decidePermission(PermissionKind kind) override;
  // Capture for a page of this origin (a port of 0: the scheme's own).
  bool decideMediaCapture(const std::string& scheme, const std::string& host, std::int64_t port);
  std::optional<DownloadDestination> decideDownloadDestination(DownloadId id,
                                                               const std::string& suggestedName) override;
  bool downloadDidFinish(DownloadId id) override;
  void downloadDidFail(DownloadId id) override;
  // page_menu.cpp
  std::vector<std::size_t> decideContextMenu(const std::vector<MenuAction>& items, const MenuHit& hit) override;
  // web notifications (page_notifications.cpp)
  std::vector<std::string> notificationOrigins() override;
  bool showNotification(const PageNotification& notification) override;
  void notificationClosed(std::uint64_t id) override;
  // window.print() (board_commands.cpp)
  void pageAsksToPrint() override;

  // loads (board_loads.cpp)
  void didCommit() override;
  void didFinish() override;
  void didFailProvisional(const LoadError& error) override;
  void webProcessTerminated() override;

  // observation (tests, the GTK shell)
  Phase phase() const { return phase_; }
  ReadyView& ready() { return ready_; }
  const ReadyView& ready() const { return ready_; }
  const std::optional<std::filesystem::path>& progressFile() const { return setupRun_.progressFile(); }
  const std::optional<std::string>& failedLog() const { return failedLog_; }
  const std::optional<std::string>& lastRetriedTarget() const { return reconnecting_.lastRetriedTarget(); }
  std::int64_t loadFailures() const { return reconnecting_.loadFailures(); }
  std::int64_t reconnectTries() const { return poller_.tries(); }
  bool hasSetupProcess() const { return setupRun_.running(); }
  // The version the board's own server last said it runs (About, the problem report).
  const std::optional<std::string>& runningBoardVersion() const { return runningBoardVersion_; }
  bool updateNoticed() const { return updateNoticed_; }

  // the problem report (problem_report.cpp): always available, in every phase
  void copyProblemReport();
  void saveProblemReport();
  std::string problemReport();
  const StatusHistory& statusHistory() const { return statusHistory_; }
  // The latest setup run's output (the Details, setup-output.log).
  const SetupOutput& setupOutput() const { return setupOutput_; }

 private:
  // Every phase change goes through here: it stops what belonged to the phase
  // left (its timers, the pending reveal) and shows the status screen in every
  // phase but the board's own. The caller then says what the screen shows.
  void enterPhase(Phase next);

  // launch sequence (launch.cpp)
  void start();
  void boardIsShowing();
  std::string homeURL() const;
  std::string healthURL() const;
  std::optional<std::string> bundledVersion() const;
  // install guard (install_guard.cpp)
  bool isMisplacedCopy() const;
  void showMisplaced(const std::filesystem::path& bundle);
  // board commands (board_commands.cpp)
  void setZoom(double wanted);
  // The web view while the board is on screen, uncovered; otherwise null.
  BoardView* shownBoard();
  // Which commands can act in this phase with this view; the shell greys out the rest.
  CommandStates commandStates();
  void updateCommands();
  // the setup and waiting phases (setup_phase.cpp); the run itself is setupRun_
  enum class SetupMode { serve, stop, repair };  // QUILLORY_LAUNCHER_MODE
  void runSetup(bool quiet, SetupMode mode = SetupMode::serve);
  void setupReported(const SetupProgress& report);
  void setupPolled(double ceiling);
  void setupEnded(const SetupEnding& ending);
  void waitForOtherSetup();
  // board_server.cpp
  const LauncherModes& scriptModes();  // read from the script once
  bool boardServerCommandsAct() const;
  bool repairCanAct();
  void stopServer(bool thenServe);
  void stopEnded(const SetupEnding& ending);
  // failures (failure_reporting.cpp)
  void fail(const std::string& message);
  // Fails with `message`; `details` go to the setup log, which Show Log then shows.
  void failWithDetails(const std::string& message, const std::vector<std::string>& details);
  // health answers (health_answers.cpp): every probe goes out and comes back here
  struct HealthQuestion {
    Phase askedIn;          // checking, setup, waiting or reconnecting
    int attempt = 0;        // setup: which of the probes after a setup
    std::int64_t try_ = 0;  // waiting, reconnecting: the poller's try
  };
  void askHealth(HealthQuestion question);
  void healthAnswered(const HealthQuestion& question, const Health& health);
  // Who listens on the board's address (said once in the log when the system
  // cannot tell), and the address as the log names it.
  PortListener boardListener();
  std::string boardSocketText() const;
  // The same question, acted on: another user's program there is never the
  // board, and the failure screen says whose (the profile forgets what it
  // could have left) before the answer is returned.
  PortListener::Owner guardBoardPort();
  // reconnecting (board_loads.cpp); its state is reconnecting_
  void reconnect(const std::optional<std::string>& target);
  // the open board page and the board's listener (board_listener.cpp)
  void watchBoardListener();
  void boardListenerClosed();
  void endBoardPage();  // under every status screen: no live page
  // board window (board_window.cpp)
  bool webViewCanStart();  // asks the platform; shows the failure when not
  void createWebView();    // hidden, with nothing loaded
  void showBoard();
  // storage (old_window_migration.cpp)
  void migrateOldWindowStorage();
  // Whether the page in the main frame may show notifications (page_notifications.cpp).
  bool pageMayNotify();
  void showWaitingNotificationInTurn();
  // the link rule for one navigation, without what was stopped (navigation_policy.cpp)
  NavigationVerdict linkVerdict(const NavigationAction& action);
  void handToDesktop(const std::string& url);  // the user's default handler
  // the installed app replaced under this run (update_notice.cpp)
  void watchInstall();
  void installReplaced();

  Ports ports_;
  AppConfig config_;
  BoardAddress board_{config_.port};
  ReadyView ready_;
  Phase phase_ = Phase::checking;
  std::unique_ptr<Timer> revealTimer_;  // the board shows 1.5 s after its first commit
  std::unique_ptr<BoardView> webView_;
  bool boardOpened_ = false;    // the board page has been asked for at least once
  bool pageLive_ = false;       // a board page was loaded and has not been ended since
  bool pageCommitted_ = false;  // ...and something of it committed
  std::optional<std::string> failedLog_;
  std::optional<std::filesystem::path> misplacedCopy_;
  bool portOwnerUnknownLogged_ = false;
  std::optional<std::string> runningBoardVersion_;  // from the last answer of our own server
  bool boardUp_ = false;                            // that answer said up (with a version or none)
  // What the link policy stopped (handed over or refused) of the main frame's
  // load, by address as normalizedAddress spells it, until the main frame loads
  // another address or a page navigates there anew.
  std::set<std::string> stoppedLoads_;
  std::deque<TimePoint> webProcessEnds_;  // within the last minute

  // Setup shown on the status screen, or run quietly under the waiting screen.
  bool quietSetup_ = false;
  SetupMode setupMode_ = SetupMode::serve;  // of the run going on, or the last one
  bool serveAfterStop_ = false;             // Restart: setup runs once the stop has ended well
  std::optional<LauncherModes> scriptModes_;
  // Waiting for another copy's setup: the poller's spell, up to a limit from the first busy exit.
  std::optional<TimePoint> waitStarted_;
  std::optional<TimePoint> pagePrintEnded_;  // when the last dialog a page asked for closed
  NotificationPacing notificationPacing_;
  std::optional<DesktopNotification> waitingNotification_;
  std::unique_ptr<Timer> notificationTimer_;

  Callbacks callbacks_{ports_.clock};
  SetupRun setupRun_;
  HealthPoller poller_{ports_.clock};  // while reconnecting or waiting
  Reconnecting reconnecting_;
  bool updateNoticed_ = false;  // the update notice was given (once a run)
  Downloads downloads_{ports_.workspace, ports_.clock, ports_.log, config_.texts};

  // the problem report (problem_report.cpp)
  std::string reportTime();
  void saveStatusScreens(const std::vector<StatusScreenShown>& screens);
  void writeStatusScreens();  // what is pending, now
  bool statusScreensUnsavedLogged_ = false;
  std::optional<std::string> pendingStatusScreens_;
  std::unique_ptr<Timer> statusScreensTimer_;
  StatusHistory statusHistory_{ready_, [this] { return reportTime(); },
                               [this](const std::vector<StatusScreenShown>& s) { saveStatusScreens(s); }};
  // The setup script's output and the Details that show it (setup_details.cpp):
  // nothing goes to the shell while they are closed; open, the new lines go in
  // batches.
  void startSetupOutput();
  void setupOutputArrived(std::string_view bytes);
  bool detailsLive() const;
  void detailsDue();  // after new output or a change of the screen
  void pushDetails();
  SetupOutput setupOutput_{ports_.logFiles, ports_.log};
  std::unique_ptr<Timer> detailsTimer_;
  bool detailsFilled_ = false;  // the shell shows this run's lines up to detailsShownUpTo_
  std::uint64_t detailsShownUpTo_ = 0;
  std::string detailsPartial_;
};

}  // namespace quillory
