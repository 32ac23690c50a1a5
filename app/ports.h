#pragma once
// The controller's only ways to the platform. Every port is used on the main
// thread, and every callback a port delivers arrives on the main thread,
// never synchronously from inside the call that started it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context_menu.h"
#include "core/health.h"
#include "core/link_policy.h"
#include "core/listening_sockets.h"
#include "core/problem_report.h"

namespace quillory {

// ---- clock and timers -------------------------------------------------------

using Seconds = std::chrono::duration<double>;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Seconds>;

// A scheduled timer. Destroying it invalidates it; a timer's own callback may
// destroy it (implementations must survive that).
class Timer {
 public:
  virtual ~Timer() = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;  // monotonic
  virtual std::unique_ptr<Timer> schedule(Seconds interval, bool repeats, std::function<void()> fire) = 0;
  // Runs `task` on the main loop after the current event (an asynchronous main-thread task).
  virtual void post(std::function<void()> task) = 0;
  // Runs `work` on a thread of its own, then `done` on the main loop. `work`
  // touches only what it owns (it may outlive its caller); `done` is dropped
  // when the clock is gone.
  virtual void runInBackground(std::function<void()> work, std::function<void()> done) = 0;
};

// ---- the setup process ------------------------------------------------------

struct LaunchRequest {
  std::string executable;                          // "/bin/bash"
  std::vector<std::string> arguments;              // without argv[0]
  std::map<std::string, std::string> environment;  // the whole environment of the child
  // stdin is the null device; stdout/stderr and the working directory are the app's own;
  // the child leads a new process group of its own.
  // When set, stdout and stderr are instead one pipe (their order kept), read on the main
  // loop until its end, whoever holds it, for the app's whole life: every byte also goes on
  // to the app's own stderr, then to `output`. What the child wrote before it ended comes
  // before its `ended`.
  std::function<void(std::string_view bytes)> output;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual pid_t pid() const = 0;
  virtual bool isRunning() const = 0;  // false once its end has been observed
};

struct LaunchResult {
  std::unique_ptr<ChildProcess> process;  // null on failure
  std::string error;                      // the failure's description
};

class ProcessPort {
 public:
  virtual ~ProcessPort() = default;
  // `ended` receives the exit status, or the signal number for a signal death.
  virtual LaunchResult launch(const LaunchRequest& request, std::function<void(int status)> ended) = 0;
  virtual void kill(pid_t target, int signal) = 0;  // negative target: a process group
  virtual pid_t getpgid(pid_t pid) = 0;
  virtual pid_t getpgrp() = 0;
  // The environment of this process, as the child's starting point.
  virtual std::map<std::string, std::string> environment() = 0;
};

// ---- the setup's progress file ----------------------------------------------

class ProgressFiles {
 public:
  virtual ~ProgressFiles() = default;
  // Creates a fresh, empty file that only this user may use, in the user's
  // temporary folder, named "quillory-progress-<our pid>-<8 upper-case hex
  // digits>.txt" under a name nobody held before. Its path even when that failed.
  virtual std::filesystem::path create() = 0;
  // The end of the file (at most its last 64 KiB, from a character boundary);
  // nothing when it is not a readable regular file. Never blocks.
  virtual std::optional<std::string> readTail(const std::filesystem::path& file) = 0;
  virtual void remove(const std::filesystem::path& file) = 0;  // a failure is ignored
  // At quit: removes the file once `script` and, when given, every process of
  // `group` have ended (a script's signal handler may still write to it),
  // waiting a moment at most; what is still running then leaves it to the next
  // launch's removeLeftovers().
  virtual void removeAfter(const std::filesystem::path& file, pid_t script, std::optional<pid_t> group) = 0;
  // At launch: the files of earlier runs whose app has ended.
  virtual void removeLeftovers() = 0;
};

// ---- health probe -----------------------------------------------------------

class HealthProbe {
 public:
  virtual ~HealthProbe() = default;
  // GET <url> with Accept: application/json, no proxy, no cache, 2 s I/O and 3 s
  // overall limits. Every failure, and every reply but a 200, is Health::down().
  virtual void health(const std::string& url, std::function<void(Health)> done) = 0;
};

// ---- the board's web view ---------------------------------------------------

struct LoadError {
  std::string domain;  // translated into the URL-loading domains of core/load_errors.h
  long code = 0;
  std::string description;                // localized description
  std::optional<std::string> failingURL;  // absent when the platform gives none
};

// Whether a navigation is known to be the main frame's. WebKitGTK never names
// the frame when it asks (`unknown`): it shows the main frame's loads later
// (decideMainFrameLoad), and a frame's kind at its response.
enum class FrameKind { main, unknown };

struct NavigationAction {
  std::optional<std::string> url;
  FrameKind frame = FrameKind::main;
  bool isRedirect = false;  // a server's redirect, asked before it is followed
};

enum class NavigationVerdict {
  allow,
  cancel,
  handOver,          // cancel: the controller has handed the URL to the desktop
  decideAtResponse,  // the frame decides: let it go on, ask again once the frame is known
};

// What to do with a main-frame load already under way.
enum class LoadVerdict {
  leave,     // let it go on, or it was already decided
  stop,      // stop it before anything of it shows
  handOver,  // stop it: the controller has handed the URL to the desktop
};

struct NavigationResponse {
  std::optional<std::string> url;
  bool mainFrame = true;
  bool isHTTP = false;
  std::optional<std::string> contentDisposition;
  bool canShowMIMEType = true;
};

enum class ResponseVerdict { allow, cancel, download, handOver };

// What a page asks permission for, as far as the web view tells.
enum class PermissionKind {
  camera,
  microphone,
  cameraAndMicrophone,
  screen,
  notifications,
  geolocation,
  pointerLock,
  deviceInfo,     // the names of cameras and microphones
  mediaKeys,      // encrypted media
  storageAccess,  // a frame's cookies and storage of its own site
  clipboard,
  other,
};

using DownloadId = std::uint64_t;

// A web notification as the page made it (`id` is the web view's own).
struct PageNotification {
  std::uint64_t id = 0;
  std::string title;
  std::string body;
};

struct DownloadDestination {
  std::filesystem::path file;     // the reserved name in the Downloads folder
  std::filesystem::path writeTo;  // where the web view writes, in a private folder of the app
};

// What the web view reports to, and asks of, the controller.
class BoardViewDelegate {
 public:
  virtual ~BoardViewDelegate() = default;
  // loads
  virtual void didCommit() = 0;
  virtual void didFinish() = 0;
  // A failure to act on as the board's: the view's own timeout (-1001).
  virtual void didFailProvisional(const LoadError& error) = 0;
  virtual void webProcessTerminated() = 0;

  // links: each of WebKit's questions and reports is passed on once, and every
  // verdict is applied by the caller; a `handOver` verdict means the
  // controller has given the URL to the desktop, once, and the caller only
  // stops or ignores the load. Whether a URL was already handed over or
  // stopped is the controller's to know, whatever order WebKit reports in.
  // A new navigation (from a page, a redirect, or a load of the app's own).
  virtual NavigationVerdict decideNavigation(const NavigationAction& action) = 0;
  // The main frame is loading `url`: its load started, its address changed, or
  // the web process held its request before sending it.
  virtual LoadVerdict decideMainFrameLoad(const std::string& url) = 0;
  virtual ResponseVerdict decideResponse(const NavigationResponse& response) = 0;
  // The main frame's load failed before it committed; a load the link policy
  // stopped fails too, and is no failure of the board.
  virtual void mainFrameLoadFailed(const LoadError& error) = 0;
  virtual NavigationVerdict decideNewWindow(const std::optional<std::string>& url) = 0;  // handOver or cancel

  // page dialogs and permissions (each completion is called exactly once)
  virtual void runAlert(const std::string& message, std::function<void()> done) = 0;
  virtual void runConfirm(const std::string& message, std::function<void(bool)> done) = 0;
  virtual void runPrompt(const std::string& prompt, const std::optional<std::string>& defaultText,
                         std::function<void(std::optional<std::string>)> done) = 0;
  virtual void runOpenPanel(bool allowsMultipleSelection, bool allowsDirectories,
                            std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) = 0;
  // The page asks whether it may be left (its beforeunload handler wants a word).
  virtual bool decideLeavePage() = 0;
  // A page asks for a permission. WebKitGTK names no requesting frame: the
  // controller decides who asked.
  virtual bool decidePermission(PermissionKind kind) = 0;

  // downloads: the destination's name is reserved before it is returned; the
  // finished file is moved onto it by downloadDidFinish (false: it could not be;
  // true: it is there, or on its way from another file system).
  virtual std::optional<DownloadDestination> decideDownloadDestination(DownloadId id,
                                                                       const std::string& suggestedName) = 0;
  virtual bool downloadDidFinish(DownloadId id) = 0;
  virtual void downloadDidFail(DownloadId id) = 0;

  // The page's right-click menu, as WebKit built it: the indices of the items
  // that stay, in order.
  virtual std::vector<std::size_t> decideContextMenu(const std::vector<MenuAction>& items, const MenuHit& hit) = 0;

  // web notifications: the origins whose pages may notify without asking,
  // asked as each page process starts; a notification of the page, shown or
  // refused (false); and its end (the page closed or replaced it).
  virtual std::vector<std::string> notificationOrigins() { return {}; }
  virtual bool showNotification(const PageNotification&) { return false; }
  virtual void notificationClosed(std::uint64_t) {}

  // The page called window.print(); it prints only as the Print command would.
  virtual void pageAsksToPrint() {}
};

enum class FindStep { open, next, previous };

struct BoardViewConfig {
  std::string applicationName = "QuilloryMac";
  std::string applicationVersion;  // the bundled board version, or "0"
  std::optional<double> zoom;      // applied only when present
  // The board, as the controller's link rule reads it: its pages are the only
  // ones whose frames may capture, and the only ones a main-frame page request
  // is sent to before the controller decides it.
  std::int64_t boardPort = 0;
  BoardHosts boardHosts = BoardHosts::probedAddress;
  bool developerTools = false;  // the web view's developer extras (Inspect Element)
};

class BoardView {
 public:
  virtual ~BoardView() = default;
  // Loads `url`; a load not committed within `timeout` is stopped and reported as
  // a provisional failure (NSURLErrorDomain, -1001).
  virtual void load(const std::string& url, Seconds timeout) = 0;
  virtual void reload() = 0;
  virtual std::optional<std::string> currentURL() const = 0;
  virtual double zoom() const = 0;
  virtual void setZoom(double zoom) = 0;

  // The desktop's print dialog for the page shown.
  virtual void print() = 0;
  // The find bar: opened (made on first use) with its text selected, or moved
  // to the next or previous match, opening it first when it is closed.
  virtual void find(FindStep step) = 0;
  // One step in the page's own history; nothing when there is none.
  virtual void goBack() = 0;
  virtual void goForward() = 0;

  // Ends the page at once, its unload handlers unrun: its process is stopped
  // (no crash to report) and nothing of it runs or sends until the next load.
  virtual void endPage() = 0;
  // Removes what a page could have left in the view's profile to act on later
  // (service workers and their caches, the HTTP cache, cookies); a load asked
  // meanwhile waits for it. Local storage stays.
  virtual void forgetSiteData() = 0;
};

// ---- the window, status screen host and application -------------------------

// Which of the window's commands can act now; the others are greyed out.
struct CommandStates {
  bool reload = false;  // Reload (Try Again on the failure screen)
  bool zoom = false;    // Zoom In, Zoom Out, Actual Size
  bool page = false;    // Print, Find (and its next and previous), Back, Forward
  // the board's own server, through the modes its setup script declares
  bool restartBoard = false;
  bool stopBoard = false;
  bool repairBoard = false;
  bool operator==(const CommandStates&) const = default;
};

// The lines the status screen's Details show, sent only while they are open.
struct SetupOutputUpdate {
  bool replace = false;            // true: `lines` are all there is; false: they follow those shown
  std::vector<std::string> lines;  // finished lines, valid UTF-8, no control characters but tabs
  std::string partial;             // the line being written, in place of the one shown before
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Builds the menus, the window with the status screen, and shows it.
  virtual void buildAndShowWindow() = 0;
  // Creates the one web view below the status screen; before buildAndShowWindow
  // too, which then shows the window it went into.
  virtual std::unique_ptr<BoardView> createBoardView(const BoardViewConfig& config, BoardViewDelegate& delegate) = 0;
  virtual void terminate() = 0;    // the orderly quit path
  virtual bool windowShown() = 0;  // the window is on screen (not closed to the background)
  virtual void enableCommands(const CommandStates& states) = 0;
  virtual void showAboutPanel(const std::string& name, const std::string& credits) = 0;
  // The bar under the title that says the installed app was updated, with
  // `restart` and close buttons; Restart calls AppDelegate::restartForUpdate.
  // Shown in the window even while it is closed to the background.
  virtual void showUpdateBanner(const std::string& message, const std::string& restart) = 0;
  virtual void hideUpdateBanner() = 0;
  // The status screen's Details: what the setup script wrote (only while they are open).
  virtual void showSetupOutput(const SetupOutputUpdate& update) { (void)update; }
};

// ---- the web view's sandbox ------------------------------------------------

// Whether the board's web view can start its page and network processes here.
// WebKit starts them in a sandbox and ends the whole app, with no word, when that
// sandbox cannot be made: the controller asks first.
struct WebSandboxCheck {
  enum class Outcome {
    ok,
    namespacesRefused,  // this session may not create (or use) a user namespace
    notAFolder,         // `path` is a file where a folder must be
    folderUnusable,     // the folder `path` could not be made or reached (`reason`)
  };
  Outcome outcome = Outcome::ok;
  std::string path;
  std::string reason;                // the system's description of the failure
  std::vector<std::string> details;  // for the log: what was checked and what the system said
};

class WebSandbox {
 public:
  virtual ~WebSandbox() = default;
  // Makes the folders the web view keeps its data in, as the web view would, and
  // answers at once (a few system calls).
  virtual WebSandboxCheck check() = 0;
};

// ---- who listens on the board's port ----------------------------------------

// The socket a connection to a loopback address and port reaches, by its owner.
struct PortListener {
  enum class Owner {
    nobody,       // no socket listens there
    us,           // a socket of this process's user
    anotherUser,  // a socket of any other user
    unknown,      // the system could not tell (`problem`)
  };
  Owner owner = Owner::nobody;
  std::uint32_t uid = 0;  // us, anotherUser: the socket's owner
  std::string socket;     // us, anotherUser: its own address, as "0.0.0.0:5055"
  std::string problem;    // unknown: why
};

class SocketOwners {
 public:
  virtual ~SocketOwners() = default;
  // Answers at once (reads the kernel's socket tables).
  virtual PortListener listenerAt(Loopback address, std::int64_t port) = 0;
  // From now on, calls `closed` (on the main loop, soon after) whenever a
  // listening TCP socket on `port` closes, whatever its address or owner; an
  // empty function stops it. Where the system cannot tell, nothing is called.
  virtual void watchClosing(std::int64_t port, std::function<void()> closed) = 0;
};

// ---- desktop services -------------------------------------------------------

// A notification on the desktop, under the app's own name.
struct DesktopNotification {
  std::string id;  // showing the same id again replaces it; withdrawing it takes it away
  std::string title;
  std::string body;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual void openURL(const std::string& url) = 0;                // the user's default handler
  virtual void revealFile(const std::filesystem::path& file) = 0;  // file manager, selected
  virtual void openFolder(const std::filesystem::path& folder) = 0;
  virtual void beep() = 0;
  virtual void announceDownload(const std::filesystem::path& file) = 0;
  virtual std::optional<std::filesystem::path> downloadsFolder() = 0;
  // Activating a notification raises the window, even a closed one.
  virtual void showNotification(const DesktopNotification& notification) = 0;
  virtual void withdrawNotification(const std::string& id) = 0;
};

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void log(const std::string& line) = 0;  // one line, exactly as given
};

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  virtual double doubleForKey(const std::string& key) = 0;  // 0 when missing
  virtual void setDouble(const std::string& key, double value) = 0;
};

// ---- page dialogs -----------------------------------------------------------

struct OpenPanelOptions {
  bool allowsMultipleSelection = false;
  bool allowsDirectories = false;
  std::string message;
};

// A question about an action of the app's own: what it does, and the button that does it.
struct ActionQuestion {
  std::string question;  // "Repair the board?"
  std::string detail;    // what happens, and what is kept
  std::string action;    // the button's label; the other is Cancel
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Modal on the window; `done(true)` only for the action's button.
  virtual void ask(const ActionQuestion& question, std::function<void(bool)> done) = 0;
  // Modal on the window when it is visible, otherwise without a parent.
  virtual void alert(const std::string& message, std::function<void()> done) = 0;
  virtual void confirm(const std::string& message, std::function<void(bool)> done) = 0;
  virtual void prompt(const std::string& message, const std::string& defaultText,
                      std::function<void(std::optional<std::string>)> done) = 0;
  virtual void openPanel(const OpenPanelOptions& options,
                         std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) = 0;
};

// ---- the problem report -----------------------------------------------------

class ProblemReports {
 public:
  virtual ~ProblemReports() = default;
  // The local time now, "2024-05-01 12:34:56".
  virtual std::string localTime() = 0;
  // Rewrites the file of the last status screens shown (atomically), for a
  // later report; false when it could not be written.
  virtual bool saveStatusScreens(const std::string& text) = 0;
  // What the platform tells of itself, the board's port and the logs (the tail
  // of `failureLog` too, when it is another one); the caller adds the rest.
  virtual ProblemReportFacts gather(std::int64_t port, const std::optional<std::filesystem::path>& failureLog) = 0;
  virtual void copyToClipboard(const std::string& text) = 0;
  // Asks the user where to save, then writes the file in one step, for the user
  // alone. `done`: nothing when it was saved or the user cancelled, else why not.
  virtual void save(const std::string& suggestedName, const std::string& text,
                    std::function<void(std::optional<std::string> error)> done) = 0;
};

// ---- the installed app ------------------------------------------------------

// The files this process was started from, as installed (the executable and
// its front end). A package upgrade renames new files over them; the running
// process keeps the old ones.
class InstallWatch {
 public:
  virtual ~InstallWatch() = default;
  // From now on, calls `replaced` once when an installed file has become
  // another file than the one running, after the replacing has settled. A file
  // that is only removed (the package removed) is not reported; an empty
  // function stops the watch.
  virtual void watch(std::function<void()> replaced) = 0;
  // Once this process has quit, the installed executable starts again with the
  // same arguments (after this one has let go of the application's name).
  virtual void relaunchAfterQuit() = 0;
};

// ---- the app's own log files -----------------------------------------------

class LogFile {
 public:
  virtual ~LogFile() = default;
  // Appends `bytes` whole; false, with the system's description in `error`, when it could not.
  virtual bool append(std::string_view bytes, std::string& error) = 0;
};

class LogFiles {
 public:
  virtual ~LogFiles() = default;
  // Starts `file` empty, for this user alone, its folder made when missing; the file's
  // previous content is kept as "<file>.1" (replacing the one before). Null, with the
  // system's description in `error`, when it cannot be written.
  virtual std::unique_ptr<LogFile> startFresh(const std::filesystem::path& file, std::string& error) = 0;
};

// Everything the controller may use, owned elsewhere.
struct Ports {
  Clock& clock;
  ProcessPort& process;
  HealthProbe& probe;
  Shell& shell;
  Workspace& workspace;
  SystemLog& log;
  UserDefaults& defaults;
  Dialogs& dialogs;
  ProgressFiles& progressFiles;
  WebSandbox& sandbox;
  SocketOwners& sockets;
  InstallWatch& install;
  LogFiles& logFiles;
  ProblemReports* reports = nullptr;  // none: the commands beep
};

}  // namespace quillory
