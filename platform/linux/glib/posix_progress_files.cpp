#include "platform/linux/glib/posix_progress_files.h"

#include "core/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace quillory {

namespace {

fs::path temporaryFolder() {
  std::error_code ec;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::is_directory(run, ec)) return run;
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
  return "/tmp";
}

// A version-4 UUID in upper case, from the kernel's random source.
std::string freshUUID() {
  std::array<unsigned char, 16> b{};
  bool filled = false;
  if (int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); fd >= 0) {
    filled = ::read(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
    ::close(fd);
  }
  if (!filled) {
    // Uniqueness, not secrecy: the file is created exclusively anyway.
    for (auto& c : b) c = static_cast<unsigned char>(std::rand());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace

fs::path PosixProgressFiles::create() {
  const fs::path folder = temporaryFolder();
  fs::path path;
  // A name already taken (a file or a planted link) is never reused.
  for (int attempt = 0; attempt < 8; ++attempt) {
    path = folder / ("quillory-progress-" + std::to_string(::getpid()) + "-" + freshUUID().substr(0, 8) + ".txt");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST) break;
  }
  return path;
}

std::optional<std::string> PosixProgressFiles::readTail(const fs::path& file) {
  // Non-blocking, so a FIFO put in its place cannot stall the app.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st = {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const off_t start = std::max<off_t>(0, st.st_size - readCap);
  std::string data;
  data.resize(static_cast<size_t>(std::min<off_t>(st.st_size, readCap)));
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::pread(fd, data.data() + got, data.size() - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  // A tail cut inside a character starts with its continuation bytes: drop them.
  if (start > 0) {
    size_t skip = 0;
    while (skip < 3 && skip < data.size() && (static_cast<unsigned char>(data[skip]) & 0xC0) == 0x80) ++skip;
    data.erase(0, skip);
  }
  return data;
}

void PosixProgressFiles::remove(const fs::path& file) {
  std::error_code ec;
  // The script may have put a folder of its own at the file's name: that goes
  // whole (never through a link, which remove_all does not follow).
  struct stat st = {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    fs::remove_all(file, ec);
    return;
  }
  fs::remove(file, ec);
}

namespace {

// The state letter and process group of a process, from /proc/<pid>/stat
// (after the last ')', since the name may hold anything).
std::optional<std::pair<char, pid_t>> stateAndGroup(const fs::path& stat) {
  int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  char state = 0;
  long parent = 0, group = 0;
  if (std::sscanf(std::string(text.substr(close + 1)).c_str(), " %c %ld %ld", &state, &parent, &group) != 3) {
    return std::nullopt;
  }
  return std::pair{state, static_cast<pid_t>(group)};
}

bool ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// A zombie has ended: it only waits for its parent to read its status.
bool running(pid_t pid) {
  auto s = stateAndGroup(fs::path("/proc") / std::to_string(pid) / "stat");
  return s && !ended(s->first);
}

bool groupRunning(pid_t group) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto s = stateAndGroup(it->path() / "stat");
    if (s && s->second == group && !ended(s->first)) return true;
  }
  return false;
}

}  // namespace

void PosixProgressFiles::removeAfter(const fs::path& file, pid_t script, std::optional<pid_t> group) {
  // Bounded: the app is quitting, and a script's handler writes at once or never.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while ((running(script) || (group && groupRunning(*group))) && std::chrono::steady_clock::now() < deadline) {
    ::usleep(10 * 1000);
  }
  remove(file);
}

void PosixProgressFiles::removeLeftovers() {
  const std::string prefix = "quillory-progress-";
  std::error_code ec;
  for (fs::directory_iterator it(temporaryFolder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".txt")) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dash = rest.find('-');
    const auto pid = dash == std::string_view::npos ? std::nullopt : parsePid(rest.substr(0, dash));
    // Only the files of an app that has ended, and only files (or a folder its
    // script put there) of ours.
    if (!pid || *pid == ::getpid() || !processHasEnded(*pid)) continue;
    struct stat st = {};
    if (::lstat(it->path().c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) ||
        st.st_uid != ::geteuid())
      continue;
    remove(it->path());
  }
}

}  // namespace quillory
