// Where downloads go: a safe, numbered name in the Downloads folder, reserved at once.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/app_delegate.h"
#include "core/download_names.h"

namespace quillory {

std::optional<std::filesystem::path> AppDelegate::decideDownloadDestination(DownloadId id,
                                                                            const std::string& suggestedName) {
  const auto folder = ports_.workspace.downloadsFolder();
  if (!folder) return std::nullopt;
  // Reserve the name by creating it exclusively: checking and creating in one
  // step, so an existing file (which WebKit would delete on failure) is never used.
  int failure = 0;
  auto reserve = [&failure](const std::filesystem::path& candidate) {
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return false;  // not taken: it is ours now
    }
    if (errno == EEXIST) return true;
    failure = errno;
    return false;
  };
  auto chosen = chooseDownloadDestination(*folder, safeFileName(suggestedName, 120), reserve);
  // The folder cannot take the file, or every numbered name is taken.
  if (failure != 0 || chosen.empty()) return std::nullopt;
  downloads_[id] = chosen;
  return chosen;
}

void AppDelegate::downloadDidFinish(DownloadId id) {
  auto it = downloads_.find(id);
  if (it == downloads_.end()) return;
  const auto file = it->second;
  downloads_.erase(it);
  ports_.workspace.announceDownload(file);
}

void AppDelegate::downloadDidFail(DownloadId id) {
  downloads_.erase(id);
  ports_.workspace.beep();
}

}  // namespace quillory
