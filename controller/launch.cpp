// The controller's life: launch, start (board or setup), termination.
#include <csignal>
#include <utility>

#include "app/settings.h"
#include "controller/app_delegate.h"
#include "core/health.h"
#include "core/link_policy.h"

namespace quillory {

AppDelegate::AppDelegate(Ports ports, AppConfig config)
    : ports_(ports),
      config_(std::move(config)),
      ready_(config_.texts),
      setupRun_(
          ports_, config_.texts, config_.stallOverride,
          {[this](const SetupProgress& report) { setupReported(report); },
           [this](double ceiling) { setupPolled(ceiling); }, [this](const SetupEnding& ending) { setupEnded(ending); },
           [this](std::string_view bytes) { setupOutputArrived(bytes); }}) {}

AppDelegate::~AppDelegate() = default;

std::string AppDelegate::homeURL() const { return boardOrigin(config_.port) + "/"; }

std::string AppDelegate::healthURL() const { return boardOrigin(config_.port) + "/api/health"; }

std::optional<std::string> AppDelegate::bundledVersion() const {
  std::optional<std::string_view> shortVersion;
  if (config_.shortVersion) shortVersion = *config_.shortVersion;
  return Paths::bundledVersion(config_.resourcesFolder, shortVersion);
}

void AppDelegate::enterPhase(Phase next) {
  if (next != phase_ || (next != Phase::waiting && next != Phase::reconnecting)) poller_.stop();
  // Busy exits of setup add up to one wait, however often setup is tried meanwhile.
  if (next != Phase::waiting && next != Phase::setup) waitStarted_.reset();
  phase_ = next;
  revealTimer_.reset();
  if (next != Phase::opening && next != Phase::board) endBoardPage();
  const bool hidden = next == Phase::board;
  if (ready_.isHidden() != hidden) ready_.setHidden(hidden);
  updateCommands();
}

void AppDelegate::applicationDidFinishLaunching() {
  watchInstall();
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
  ports_.clock.post(callbacks_.guarded([this] {
    ports_.progressFiles.removeLeftovers();
    downloads_.removeLeftovers();
  }));
}

void AppDelegate::start() {
  if (phase_ == Phase::misplaced || setupRun_.running()) return;
  // A web view whose sandbox cannot start takes the whole app down with it: until
  // one exists, nothing starts before the platform says it can.
  if (!webView_ && !webViewCanStart()) return;
  enterPhase(Phase::checking);
  failedLog_.reset();
  reconnecting_.settled();
  ready_.working(config_.texts(TextId::startingUp));
  askHealth({Phase::checking, 0, 0});
  createWebView();
}

void AppDelegate::boardIsShowing() {
  if (phase_ != Phase::opening && phase_ != Phase::board && phase_ != Phase::reconnecting) return;
  enterPhase(Phase::board);
  reconnecting_.settled();
}

void AppDelegate::tryAgain() { start(); }

void AppDelegate::quit() { ports_.shell.terminate(); }

void AppDelegate::applicationWillTerminate() {
  writeStatusScreens();
  setupRun_.abandon();
  downloads_.discardAll();
}

}  // namespace quillory
