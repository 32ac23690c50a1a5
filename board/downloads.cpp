// Where downloads go: a safe, numbered name in the Downloads folder, reserved at
// once. The web view writes into a private folder of the app; the finished file
// replaces the reservation only while that is still our own empty file, so a
// link planted in Downloads never receives a byte.
//
// On another file system the file is copied to a hidden name beside the
// reservation, off the main thread, and renamed onto it once whole: a crash
// leaves the empty reservation or the whole file under the user's name, and
// the staged copy stays until the move is done, named in its record so that
// the next launch finishes it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "board/downloads.h"

#include "app/settings.h"
#include "core/download_names.h"
#include "core/leftovers.h"

namespace quillory {
namespace fs = std::filesystem;

// ---- the record ------------------------------------------------------------

std::string formatDownloadRecord(const DownloadRecord& r) {
  return std::to_string(r.pid) + " " + std::to_string(r.device) + " " + std::to_string(r.inode) + " " +
         (r.finished ? "finished" : "reserved") + " " + std::to_string(r.size) + " " + std::to_string(r.tempInode) +
         "\n" + r.tempName + "\n" + r.file.string();
}

std::optional<DownloadRecord> parseDownloadRecord(const std::string& text) {
  const std::size_t eol = text.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  std::istringstream head(text.substr(0, eol));
  DownloadRecord r;
  if (!(head >> r.pid >> r.device >> r.inode)) return std::nullopt;
  std::string state;
  if (!(head >> state)) {  // an older run's: the numbers and the path
    r.file = text.substr(eol + 1);
    return r;
  }
  if ((state != "finished" && state != "reserved") || !(head >> r.size >> r.tempInode)) return std::nullopt;
  r.finished = state == "finished";
  const std::size_t eol2 = text.find('\n', eol + 1);
  if (eol2 == std::string::npos) return std::nullopt;
  r.tempName = text.substr(eol + 1, eol2 - eol - 1);
  r.file = text.substr(eol2 + 1);
  return r;
}

LeftoverFate leftoverFate(const DownloadRecord& record, const LeftoverFacts& facts) {
  if (!record.finished) return LeftoverFate::discard;  // cut short: nothing of it is the user's yet
  if (facts.nameHoldsCopy) return LeftoverFate::delivered;
  // The user waited for this file and WebKit said it was whole: it goes where
  // they expect it, not away.
  if (facts.stagedIsWhole) return LeftoverFate::finishMove;
  return LeftoverFate::discard;
}

namespace {

// <data>/incoming: created 0700, and used only while it is a folder of ours that
// nobody else may enter.
std::optional<fs::path> privateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st = {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
  return folder;
}

fs::path incomingFolder() { return Paths::dataHome() / "incoming"; }

bool sameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == device &&
         static_cast<std::uint64_t>(st.st_ino) == inode;
}

bool sameEmptyFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
  return sameFile(st, device, inode) && st.st_size == 0;
}

// Removes an unused reservation while it is still the empty file we created.
void removeReservation(const fs::path& file, std::uint64_t device, std::uint64_t inode) {
  struct stat st = {};
  if (::lstat(file.c_str(), &st) == 0 && sameEmptyFile(st, device, inode)) ::unlink(file.c_str());
}

bool diskFull(int error) { return error == ENOSPC || error == EDQUOT; }

std::string reason(int error) { return std::generic_category().message(error); }

// Each staging folder <incoming>/XXXXXX has a record beside it,
// <incoming>/XXXXXX.reservation (DownloadRecord), so that a launch after a
// crash can remove, or finish, what the crashed run left.
constexpr std::string_view kRecordSuffix = ".reservation";
constexpr const char* kStagedName = "download";
constexpr std::size_t kChunk = 1 << 20;

fs::path recordOf(const fs::path& staging) {
  fs::path record = staging;
  record += kRecordSuffix;
  return record;
}

// Replaced whole: written beside it, then renamed over it.
bool writeRecord(const fs::path& staging, const DownloadRecord& record) {
  const std::string text = formatDownloadRecord(record);
  const fs::path next = staging / "record.next";
  const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok || ::rename(next.c_str(), recordOf(staging).c_str()) != 0) {
    ::unlink(next.c_str());
    return false;
  }
  return true;
}

std::optional<DownloadRecord> readRecord(const fs::path& staging) {
  std::ifstream in(recordOf(staging), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseDownloadRecord(text);
}

// A download that ends without a file: its staging folder, its record and its
// reservation (while that is still the empty file we made) go.
void discard(const fs::path& staging, const fs::path& file, std::uint64_t device, std::uint64_t inode) {
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::remove(recordOf(staging), ec);
  if (!file.empty()) removeReservation(file, device, inode);
}

// Reserves a name by creating it exclusively: checking and creating in one
// step, so an existing file or link is never used.
struct Reserved {
  fs::path file;
  struct stat st = {};
  int error = 0;  // why nothing was reserved
};
Reserved reserveName(const fs::path& folder, const std::string& safeName) {
  Reserved r;
  auto taken = [&r](const fs::path& candidate) {
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      if (::fstat(fd, &r.st) != 0) r.error = errno;
      ::close(fd);
      return false;  // not taken: it is ours now
    }
    if (errno == EEXIST) return true;
    r.error = errno;
    return false;
  };
  r.file = chooseDownloadDestination(folder, safeName, taken);
  if (r.file.empty() && r.error == 0) r.error = EEXIST;  // every numbered name is taken
  if (r.error != 0) r.file.clear();
  return r;
}

// ".<name>.XXXXXX.part": hidden, and never a name the numbering gives.
std::string tempNameFor(std::string name) {
  static std::mt19937_64 random{std::random_device{}()};
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i) suffix += letters[random() % letters.size()];
  suffix += ".part";
  // Within the file system's 255 bytes, cut between characters.
  while (1 + name.size() + suffix.size() > 255) {
    name.pop_back();
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  return "." + name + suffix;
}

}  // namespace

// ---- a move across file systems ---------------------------------------------

struct Downloads::Move {
  Pending pending;
  DownloadRecord record;
  int folder = -1;  // the Downloads folder, opened once: the copy and its rename stay inside it
  int from = -1;    // the staged file
  int to = -1;      // the hidden copy
  mode_t mode = 0644;
  std::function<void(MoveStep, std::uint64_t)> observer;
  std::atomic<bool> cancel{false};
  // Written by the copy's thread, read once `ended`.
  int error = 0;
  std::uint64_t copied = 0;
  std::mutex mutex;
  std::condition_variable endedChanged;
  bool ended = false;

  ~Move() {
    for (int fd : {from, to, folder})
      if (fd >= 0) ::close(fd);
  }
  std::string name() const { return pending.file.filename().string(); }
  void removeCopy() const {
    if (folder >= 0 && !record.tempName.empty()) ::unlinkat(folder, record.tempName.c_str(), 0);
  }
  // On the copy's thread: a chunk at a time, so that a quit stops it between two.
  void copy() {
    std::vector<char> buffer(kChunk);
    while (error == 0) {
      if (cancel) {
        error = ECANCELED;
        break;
      }
      if (observer) observer(MoveStep::copying, copied);
      const ssize_t n = ::read(from, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno != EINTR) error = errno;
        continue;
      }
      for (ssize_t done = 0; done < n && error == 0;) {
        const ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          error = w < 0 ? errno : EIO;
          break;
        }
        done += w;
      }
      if (error == 0) copied += static_cast<std::uint64_t>(n);
    }
    if (error == 0 && copied != record.size) error = EIO;  // the staged file changed under us
    if (error == 0 && (::fchmod(to, mode) != 0 || ::fsync(to) != 0)) error = errno;
    if (error == 0 && observer) observer(MoveStep::copied, copied);
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    endedChanged.notify_all();
  }
  bool waitUntilEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return endedChanged.wait_for(lock, limit, [this] { return ended; });
  }
};

Downloads::Downloads(Workspace& workspace, Clock& clock, SystemLog& log, Texts texts)
    : workspace_(workspace), clock_(clock), log_(log), texts_(texts) {}

Downloads::~Downloads() { discardAll(); }

fs::path Downloads::keptFolder() { return Paths::dataHome() / "kept-downloads"; }

Downloads::Outcome Downloads::place(const Pending& pending) {
  const fs::path written = pending.staging / kStagedName;
  struct stat staged = {};
  if (::lstat(written.c_str(), &staged) != 0 || !S_ISREG(staged.st_mode)) return Outcome::refused;
  auto move = std::make_shared<Move>();
  move->pending = pending;
  // The folder itself may be a link the user made; the reservation found in it
  // (its device and inode) pins it.
  move->folder = ::open(pending.file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (move->folder < 0) return Outcome::refused;
  const std::string name = move->name();
  struct stat target = {};
  if (::fstatat(move->folder, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameEmptyFile(target, pending.device, pending.inode))
    return Outcome::refused;
  // rename never follows the name it replaces.
  if (::renameat(AT_FDCWD, written.c_str(), move->folder, name.c_str()) == 0) {
    discard(pending.staging, {}, 0, 0);
    workspace_.announceDownload(pending.file);
    return Outcome::delivered;
  }
  if (errno != EXDEV) return Outcome::refused;

  move->mode = target.st_mode & 0777;
  move->record = {::getpid(), pending.device, pending.inode, true, static_cast<std::uint64_t>(staged.st_size), {},
                  0,          pending.file};
  move->from = ::open(written.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (move->from < 0) return Outcome::refused;
  // The copy is named in the record before it exists, so that whatever a crash
  // leaves, the next launch knows it.
  int error = 0;
  for (int attempt = 0; attempt < 10 && move->to < 0; ++attempt) {
    move->record.tempName = tempNameFor(name);
    if (!writeRecord(pending.staging, move->record)) return Outcome::refused;
    move->to = ::openat(move->folder, move->record.tempName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    error = move->to < 0 ? errno : 0;
    if (error != EEXIST) break;
  }
  struct stat copy = {};
  if (move->to >= 0 && ::fstat(move->to, &copy) == 0) {
    move->record.tempInode = static_cast<std::uint64_t>(copy.st_ino);
    if (!writeRecord(pending.staging, move->record)) error = errno != 0 ? errno : EIO;
  } else if (error == 0) {
    error = errno;
  }
  if (error != 0) {
    move->removeCopy();
    log_.log("Quillory: could not save the download “" + name + "” in " + pending.file.parent_path().string() + " (" +
             reason(error) + ")");
    if (diskFull(error)) {
      keepAside(pending, error);
      return Outcome::kept;
    }
    return Outcome::refused;
  }
  move->observer = observer_;
  moves_.push_back(move);
  clock_.runInBackground([move] { move->copy(); }, callbacks_.guarded([this, move] { moveFinished(move); }));
  return Outcome::moving;
}

void Downloads::moveFinished(const std::shared_ptr<Move>& move) {
  moves_.remove(move);
  if (move->cancel) return;  // stopped at quit, which cleaned up
  const Pending& pending = move->pending;
  const std::string name = move->name();
  if (move->error != 0) {
    move->removeCopy();
    log_.log("Quillory: could not save the download “" + name + "” in " + pending.file.parent_path().string() + " (" +
             reason(move->error) + ")");
    if (diskFull(move->error)) {
      keepAside(pending, move->error);
    } else {
      discard(pending.staging, pending.file, pending.device, pending.inode);
      workspace_.beep();
    }
    return;
  }
  struct stat target = {};
  if (::fstatat(move->folder, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameEmptyFile(target, pending.device, pending.inode) &&
      ::renameat(move->folder, move->record.tempName.c_str(), move->folder, name.c_str()) == 0) {
    if (observer_) observer_(MoveStep::placed, move->copied);
    ::fsync(move->folder);
    discard(pending.staging, {}, 0, 0);
    workspace_.announceDownload(pending.file);
    return;
  }
  // The name is no longer our empty file: nothing goes there.
  move->removeCopy();
  discard(pending.staging, pending.file, pending.device, pending.inode);
  workspace_.beep();
}

void Downloads::keepAside(const Pending& pending, int error) {
  const fs::path written = pending.staging / kStagedName;
  const std::string name = pending.file.filename().string();
  fs::path kept;
  if (const auto folder = privateFolder(keptFolder())) {
    // A link is a second name that never replaces one: the first free number wins.
    chooseDownloadDestination(*folder, name, [&](const fs::path& candidate) {
      if (::link(written.c_str(), candidate.c_str()) == 0) {
        kept = candidate;
        return false;
      }
      return errno == EEXIST;
    });
  }
  fs::path shown = keptFolder();
  if (!kept.empty()) {
    ::unlink(written.c_str());
    discard(pending.staging, pending.file, pending.device, pending.inode);
  } else {
    // It stays staged, its record saying so: a later launch moves it once there is room.
    shown = pending.staging;
    removeReservation(pending.file, pending.device, pending.inode);
  }
  log_.log("Quillory: the download “" + name + "” is kept in " + shown.string() + " (" + reason(error) + ")");
  const std::string keptName = kept.empty() ? name : kept.filename().string();
  workspace_.showNotification({"download-kept-" + keptName, texts_(TextId::appName),
                               texts_(TextId::downloadKeptDiskFull, {{"name", keptName}, {"path", shown.string()}})});
}

void Downloads::removeLeftovers() {
  const fs::path incoming = incomingFolder();
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(incoming, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  std::set<fs::path> current;
  for (const auto& [id, pending] : pending_) current.insert(pending.staging);
  for (const auto& move : moves_) current.insert(move->pending.staging);
  std::set<fs::path> seen;
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    fs::path staging = entry;
    if (name.ends_with(kRecordSuffix))
      staging = entry.parent_path() / name.substr(0, name.size() - kRecordSuffix.size());
    if (current.contains(staging) || !seen.insert(staging).second) continue;
    const DownloadRecord record = readRecord(staging).value_or(DownloadRecord{});
    // Another instance's download in progress is left alone.
    if (record.pid > 0 && record.pid != ::getpid() && !processHasEnded(static_cast<pid_t>(record.pid))) continue;
    const fs::path folder = record.file.parent_path();
    // A copy cut short is never the user's file.
    if (!record.tempName.empty() && record.tempName.starts_with(".") && record.tempName.ends_with(".part")) {
      struct stat copy = {};
      const fs::path temp = folder / record.tempName;
      if (::lstat(temp.c_str(), &copy) == 0 && !S_ISDIR(copy.st_mode)) ::unlink(temp.c_str());
    }
    LeftoverFacts facts;
    struct stat st = {};
    const fs::path staged = staging / kStagedName;
    facts.stagedIsWhole = ::lstat(staged.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                          static_cast<std::uint64_t>(st.st_size) == record.size;
    facts.nameHoldsCopy = record.tempInode != 0 && !record.file.empty() && ::lstat(record.file.c_str(), &st) == 0 &&
                          sameFile(st, record.device, record.tempInode);
    switch (leftoverFate(record, facts)) {
      case LeftoverFate::discard: discard(staging, record.file, record.device, record.inode); break;
      case LeftoverFate::delivered:  // the run that moved it ended before it said so
        discard(staging, {}, 0, 0);
        workspace_.announceDownload(record.file);
        break;
      case LeftoverFate::finishMove: {
        Pending pending{record.file, record.device, record.inode, staging};
        // A quit removed the reservation (or someone took the name): the name, or the next free number.
        if (::lstat(record.file.c_str(), &st) != 0 || !sameEmptyFile(st, record.device, record.inode)) {
          const Reserved r = reserveName(folder, record.file.filename().string());
          if (r.file.empty()) {
            log_.log("Quillory: the download “" + record.file.filename().string() + "” could not be put in " +
                     folder.string() + " (" + reason(r.error) + "); it stays in " + staging.string());
            break;
          }
          pending = {r.file, static_cast<std::uint64_t>(r.st.st_dev), static_cast<std::uint64_t>(r.st.st_ino), staging};
        }
        // Ours now: another instance's sweep leaves it alone.
        DownloadRecord mine{::getpid(), pending.device, pending.inode, true, record.size, {}, 0, pending.file};
        if (!writeRecord(staging, mine) || place(pending) == Outcome::refused) {
          removeReservation(pending.file, pending.device, pending.inode);
          log_.log("Quillory: the download “" + pending.file.filename().string() + "” could not be moved to " +
                   folder.string() + "; it stays in " + staging.string());
        }
        break;
      }
    }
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
  const auto incoming = privateFolder(incomingFolder());
  if (!incoming) return cannotSave();
  // The folder cannot take the file, or every numbered name is taken.
  const Reserved reserved = reserveName(*folder, safeFileName(suggestedName, 120));
  if (reserved.file.empty()) return cannotSave();
  Pending pending{reserved.file,
                  static_cast<std::uint64_t>(reserved.st.st_dev),
                  static_cast<std::uint64_t>(reserved.st.st_ino),
                  {}};
  std::string stagingTemplate = (*incoming / "XXXXXX").string();
  if (::mkdtemp(stagingTemplate.data()) == nullptr) {
    removeReservation(pending.file, pending.device, pending.inode);
    return cannotSave();
  }
  pending.staging = stagingTemplate;
  if (!writeRecord(pending.staging, {::getpid(), pending.device, pending.inode, false, 0, {}, 0, pending.file})) {
    discard(pending.staging, pending.file, pending.device, pending.inode);
    return cannotSave();
  }
  pending_[id] = pending;
  // A short name of our own: the web view's temporary suffix must not push a
  // name that fits the folder past the file system's limit.
  return DownloadDestination{pending.file, pending.staging / kStagedName};
}

void Downloads::discardAll() {
  for (const auto& [id, pending] : std::exchange(pending_, {})) {
    discard(pending.staging, pending.file, pending.device, pending.inode);
  }
  // A copy stops between two chunks. Nothing of it stays in Downloads, nor the
  // reservation; the staged file and its record stay for the next launch.
  const auto moves = std::exchange(moves_, {});
  for (const auto& move : moves) move->cancel = true;
  for (const auto& move : moves) {
    // A chunk's write is quick; a disk that hangs does not hold the quit (the
    // copy's own name goes all the same: an unlinked file holds nothing).
    move->waitUntilEnded(std::chrono::seconds(1));
    move->removeCopy();
    removeReservation(move->pending.file, move->pending.device, move->pending.inode);
    log_.log("Quillory: the move of the download “" + move->name() + "” stopped at quit; it stays in " +
             move->pending.staging.string() + " for the next launch");
  }
}

bool Downloads::finished(DownloadId id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  const Pending pending = it->second;
  pending_.erase(it);
  switch (place(pending)) {
    case Outcome::delivered:
    case Outcome::moving: return true;
    case Outcome::kept: return false;
    case Outcome::refused: break;
  }
  discard(pending.staging, pending.file, pending.device, pending.inode);
  workspace_.beep();
  return false;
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

}  // namespace quillory
