// Runs the setup script, follows its progress file and acts on its exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/unicode_text.h"

namespace fs = std::filesystem;

namespace quillory {

namespace {

constexpr const char* kMissingScript =
    "Part of Quillory Desk is missing. Please install it again from the Quillory website.";

// Only the end of the file matters (its last line); a runaway script's huge or
// binary file must not cost more than this per read.
constexpr off_t kProgressReadCap = 64 * 1024;

// The per-user temporary folder: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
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

// Creates a fresh, empty progress file that nobody else owns. A name already
// taken (a file or a planted link) is never reused.
fs::path createProgressFile() {
  const fs::path folder = temporaryFolder();
  fs::path path;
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

// The last kProgressReadCap bytes of a regular file; nothing when it cannot be
// read. Non-blocking, so a FIFO put in its place cannot stall the app.
std::optional<std::string> readProgressTail(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const off_t start = std::max<off_t>(0, st.st_size - kProgressReadCap);
  std::string data;
  data.resize(static_cast<size_t>(std::min<off_t>(st.st_size, kProgressReadCap)));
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

void removeQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

void AppDelegate::runSetup(bool quiet) {
  if (setupProcess_) return;
  const auto script = Paths::setupScript(config_.resourcesFolder);
  std::error_code ec;
  if (!script || !fs::exists(*script, ec)) {
    fail(kMissingScript);
    return;
  }
  phase_ = Phase::setup;
  quietSetup_ = quiet;
  lastProgress_.reset();
  lastProgressRaw_.reset();
  lastProgressChange_ = ports_.clock.now();
  setupStopReason_.reset();
  if (!quiet) {
    revealTimer_.reset();
    ready_.setHidden(false);
    ready_.resetProgress();
    ready_.setup(SetupProgress{Step::start, "Starting up…"});
  }
  progressFile_ = createProgressFile();

  LaunchRequest request;
  request.executable = "/bin/bash";
  request.arguments = {script->string()};
  request.environment = ports_.process.environment();
  request.environment["QUILLORY_LAUNCHER_MODE"] = "serve";
  request.environment["QUILLORY_PROGRESS_FILE"] = progressFile_->string();

  LaunchResult launched = ports_.process.launch(request, guarded([this](int status) {
    ports_.clock.post(guarded([this, status] { setupEnded(status); }));
  }));
  if (!launched.process) {
    removeQuietly(*progressFile_);
    progressFile_.reset();
    fail("Quillory couldn't start its setup (" + launched.error + ").");
    return;
  }
  setupProcess_ = std::move(launched.process);
  progressTimer_ = ports_.clock.schedule(Seconds(0.4), true, guarded([this] {
    ports_.clock.post(guarded([this] { readProgress(); }));
  }));
}

void AppDelegate::readProgress() {
  if (progressFile_) {
    // Text that is not UTF-8 is not read at all: no report, no sign of life.
    if (auto content = readProgressTail(*progressFile_); content && text::isValidUtf8(*content)) {
      // Any change is a sign of life, even one without a new report.
      if (!lastProgressRaw_ || *content != *lastProgressRaw_) {
        lastProgressRaw_ = *content;
        lastProgressChange_ = ports_.clock.now();
      }
      auto report = parseProgress(*content);
      if (report && report != lastProgress_) {
        lastProgress_ = report;
        // An error report is shown only if the script then ends badly.
        if (report->step != Step::error) {
          if (quietSetup_) {
            quietSetup_ = false;
            waitTimer_.reset();
            revealTimer_.reset();
            ready_.setHidden(false);
            ready_.resetProgress();
          }
          ready_.setup(*report);
        }
      }
    }
  }
  if (!quietSetup_) ready_.creep(lastProgress_ ? ceiling(lastProgress_->step) : ceiling(Step::start));
  checkStall();
}

void AppDelegate::setupEnded(int status) {
  progressTimer_.reset();
  killTimer_.reset();
  readProgress();
  if (progressFile_) {
    removeQuietly(*progressFile_);
    progressFile_.reset();
  }
  setupProcess_.reset();
  const bool wasQuiet = quietSetup_;
  quietSetup_ = false;

  if (setupStopReason_) {
    const std::string reason = *setupStopReason_;
    setupStopReason_.reset();
    waitTimer_.reset();
    fail(reason);
    return;
  }
  if (status == K::setupBusyStatus) {
    waitForOtherSetup();  // waitStarted stays: busy exits add up to one wait
    return;
  }
  waitTimer_.reset();
  waitStarted_.reset();
  if (wasQuiet) {
    revealTimer_.reset();
    ready_.setHidden(false);
  }
  if (status != 0) {
    if (lastProgress_ && lastProgress_->step == Step::error) {
      fail(lastProgress_->text);
    } else {
      fail("Setup stopped before Quillory was ready (code " + std::to_string(status) + ").");
    }
    return;
  }
  ready_.setup(SetupProgress{Step::done, "Opening your board…"});
  ports_.clock.post(guarded([this] { askHealth({Phase::setup, 1, nullptr}); }));
}

void AppDelegate::signalSetup(int signal) {
  if (!setupProcess_ || !setupProcess_->isRunning()) return;
  const pid_t pid = setupProcess_->pid();
  const bool serverStarted =
      lastProgress_ && (lastProgress_->step == Step::server || lastProgress_->step == Step::done);
  const bool group = ports_.process.getpgid(pid) == pid && pid != ports_.process.getpgrp() && !serverStarted;
  ports_.process.kill(group ? -pid : pid, signal);
}

}  // namespace quillory
