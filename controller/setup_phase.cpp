// The setup phase as the user sees it, and waiting for another copy's setup.
#include <system_error>
#include <utility>

#include "app/settings.h"
#include "controller/app_delegate.h"

namespace fs = std::filesystem;

namespace quillory {

void AppDelegate::runSetup(bool quiet, SetupMode mode) {
  // A call made while a setup is running changes nothing, so the mode and the quiet flag keep
  // describing the run in progress.
  if (setupRun_.running()) return;
  const auto script = Paths::setupScript(config_.resourcesFolder);
  std::error_code ec;
  if (!script || !fs::exists(*script, ec)) {
    fail(config_.texts(TextId::missingScript));
    return;
  }
  // A quiet run leaves the waiting screen up until the script reports.
  enterPhase(Phase::setup);
  // Both are set before the script starts, because the report, poll and end handlers choose their
  // path by them.
  quietSetup_ = quiet;
  setupMode_ = mode;
  startSetupOutput();
  if (mode == SetupMode::stop) {
    ready_.working(config_.texts(TextId::stoppingDetail), {}, TextId::stoppingBoard);
  } else if (!quiet) {
    ready_.resetProgress();
    ready_.setup(SetupProgress{Step::start, config_.texts(TextId::startingUp)});
  }
  detailsDue();
  const char* modeName = mode == SetupMode::stop ? "stop" : mode == SetupMode::repair ? "repair" : "serve";
  if (const auto error = setupRun_.start(*script, modeName))
    fail(config_.texts(TextId::setupNotStarted, {{"reason", *error}}));
}

void AppDelegate::setupReported(const SetupProgress& report) {
  if (setupMode_ == SetupMode::stop) return;  // the stopping screen has no bar
  // The first report ends the quiet stretch. The flag drops and the bar starts afresh, so later
  // reports skip the reset and setupPolled may creep the bar from then on.
  if (quietSetup_) {
    quietSetup_ = false;
    ready_.resetProgress();
  }
  ready_.setup(report);
  detailsDue();
}

void AppDelegate::setupPolled(double ceiling) {
  if (!quietSetup_) ready_.creep(ceiling);
}

void AppDelegate::cancelSetup() { setupRun_.stop(config_.texts(TextId::cancelled)); }

void AppDelegate::setupEnded(const SetupEnding& ending) {
  // Cleared on every ending, since a run that never reported would otherwise leave the flag set.
  // The old value still tells the failed case below whether the run had stayed silent.
  const bool quiet = std::exchange(quietSetup_, false);
  setupOutput_.finishLine();
  if (setupMode_ == SetupMode::stop) {
    stopEnded(ending);
    return;
  }
  switch (ending.outcome) {
    case SetupEnding::Outcome::stopped:
    case SetupEnding::Outcome::failed:
      // A quiet run that failed before its first report shows what it wrote, too.
      if (quiet && !setupOutput_.empty()) ready_.showDetails(true);
      fail(ending.message);
      detailsDue();
      return;
    case SetupEnding::Outcome::busy: waitForOtherSetup(); return;
    case SetupEnding::Outcome::succeeded:
      // Ends the span that waitForOtherSetup measures, so a later wait gets its full time again.
      waitStarted_.reset();
      ready_.setup(SetupProgress{Step::done, config_.texts(TextId::openingBoard)});
      detailsDue();
      ports_.clock.post(callbacks_.guarded([this] { askHealth({Phase::setup, 1, 0}); }));
      return;
  }
}

void AppDelegate::waitForOtherSetup() {
  const TimePoint now = ports_.clock.now();
  // The first busy ending fixes the start and repeated ones keep it, so the limit covers the whole
  // wait and not one round of it.
  const TimePoint started = waitStarted_.value_or(now);
  waitStarted_ = started;
  if ((now - started).count() > K::maxWaitForOtherSetup) {
    fail(config_.texts(TextId::waitedTooLong));
    return;
  }
  enterPhase(Phase::waiting);
  ready_.working(config_.texts(TextId::waitingForOtherSetup), {ReadyButton::quit});

  // Each wait counts its own tries.
  poller_.start(true, [this](std::int64_t try_) {
    ports_.clock.post(callbacks_.guarded([this, try_] {
      // Tested when the posted call runs, not when it is queued: a try queued just before the
      // phase changed asks nothing.
      if (phase_ == Phase::waiting) askHealth({Phase::waiting, 0, try_});
    }));
  });
}

}  // namespace quillory
