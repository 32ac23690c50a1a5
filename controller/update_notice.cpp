// The installed app replaced under this run (a package upgrade): a banner in
// the window, once, and a restart into the new version.
#include <string>

#include "controller/app_delegate.h"

namespace quillory {

void AppDelegate::watchInstall() {
  ports_.install.watch(callbacks_.guarded([this] { installReplaced(); }));
}

void AppDelegate::installReplaced() {
  if (updateNoticed_) return;
  updateNoticed_ = true;
  const std::string message = config_.texts(TextId::updateNotice);
  ports_.log.log("Quillory: the installed app was replaced; a restart runs the new version");
  ports_.shell.showUpdateBanner(message, config_.texts(TextId::updateRestart));
  // Nobody sees a window closed to the background; the banner waits there for when it opens.
  if (!ports_.shell.windowShown()) {
    ports_.workspace.showNotification({"update", config_.texts(TextId::appName), message});
  }
}

// The quit is Quit's own (setup stopped, downloads settled); the new process
// then decides as every launch does, setup included when its board is newer.
void AppDelegate::restartForUpdate() {
  ports_.install.relaunchAfterQuit();
  quit();
}

}  // namespace quillory
