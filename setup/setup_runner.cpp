// Runs the setup script, follows its progress file and acts on its exit status.
#include <algorithm>
#include <csignal>
#include <system_error>

#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/unicode_text.h"

namespace fs = std::filesystem;

namespace quillory {

void AppDelegate::runSetup(bool quiet) {
  if (setupProcess_) return;
  const auto script = Paths::setupScript(config_.resourcesFolder);
  std::error_code ec;
  if (!script || !fs::exists(*script, ec)) {
    fail(config_.texts(TextId::missingScript));
    return;
  }
  phase_ = Phase::setup;
  quietSetup_ = quiet;
  lastProgress_.reset();
  lastProgressRaw_.reset();
  lastProgressChange_ = ports_.clock.now();
  setupStopReason_.reset();
  if (!quiet) {
    revealTimer_.reset();
    ready_.setHidden(false);
    ready_.resetProgress();
    ready_.setup(SetupProgress{Step::start, config_.texts(TextId::startingUp)});
  }
  progressFile_ = ports_.progressFiles.create();

  LaunchRequest request;
  request.executable = "/bin/bash";
  request.arguments = {script->string()};
  request.environment = ports_.process.environment();
  request.environment["QUILLORY_LAUNCHER_MODE"] = "serve";
  request.environment["QUILLORY_PROGRESS_FILE"] = progressFile_->string();

  LaunchResult launched = ports_.process.launch(request, guarded([this](int status) {
    ports_.clock.post(guarded([this, status] { setupEnded(status); }));
  }));
  if (!launched.process) {
    ports_.progressFiles.remove(*progressFile_);
    progressFile_.reset();
    fail(config_.texts(TextId::setupNotStarted, {{"reason", launched.error}}));
    return;
  }
  setupProcess_ = std::move(launched.process);
  // Whether the script leads a group of its own is known for sure only while it lives.
  const pid_t pid = setupProcess_->pid();
  setupGroupTerminated_.reset();
  setupGroup_.reset();
  if (ports_.process.getpgid(pid) == pid && pid != ports_.process.getpgrp()) setupGroup_ = pid;
  progressTimer_ = ports_.clock.schedule(Seconds(0.4), true, guarded([this] {
    ports_.clock.post(guarded([this] { readProgress(); }));
  }));
}

void AppDelegate::readProgress() {
  if (progressFile_) {
    // Text that is not UTF-8 is not read at all: no report, no sign of life.
    if (auto content = ports_.progressFiles.readTail(*progressFile_); content && text::isValidUtf8(*content)) {
      // Any change is a sign of life, even one without a new report.
      if (!lastProgressRaw_ || *content != *lastProgressRaw_) {
        lastProgressRaw_ = *content;
        lastProgressChange_ = ports_.clock.now();
      }
      auto report = parseProgress(*content, config_.texts);
      if (report && report != lastProgress_) {
        lastProgress_ = report;
        // An error report is shown only if the script then ends badly.
        if (report->step != Step::error) {
          if (quietSetup_) {
            quietSetup_ = false;
            waitTimer_.reset();
            revealTimer_.reset();
            ready_.setHidden(false);
            ready_.resetProgress();
          }
          ready_.setup(*report);
        }
      }
    }
  }
  if (!quietSetup_) ready_.creep(lastProgress_ ? ceiling(lastProgress_->step) : ceiling(Step::start));
  checkStall();
}

void AppDelegate::setupEnded(int status) {
  progressTimer_.reset();
  killTimer_.reset();
  readProgress();
  if (setupStopReason_ || (status != 0 && status != K::setupBusyStatus)) endSetupGroup();
  setupGroup_.reset();
  setupGroupTerminated_.reset();
  if (progressFile_) {
    ports_.progressFiles.remove(*progressFile_);
    progressFile_.reset();
  }
  setupProcess_.reset();
  const bool wasQuiet = quietSetup_;
  quietSetup_ = false;

  if (setupStopReason_) {
    const std::string reason = *setupStopReason_;
    setupStopReason_.reset();
    waitTimer_.reset();
    fail(reason);
    return;
  }
  if (status == K::setupBusyStatus) {
    waitForOtherSetup();  // waitStarted stays: busy exits add up to one wait
    return;
  }
  waitTimer_.reset();
  waitStarted_.reset();
  if (wasQuiet) {
    revealTimer_.reset();
    ready_.setHidden(false);
  }
  if (status != 0) {
    if (lastProgress_ && lastProgress_->step == Step::error) {
      fail(lastProgress_->text);
    } else {
      fail(config_.texts(TextId::setupExited, {{"code", std::to_string(status)}}));
    }
    return;
  }
  ready_.setup(SetupProgress{Step::done, config_.texts(TextId::openingBoard)});
  ports_.clock.post(guarded([this] { askHealth({Phase::setup, 1, nullptr}); }));
}

bool AppDelegate::serverStepReached() const {
  return lastProgress_ && (lastProgress_->step == Step::server || lastProgress_->step == Step::done);
}

// A run that failed, was cancelled or was stopped leaves nothing of its group
// behind: children that outlive the script get SIGTERM, and SIGKILL 5 s after
// the group's first SIGTERM. Once the script has reported its server step, what
// is left in the group is taken for the board's server and stays.
void AppDelegate::endSetupGroup() {
  if (!setupGroup_ || serverStepReached()) return;
  const pid_t group = *setupGroup_;
  Seconds grace(5.0);
  if (setupGroupTerminated_) {
    grace = std::max(Seconds(0), grace - (ports_.clock.now() - *setupGroupTerminated_));
  } else {
    ports_.process.kill(-group, SIGTERM);
  }
  leftoverGroups_.insert(group);
  after(grace, [this, group] {
    if (leftoverGroups_.erase(group) > 0) ports_.process.kill(-group, SIGKILL);
  });
}

void AppDelegate::signalSetup(int signal) {
  if (!setupProcess_ || !setupProcess_->isRunning()) return;
  const pid_t pid = setupProcess_->pid();
  const bool group = ports_.process.getpgid(pid) == pid && pid != ports_.process.getpgrp() && !serverStepReached();
  ports_.process.kill(group ? -pid : pid, signal);
  if (group && setupGroup_ == pid) {
    if (signal == SIGKILL) {
      setupGroup_.reset();  // nothing of it is left to end
    } else if (signal == SIGTERM && !setupGroupTerminated_) {
      setupGroupTerminated_ = ports_.clock.now();
    }
  }
}

}  // namespace quillory
