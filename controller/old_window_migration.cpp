// At launch, carry the board's saved settings over from the old window's store.
#include "app/settings.h"
#include "controller/app_delegate.h"
#include "core/link_policy.h"
#include "core/storage_migration.h"

namespace quillory {

void AppDelegate::migrateOldWindowStorage() {
  const std::string& identifier = config_.bundleIdentifier;
  if (identifier != K::appId && !Paths::webkitOverride()) return;
  if (identifier.empty()) return;
  const auto result = StorageMigration::migrate(Paths::webkitRoot(), identifier, boardOrigin(config_.port));
  if (result.kind == StorageMigration::Result::Kind::copied) {
    ports_.log.log("Quillory: copied the old window's saved settings for the board");
  } else {
    ports_.log.log("Quillory: old window settings not copied — " + result.reason);
  }
}

}  // namespace quillory
