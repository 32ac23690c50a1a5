// The web view's questions about downloads go to the part that owns them.
#include "controller/app_delegate.h"

namespace quillory {

std::optional<DownloadDestination> AppDelegate::decideDownloadDestination(DownloadId id,
                                                                          const std::string& suggestedName) {
  return downloads_.destination(id, suggestedName);
}

bool AppDelegate::downloadDidFinish(DownloadId id) { return downloads_.finished(id); }

void AppDelegate::downloadDidFail(DownloadId id) { downloads_.failed(id); }

}  // namespace quillory
