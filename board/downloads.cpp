// Where downloads go: a safe, numbered name in the Downloads folder, reserved at
// once. The web view writes into a private folder of the app; the finished file
// replaces the reservation only while that is still our own empty file, so a
// link planted in Downloads never receives a byte.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/download_names.h"

namespace quillory {
namespace fs = std::filesystem;

namespace {

// <data>/incoming: created 0700, and used only while it is a folder of ours that
// nobody else may enter.
std::optional<fs::path> privateIncomingFolder() {
  const fs::path data = Paths::dataHome();
  std::error_code ec;
  fs::create_directories(data, ec);
  const fs::path incoming = data / "incoming";
  if (::mkdir(incoming.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (::lstat(incoming.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
  if ((st.st_mode & 077) != 0 && ::chmod(incoming.c_str(), 0700) != 0) return std::nullopt;
  return incoming;
}

bool sameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == device &&
         static_cast<std::uint64_t>(st.st_ino) == inode;
}

bool sameEmptyFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
  return sameFile(st, device, inode) && st.st_size == 0;
}

// Removes an unused reservation while it is still the empty file we created.
void removeReservation(const fs::path& file, std::uint64_t device, std::uint64_t inode) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && sameEmptyFile(st, device, inode)) ::unlink(file.c_str());
}

// Copies `from` into the already verified, open reservation (another file system).
bool copyInto(const fs::path& from, int to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  return ok && ::fsync(to) == 0;
}

}  // namespace

std::optional<DownloadDestination> AppDelegate::decideDownloadDestination(DownloadId id,
                                                                         const std::string& suggestedName) {
  const auto folder = ports_.workspace.downloadsFolder();
  if (!folder) return std::nullopt;
  const auto incoming = privateIncomingFolder();
  if (!incoming) return std::nullopt;
  // Reserve the name by creating it exclusively: checking and creating in one
  // step, so an existing file or link is never used.
  int failure = 0;
  struct stat reserved {};
  auto reserve = [&failure, &reserved](const fs::path& candidate) {
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      if (::fstat(fd, &reserved) != 0) failure = errno;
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
  std::string stagingTemplate = (*incoming / "XXXXXX").string();
  if (::mkdtemp(stagingTemplate.data()) == nullptr) {
    ::unlink(chosen.c_str());
    return std::nullopt;
  }
  PendingDownload pending{chosen, static_cast<std::uint64_t>(reserved.st_dev),
                          static_cast<std::uint64_t>(reserved.st_ino), fs::path(stagingTemplate)};
  downloads_[id] = pending;
  return DownloadDestination{chosen, pending.staging / chosen.filename()};
}

bool AppDelegate::downloadDidFinish(DownloadId id) {
  auto it = downloads_.find(id);
  if (it == downloads_.end()) return false;
  const PendingDownload pending = it->second;
  downloads_.erase(it);
  const fs::path written = pending.staging / pending.file.filename();
  bool delivered = false;
  struct stat st {};
  struct stat target {};
  if (::lstat(written.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::lstat(pending.file.c_str(), &target) == 0 &&
      sameEmptyFile(target, pending.device, pending.inode)) {
    // rename never follows the name it replaces.
    if (::rename(written.c_str(), pending.file.c_str()) == 0) {
      delivered = true;
    } else if (errno == EXDEV) {
      const int fd = ::open(pending.file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened {};
      if (fd >= 0 && ::fstat(fd, &opened) == 0 && sameEmptyFile(opened, pending.device, pending.inode)) {
        delivered = copyInto(written, fd);
        // A partial copy is emptied, so it goes below like an unused reservation.
        if (!delivered && ::ftruncate(fd, 0) != 0) ::unlink(pending.file.c_str());
      }
      if (fd >= 0) ::close(fd);
    }
  }
  std::error_code ec;
  fs::remove_all(pending.staging, ec);
  if (!delivered) {
    removeReservation(pending.file, pending.device, pending.inode);
    ports_.workspace.beep();
    return false;
  }
  ports_.workspace.announceDownload(pending.file);
  return true;
}

void AppDelegate::downloadDidFail(DownloadId id) {
  auto it = downloads_.find(id);
  if (it != downloads_.end()) {
    const PendingDownload pending = it->second;
    downloads_.erase(it);
    std::error_code ec;
    fs::remove_all(pending.staging, ec);
    // Nothing is left: the reservation goes while it is still ours and empty.
    removeReservation(pending.file, pending.device, pending.inode);
  }
  ports_.workspace.beep();
}

}  // namespace quillory
