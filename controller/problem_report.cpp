// The problem report: what a maintainer asks for first, copied or saved from
// the menu or the failure screen, and the status screens it lists.
#include <algorithm>

#include "controller/app_delegate.h"

namespace quillory {

std::string AppDelegate::reportTime() {
  return ports_.reports != nullptr ? ports_.reports->localTime() : std::string();
}

// Written a second after a change, and at quit: a burst of screens is one
// write, and none lands on the launch's way to the board.
void AppDelegate::saveStatusScreens(const std::vector<StatusScreenShown>& screens) {
  if (ports_.reports == nullptr) return;
  pendingStatusScreens_ = statusScreensText(screens);
  if (!statusScreensTimer_)
    statusScreensTimer_ =
        ports_.clock.schedule(Seconds(1.0), false, callbacks_.guarded([this] { writeStatusScreens(); }));
}

void AppDelegate::writeStatusScreens() {
  statusScreensTimer_.reset();
  if (ports_.reports == nullptr || !pendingStatusScreens_) return;
  const std::string text = *std::exchange(pendingStatusScreens_, std::nullopt);
  if (ports_.reports->saveStatusScreens(text) || statusScreensUnsavedLogged_) return;
  statusScreensUnsavedLogged_ = true;
  ports_.log.log("Quillory: the status screens shown could not be kept for a problem report");
}

std::string AppDelegate::problemReport() {
  ProblemReportFacts facts;
  std::optional<std::filesystem::path> failureLog;
  if (failedLog_) failureLog = *failedLog_;
  if (ports_.reports != nullptr) facts = ports_.reports->gather(config_.port, failureLog);
  if (facts.appVersion.empty()) facts.appVersion = config_.shortVersion.value_or("");
  facts.boardVersion = runningBoardVersion_ ? *runningBoardVersion_
                       : boardUp_           ? std::string("running, without a version")
                                            : std::string("not running, or its server has not answered");
  facts.statusScreens = statusHistory_.screens();
  return formatProblemReport(facts);
}

void AppDelegate::copyProblemReport() {
  if (ports_.reports == nullptr) {
    ports_.workspace.beep();
    return;
  }
  ports_.reports->copyToClipboard(problemReport());
}

void AppDelegate::saveProblemReport() {
  if (ports_.reports == nullptr) {
    ports_.workspace.beep();
    return;
  }
  // "2024-05-01 12:34:56" -> "20240501-123456"
  std::string stamp = ports_.reports->localTime();
  stamp.erase(std::remove_if(stamp.begin(), stamp.end(), [](char c) { return c == '-' || c == ':'; }), stamp.end());
  std::replace(stamp.begin(), stamp.end(), ' ', '-');
  const std::string name = "quillory-desk-report" + (stamp.empty() ? std::string() : "-" + stamp) + ".txt";
  ports_.reports->save(name, problemReport(), callbacks_.guarded([this](std::optional<std::string> error) {
    if (!error) return;
    ports_.log.log("Quillory: the problem report could not be saved: " + *error);
    ports_.dialogs.alert(config_.texts(TextId::reportNotSaved, {{"reason", *error}}), [] {});
  }));
}

}  // namespace quillory
