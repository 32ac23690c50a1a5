// Runs the setup script, follows its progress file and reads its exit status.
#include "setup/setup_run.h"

#include <algorithm>
#include <csignal>
#include <utility>

#include "app/settings.h"
#include "core/unicode_text.h"

namespace quillory {

SetupRun::SetupRun(Ports ports, const Texts& texts, std::optional<double> stallOverride, Events events)
    : ports_(ports),
      texts_(texts),
      stallOverride_(stallOverride),
      events_(std::move(events)),
      lastProgressChange_(ports_.clock.now()),
      callbacks_(ports_.clock) {}

SetupRun::~SetupRun() = default;

std::optional<std::string> SetupRun::start(const std::filesystem::path& script, const std::string& mode) {
  if (process_) return std::nullopt;
  lastProgress_.reset();
  lastProgressRaw_.reset();
  lastProgressChange_ = ports_.clock.now();
  stopReason_.reset();
  progressFile_ = ports_.progressFiles.create();

  LaunchRequest request;
  request.executable = "/bin/bash";
  request.arguments = {script.string()};
  request.environment = ports_.process.environment();
  request.environment["QUILLORY_LAUNCHER_MODE"] = mode;
  request.environment["QUILLORY_PROGRESS_FILE"] = progressFile_->string();
  const std::uint64_t run = ++runs_;
  if (events_.output) {
    request.output = callbacks_.guarded([this, run](std::string_view bytes) {
      if (run == runs_) events_.output(bytes);
    });
  }

  LaunchResult launched = ports_.process.launch(request, callbacks_.guarded([this](int status) {
    ports_.clock.post(callbacks_.guarded([this, status] { ended(status); }));
  }));
  if (!launched.process) {
    ports_.progressFiles.remove(*progressFile_);
    progressFile_.reset();
    return launched.error;
  }
  process_ = std::move(launched.process);
  // Whether the script leads a group of its own is known for sure only while it lives.
  const pid_t pid = process_->pid();
  groupTerminated_.reset();
  group_.reset();
  if (ports_.process.getpgid(pid) == pid && pid != ports_.process.getpgrp()) group_ = pid;
  progressTimer_ = ports_.clock.schedule(
      Seconds(0.4), true, callbacks_.guarded([this] { ports_.clock.post(callbacks_.guarded([this] { read(); })); }));
  return std::nullopt;
}

void SetupRun::read() {
  if (progressFile_) {
    // Text that is not UTF-8 is not read at all: no report, no sign of life.
    if (auto content = ports_.progressFiles.readTail(*progressFile_); content && text::isValidUtf8(*content)) {
      // Any change is a sign of life, even one without a new report.
      if (!lastProgressRaw_ || *content != *lastProgressRaw_) {
        lastProgressRaw_ = *content;
        lastProgressChange_ = ports_.clock.now();
      }
      auto report = parseProgress(*content, texts_);
      if (report && report != lastProgress_) {
        lastProgress_ = report;
        // An error report is shown only if the script then ends badly.
        if (report->step != Step::error) events_.reported(*report);
      }
    }
  }
  events_.polled(lastProgress_ ? ceiling(lastProgress_->step) : ceiling(Step::start));
  checkStall();
}

void SetupRun::ended(int status) {
  progressTimer_.reset();
  killTimer_.reset();
  read();
  if (stopReason_ || (status != 0 && status != K::setupBusyStatus)) endGroup();
  group_.reset();
  groupTerminated_.reset();
  if (progressFile_) {
    ports_.progressFiles.remove(*progressFile_);
    progressFile_.reset();
  }
  process_.reset();

  SetupEnding ending;
  if (stopReason_) {
    ending = {SetupEnding::Outcome::stopped, *std::exchange(stopReason_, std::nullopt)};
  } else if (status == K::setupBusyStatus) {
    ending.outcome = SetupEnding::Outcome::busy;
  } else if (status != 0) {
    ending.outcome = SetupEnding::Outcome::failed;
    ending.reported = lastProgress_ && lastProgress_->step == Step::error;
    ending.message =
        ending.reported ? lastProgress_->text : texts_(TextId::setupExited, {{"code", std::to_string(status)}});
  }
  ending.status = status;
  events_.ended(ending);
}

bool SetupRun::serverStepReached() const {
  return lastProgress_ && (lastProgress_->step == Step::server || lastProgress_->step == Step::done);
}

// A run that failed, was cancelled or was stopped leaves nothing of its group
// behind: children that outlive the script get SIGTERM, and SIGKILL 5 s after
// the group's first SIGTERM. Once the script has reported its server step, what
// is left in the group is taken for the board's server and stays.
void SetupRun::endGroup() {
  if (!group_ || serverStepReached()) return;
  const pid_t group = *group_;
  Seconds grace(5.0);
  if (groupTerminated_) {
    grace = std::max(Seconds(0), grace - (ports_.clock.now() - *groupTerminated_));
  } else {
    ports_.process.kill(-group, SIGTERM);
  }
  leftoverGroups_.insert(group);
  callbacks_.after(grace, [this, group] {
    if (leftoverGroups_.erase(group) > 0) ports_.process.kill(-group, SIGKILL);
  });
}

void SetupRun::signal(int signal) {
  if (!process_ || !process_->isRunning()) return;
  const pid_t pid = process_->pid();
  const bool group = ports_.process.getpgid(pid) == pid && pid != ports_.process.getpgrp() && !serverStepReached();
  ports_.process.kill(group ? -pid : pid, signal);
  if (group && group_ == pid) {
    if (signal == SIGKILL) {
      group_.reset();  // nothing of it is left to end
    } else if (signal == SIGTERM && !groupTerminated_) {
      groupTerminated_ = ports_.clock.now();
    }
  }
}

void SetupRun::abandon() {
  // The group only while the server is not yet started (signal decides).
  signal(SIGTERM);
  // A failed run's leftovers are not left for later: there is no later.
  for (pid_t group : std::exchange(leftoverGroups_, {})) ports_.process.kill(-group, SIGKILL);
  if (progressFile_) {
    // The script's own handler may write it once more on the way out.
    if (process_ && process_->isRunning()) {
      ports_.progressFiles.removeAfter(*progressFile_, process_->pid(), group_);
    } else {
      ports_.progressFiles.remove(*progressFile_);
    }
    progressFile_.reset();
  }
}

}  // namespace quillory
