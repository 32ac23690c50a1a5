// The one way into the failed phase, and the Show Log button.
#include <system_error>

#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/log_path.h"
#include "core/settings_rules.h"

namespace quillory {

void AppDelegate::fail(const std::string& message) {
  waitTimer_.reset();
  waitStarted_.reset();
  reconnectTimer_.reset();
  // Answers still on their way from waiting or reconnecting are dropped from now on, because
  // healthAnswered() compares phase_ first.
  phase_ = Phase::failed;
  failedLog_ = logPath(message, userHomeFolder());
  revealTimer_.reset();
  ready_.setHidden(false);
  ready_.failed(message);
}

// Tries the failure's own log, then the logs folder, then the data folder, and beeps if none
// exists.
void AppDelegate::showLog() {
  namespace fs = std::filesystem;
  // With an error code, exists() returns false instead of throwing, so the next place is tried.
  std::error_code ec;
  if (failedLog_ && fs::exists(*failedLog_, ec)) {
    ports_.workspace.revealFile(*failedLog_);
    return;
  }
  if (const auto logs = Paths::logs(); fs::exists(logs, ec)) {
    ports_.workspace.openFolder(logs);
    return;
  }
  if (const auto data = Paths::dataHome(); fs::exists(data, ec)) {
    ports_.workspace.openFolder(data);
    return;
  }
  ports_.workspace.beep();
}

}  // namespace quillory
