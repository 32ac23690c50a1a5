// The controller's life: launch, start (board or setup), termination.
#include <csignal>
#include <utility>

#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/health.h"
#include "core/link_policy.h"

namespace quillory {

AppDelegate::AppDelegate(Ports ports, AppConfig config)
    : ports_(ports), config_(std::move(config)), ready_(config_.texts), lastProgressChange_(ports_.clock.now()) {}

AppDelegate::~AppDelegate() {
  // Callbacks still queued in the ports find nothing to call from here on.
  alive_.reset();
}

std::string AppDelegate::homeURL() const { return boardOrigin(config_.port) + "/"; }

std::string AppDelegate::healthURL() const { return boardOrigin(config_.port) + "/api/health"; }

std::optional<std::string> AppDelegate::bundledVersion() const {
  std::optional<std::string_view> shortVersion;
  if (config_.shortVersion) shortVersion = *config_.shortVersion;
  return Paths::bundledVersion(config_.resourcesFolder, shortVersion);
}

void AppDelegate::after(Seconds delay, std::function<void()> task) {
  const std::uint64_t id = nextSleep_++;
  sleeps_[id] = ports_.clock.schedule(delay, false, guarded([this, id, task = std::move(task)]() mutable {
    auto run = std::move(task);
    sleeps_.erase(id);  // destroys this timer and closure: only locals from here on
    run();
  }));
}

void AppDelegate::applicationDidFinishLaunching() {
  if (isMisplacedCopy()) {
    ports_.shell.buildAndShowWindow();
    showMisplaced(config_.bundlePath);
    return;
  }
  // The old store is copied before WebKit opens the app's own.
  migrateOldWindowStorage();
  // Nothing waits on anything else: the probe leaves first, the board's page and
  // network processes start (under the status screen) while it is on its way,
  // and the window is drawn while both are. The board page itself is requested
  // only once the answer says so.
  start();
  ports_.shell.buildAndShowWindow();
  // What earlier runs could not remove (a crash, a script that wrote after the quit).
  ports_.clock.post(guarded([this] {
    ports_.progressFiles.removeLeftovers();
    removeDownloadLeftovers();
  }));
}

void AppDelegate::start() {
  if (phase_ == Phase::misplaced || setupProcess_) return;
  waitTimer_.reset();
  waitStarted_.reset();
  // A web view whose sandbox cannot start takes the whole app down with it: until
  // one exists, nothing starts before the platform says it can.
  if (!webView_ && !webViewCanStart()) return;
  phase_ = Phase::checking;
  failedLog_.reset();
  loadFailures_ = 0;
  lastRetriedTarget_.reset();
  revealTimer_.reset();
  ready_.working(config_.texts(TextId::startingUp));
  askHealth({Phase::checking, 0, nullptr});
  createWebView();
}

void AppDelegate::boardIsShowing() {
  if (phase_ != Phase::opening && phase_ != Phase::board && phase_ != Phase::reconnecting) return;
  phase_ = Phase::board;
  loadFailures_ = 0;
  lastRetriedTarget_.reset();
  revealTimer_.reset();
  ready_.setHidden(true);
}

void AppDelegate::tryAgain() { start(); }

void AppDelegate::quit() { ports_.shell.terminate(); }

void AppDelegate::applicationWillTerminate() {
  // The group only while the server is not yet started (signalSetup decides).
  signalSetup(SIGTERM);
  // A download cut short leaves neither an empty file under its name nor its staging.
  discardDownloads();
  // A failed run's leftovers are not left for later: there is no later.
  for (pid_t group : std::exchange(leftoverGroups_, {})) ports_.process.kill(-group, SIGKILL);
  if (progressFile_) {
    // The script's own handler may write it once more on the way out.
    if (setupProcess_ && setupProcess_->isRunning()) {
      ports_.progressFiles.removeAfter(*progressFile_, setupProcess_->pid(), setupGroup_);
    } else {
      ports_.progressFiles.remove(*progressFile_);
    }
    progressFile_.reset();
  }
}

}  // namespace quillory
