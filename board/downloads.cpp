// Where downloads go: a safe, numbered name in the Downloads folder, reserved at
// once. The web view writes into a private folder of the app; the finished file
// replaces the reservation only while that is still our own empty file, so a
// link planted in Downloads never receives a byte.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "board/downloads.h"

#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/download_names.h"
#include "core/leftovers.h"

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

// Each staging folder <incoming>/XXXXXX has a record beside it,
// <incoming>/XXXXXX.reservation: "<pid> <device> <inode>\n<reserved path>", so
// that a launch after a crash can remove what the crashed run reserved.
constexpr std::string_view kRecordSuffix = ".reservation";
constexpr const char* kStagedName = "download";

fs::path recordOf(const fs::path& staging) {
  fs::path record = staging;
  record += kRecordSuffix;
  return record;
}

bool writeRecord(const fs::path& staging, const fs::path& file, const struct stat& reserved) {
  const std::string text = std::to_string(::getpid()) + " " + std::to_string(reserved.st_dev) + " " +
                           std::to_string(reserved.st_ino) + "\n" + file.string();
  const int fd = ::open(recordOf(staging).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

// A download that ends without a file: its staging folder, its record and its
// reservation (while that is still the empty file we made) go.
void discard(const fs::path& staging, const fs::path& file, std::uint64_t device, std::uint64_t inode) {
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::remove(recordOf(staging), ec);
  if (!file.empty()) removeReservation(file, device, inode);
}

}  // namespace

void Downloads::removeLeftovers() {
  const fs::path incoming = Paths::dataHome() / "incoming";
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(incoming, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  std::set<fs::path> current;
  for (const auto& [id, pending] : pending_) current.insert(pending.staging);
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    fs::path staging = entry;
    if (name.ends_with(kRecordSuffix)) staging = entry.parent_path() / name.substr(0, name.size() - kRecordSuffix.size());
    if (current.contains(staging)) continue;
    long pid = 0;
    std::uint64_t device = 0, inode = 0;
    fs::path file;
    if (FILE* in = std::fopen(recordOf(staging).c_str(), "re")) {
      char line[4096];
      if (std::fscanf(in, "%ld %" SCNu64 " %" SCNu64 "\n", &pid, &device, &inode) == 3 &&
          std::fgets(line, sizeof line, in) != nullptr) {
        file = line;
      }
      std::fclose(in);
    }
    // Another instance's download in progress is left alone.
    if (pid > 0 && pid != ::getpid() && !processHasEnded(static_cast<pid_t>(pid))) continue;
    discard(staging, file, device, inode);
  }
}

std::optional<DownloadDestination> Downloads::destination(DownloadId id, const std::string& suggestedName) {
  const auto folder = workspace_.downloadsFolder();
  if (!folder) return std::nullopt;  // no Downloads folder at all: cancelled without a word
  // From here on a download that cannot be saved fails like any other.
  auto cannotSave = [this]() -> std::optional<DownloadDestination> {
    workspace_.beep();
    return std::nullopt;
  };
  const auto incoming = privateIncomingFolder();
  if (!incoming) return cannotSave();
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
  if (failure != 0 || chosen.empty()) return cannotSave();
  Pending pending{chosen, static_cast<std::uint64_t>(reserved.st_dev),
                          static_cast<std::uint64_t>(reserved.st_ino), {}};
  std::string stagingTemplate = (*incoming / "XXXXXX").string();
  if (::mkdtemp(stagingTemplate.data()) == nullptr) {
    removeReservation(pending.file, pending.device, pending.inode);
    return cannotSave();
  }
  pending.staging = stagingTemplate;
  if (!writeRecord(pending.staging, chosen, reserved)) {
    discard(pending.staging, pending.file, pending.device, pending.inode);
    return cannotSave();
  }
  pending_[id] = pending;
  // A short name of our own: the web view's temporary suffix must not push a
  // name that fits the folder past the file system's limit.
  return DownloadDestination{chosen, pending.staging / kStagedName};
}

void Downloads::discardAll() {
  for (const auto& [id, pending] : std::exchange(pending_, {})) {
    discard(pending.staging, pending.file, pending.device, pending.inode);
  }
}

bool Downloads::finished(DownloadId id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  const Pending pending = it->second;
  pending_.erase(it);
  const fs::path written = pending.staging / kStagedName;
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
  if (!delivered) {
    discard(pending.staging, pending.file, pending.device, pending.inode);
    workspace_.beep();
    return false;
  }
  discard(pending.staging, {}, 0, 0);
  workspace_.announceDownload(pending.file);
  return true;
}

void Downloads::failed(DownloadId id) {
  auto it = pending_.find(id);
  if (it != pending_.end()) {
    const Pending pending = it->second;
    pending_.erase(it);
    // Nothing is left: the reservation goes while it is still ours and empty.
    discard(pending.staging, pending.file, pending.device, pending.inode);
  }
  workspace_.beep();
}

// The web view's questions about downloads go to the part that owns them.
std::optional<DownloadDestination> AppDelegate::decideDownloadDestination(DownloadId id,
                                                                         const std::string& suggestedName) {
  return downloads_.destination(id, suggestedName);
}

bool AppDelegate::downloadDidFinish(DownloadId id) { return downloads_.finished(id); }

void AppDelegate::downloadDidFail(DownloadId id) { downloads_.failed(id); }

}  // namespace quillory
