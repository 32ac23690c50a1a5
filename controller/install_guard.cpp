// A copy that is not installed shows only the drag-to-install screen.
#include <system_error>

#include "controller/app_delegate.h"
#include "core/install_location.h"
#include "core/settings_rules.h"

namespace quillory {

bool AppDelegate::isMisplacedCopy() const {
  const auto& bundle = config_.bundlePath;
  // System package folders are read-only by design and still installed.
  const bool readOnly = volumeIsReadOnly(bundle) && !isSystemPackageLocation(bundle.string());
  return isMisplacedInstall(bundle.string(), readOnly);
}

void AppDelegate::showMisplaced(const std::filesystem::path& bundle) {
  enterPhase(Phase::misplaced);
  misplacedCopy_ = bundle;
  const bool onVolume = misplacedCopy_->string().starts_with("/Volumes/");
  ports_.log.log("Quillory: not installed yet (" + bundle.string() + ") — showing the drag-to-Applications screen");
  ready_.misplaced(config_.texts(onVolume ? TextId::misplacedOnVolume : TextId::misplacedReadOnly,
                                 {{"path", misplacedCopy_->string()}}));
}

void AppDelegate::revealCopy() {
  std::error_code ec;
  if (misplacedCopy_ && std::filesystem::exists(*misplacedCopy_, ec)) {
    ports_.workspace.revealFile(*misplacedCopy_);
    return;
  }
  // No Applications folder here: the home folder is where an installed copy goes.
  ports_.workspace.openFolder(userHomeFolder());
}

}  // namespace quillory
