// The one way into the failed phase, and the Show Log button.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "app/settings.h"
#include "controller/app_delegate.h"
#include "core/log_path.h"
#include "core/settings_rules.h"

namespace fs = std::filesystem;

namespace quillory {

namespace {

// The setup log, opened for appending: where the setup script writes, or, when
// the data folder cannot be written, the folder of our own in /tmp the script
// falls back to.
int openSetupLog(fs::path& chosen) {
  std::error_code ec;
  const fs::path logs = Paths::logs();
  fs::create_directories(logs, ec);
  chosen = logs / "first_run.log";
  int fd = ::open(chosen.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) return fd;
  const char* tmpdir = std::getenv("TMPDIR");
  for (const fs::path& base : {fs::path("/tmp"), fs::path(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp")}) {
    const fs::path dir = base / ("quillory-setup-" + std::to_string(::getuid()));
    ::mkdir(dir.c_str(), 0700);
    struct stat st = {};
    // Only a real folder of ours: anyone can make one of that name in /tmp.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    chosen = dir / "first_run.log";
    fd = ::open(chosen.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return fd;
  }
  return -1;
}

// Appends `lines` as the setup script writes its own ("date time [step] text").
std::optional<std::string> appendToSetupLog(const std::vector<std::string>& lines) {
  fs::path log;
  const int fd = openSetupLog(log);
  if (fd < 0) return std::nullopt;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string text;
  for (const std::string& line : lines) text += std::string(stamp) + " [app] " + line + "\n";
  bool written = true;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!written) return std::nullopt;
  return log.string();
}

}  // namespace

void AppDelegate::fail(const std::string& message) {
  enterPhase(Phase::failed);
  failedLog_ = logPath(message, userHomeFolder());
  ready_.failed(message);
}

void AppDelegate::failWithDetails(const std::string& message, const std::vector<std::string>& details) {
  std::vector<std::string> lines{"=== Quillory Desk (pid " + std::to_string(::getpid()) + ") couldn't start ===",
                                 message};
  lines.insert(lines.end(), details.begin(), details.end());
  const auto log = appendToSetupLog(lines);
  ports_.log.log("Quillory: couldn't start — " + message + (log ? " Details: " + *log : std::string()));
  fail(message);
  failedLog_ = log;
}

void AppDelegate::showLog() {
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
