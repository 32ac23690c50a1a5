// How long the main loop waits while a finished download is copied to another
// file system: a 2 GiB file staged in the data folder, Downloads a tmpfs of a
// mount namespace of its own (root, or a user namespace). A 5 ms timer on the
// real GLib main loop notes how late each tick comes while the copy runs; then
// a quit in the middle of a second copy, and how long it takes.
//
//   quillory-bench-download-move [GiB]
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/downloads.h"
#include "platform/linux/glib/glib_clock.h"
#include "tests/support/small_disk.h"

namespace {

namespace fs = std::filesystem;
using namespace quillory;
using Clock = std::chrono::steady_clock;

struct QuietWorkspace final : Workspace {
  void openURL(const std::string&) override {}
  void revealFile(const fs::path&) override {}
  void openFolder(const fs::path&) override {}
  void beep() override { ++beeps; }
  void announceDownload(const fs::path&) override { announced = true; }
  std::optional<fs::path> downloadsFolder() override { return folder; }
  void showNotification(const DesktopNotification&) override {}
  void withdrawNotification(const std::string&) override {}
  fs::path folder;
  bool announced = false;
  int beeps = 0;
};

struct PrintLog final : SystemLog {
  void log(const std::string& line) override { std::fprintf(stderr, "  log: %s\n", line.c_str()); }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A staged body of `size` bytes that costs no disk: a sparse file.
bool stage(const fs::path& file, off_t size) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

std::string run(const fs::path& root, off_t size) {
  GLibClock clock;
  QuietWorkspace workspace;
  PrintLog log;
  workspace.folder = root / "Downloads";
  std::string out;
  char line[256];

  // The copy as one call on the main thread, as it was: the window's freeze.
  {
    const fs::path from = root / "reference", to = workspace.folder / "reference";
    stage(from, size);
    const auto start = Clock::now();
    std::error_code ec;
    fs::copy_file(from, to, ec);
    const int fd = ::open(to.c_str(), O_RDONLY);
    if (fd >= 0) ::fsync(fd), ::close(fd);
    std::snprintf(line, sizeof line, "copy on the main thread: the loop waits %.0f ms\n", ms(Clock::now() - start));
    out += line;
    fs::remove(from, ec);
    fs::remove(to, ec);
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    Downloads downloads(workspace, clock, log, Texts(linuxTexts()));
    const auto d = downloads.destination(1, "lecture.mp4");
    if (!d || !stage(d->writeTo, size)) return "cannot stage\n";
    std::vector<double> late;
    auto due = Clock::now();
    constexpr auto tick = std::chrono::milliseconds(5);
    auto ticker = clock.schedule(std::chrono::duration<double>(0.005), true, [&] {
      const auto now = Clock::now();
      late.push_back(std::max(0.0, ms(now - due - tick)));
      due = now;
    });
    const auto start = Clock::now();
    bool done = false;
    downloads.observeMoves([&](Downloads::MoveStep step, std::uint64_t) {
      if (step == Downloads::MoveStep::placed) done = true;
    });
    downloads.finished(1);
    auto watch = clock.schedule(std::chrono::duration<double>(0.05), true, [&] {
      if (done || workspace.beeps > 0) g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    const double copyMs = ms(Clock::now() - start);
    std::sort(late.begin(), late.end());
    const double p99 = late.empty() ? 0 : late[late.size() * 99 / 100];
    std::snprintf(line, sizeof line,
                  "copy off the main thread: %.0f ms for %.2f GiB; main loop %zu ticks of 5 ms, late by at most "
                  "%.1f ms (p99 %.1f ms)%s\n",
                  copyMs, double(size) / double(1 << 30), late.size(), late.empty() ? 0 : late.back(), p99,
                  done ? "" : " — NOT delivered");
    out += line;
    std::error_code ec;
    fs::remove(d->file, ec);
  }
  {
    // A quit 300 ms into the copy.
    Downloads downloads(workspace, clock, log, Texts(linuxTexts()));
    const auto d = downloads.destination(2, "slides.pdf");
    if (!d || !stage(d->writeTo, size)) return "cannot stage\n";
    downloads.finished(2);
    auto later = clock.schedule(std::chrono::duration<double>(0.3), false, [&] { g_main_loop_quit(loop); });
    g_main_loop_run(loop);
    const auto start = Clock::now();
    downloads.discardAll();
    std::snprintf(line, sizeof line, "quit 300 ms into the copy: discardAll returns after %.1f ms; %s\n",
                  ms(Clock::now() - start), fs::exists(d->file) ? "the name is still there" : "nothing under the name");
    out += line;
  }
  g_main_loop_unref(loop);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 2.0;
  const off_t size = static_cast<off_t>(gib * double(1 << 30));
  char tmpl[] = "/tmp/quillory-bench-move-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path root = tmpl;
  ::setenv("QUILLORY_DATA_HOME", (root / "data").c_str(), 1);
  const std::string tmpfsSize = std::to_string(static_cast<long long>(gib * 1.1 * 1024) + 64) + "M";
  const std::string said =
      quillory::testing::onSmallDisk(root / "Downloads", tmpfsSize, [&] { return run(root, size); });
  std::error_code ec;
  fs::remove_all(root, ec);
  std::fputs(said.c_str(), stdout);
  return said.starts_with("skip: ") ? 77 : 0;
}
