// A finished download moved onto another file system: Downloads is a tmpfs of
// the test's own (a mount namespace), the data folder is not. Crashes are real
// SIGKILLs of a process that runs the move, at chosen steps of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "board/downloads.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace quillory::testing {
namespace {

namespace fs = std::filesystem;
using MoveStep = Downloads::MoveStep;

constexpr std::uint64_t kMiB = 1 << 20;

std::string body(std::uint64_t size) {
  std::string s(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  return s;
}

// One run of the app, as far as downloads go.
struct AppRun {
  fake::FakeWorkspace workspace;
  fake::FakeClock clock;
  fake::FakeSystemLog log;
  Downloads downloads{workspace, clock, log, Texts(linuxTexts())};
  explicit AppRun(const fs::path& folder) { workspace.downloads = folder; }
};

class CrossDeviceDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = root / "Downloads";
    ::setenv("QUILLORY_DATA_HOME", (root / "data").c_str(), 1);
  }
  // What the user and the next launch find: the name, copies in Downloads, staging, kept files.
  std::string look(const fs::path& file, const std::string& whole) const {
    std::string name = "absent";
    if (fs::is_symlink(file)) {
      name = "a link";
    } else if (fs::exists(file)) {
      const std::string got = readFile(file);
      name = got.empty() ? "empty" : got == whole ? "whole" : std::to_string(got.size()) + " bytes";
    }
    int hidden = 0, incoming = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) hidden += e.path().filename().string().starts_with(".");
    for (const auto& e : fs::directory_iterator(root / "data" / "incoming", ec)) incoming += !e.path().empty();
    return name + ", " + std::to_string(hidden) + " hidden, " + std::to_string(incoming) + " staged";
  }
  testing::TempFolder folder_{"quillory-move"};
  const fs::path root = folder_.path();
  fs::path folder;
};

// A crash at any step leaves the empty reservation or the whole file, never a
// part of it; the next launch finishes the move and leaves no copy behind.
TEST_F(CrossDeviceDownloads, ACrashAtAnyStepOfTheMoveLeavesNothingOrTheWholeFile) {
  struct Case {
    const char* when;
    MoveStep step;
    std::uint64_t copied;  // the first time the step comes with at least this much copied
    const char* afterCrash;
  };
  const Case cases[] = {
      {"the copy made, nothing in it", MoveStep::copying, 0, "empty, 1 hidden, 2 staged"},
      {"halfway through the copy", MoveStep::copying, 2 * kMiB, "empty, 1 hidden, 2 staged"},
      {"the copy whole, not yet renamed", MoveStep::copied, 0, "empty, 1 hidden, 2 staged"},
      {"renamed, its staging still there", MoveStep::placed, 0, "whole, 0 hidden, 2 staged"},
  };
  const std::string whole = body(4 * kMiB + 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    const std::string said = onSmallDisk(folder, "64M", [&]() -> std::string {
      const fs::path file = folder / "lecture.mp4";
      const pid_t crashing = ::fork();
      if (crashing == 0) {
        AppRun run(folder);
        run.downloads.observeMoves([&](MoveStep step, std::uint64_t copied) {
          if (step == c.step && copied >= c.copied) ::kill(::getpid(), SIGKILL);
        });
        const auto d = run.downloads.destination(1, "lecture.mp4");
        if (!d || d->file != file) ::_exit(2);
        writeFile(d->writeTo, whole);
        if (!run.downloads.finished(1)) ::_exit(3);
        run.clock.finishBackground();
        ::_exit(4);  // never got there
      }
      int status = 0;
      ::waitpid(crashing, &status, 0);
      if (!WIFSIGNALED(status)) return "the run ended with " + std::to_string(WEXITSTATUS(status));
      std::string seen = look(file, whole);
      AppRun next(folder);
      next.downloads.removeLeftovers();
      next.clock.finishBackground();
      seen += " | " + look(file, whole) + ", announced " + std::to_string(next.workspace.announced.size());
      return seen;
    });
    if (said.starts_with("skip: ")) GTEST_SKIP() << said;
    EXPECT_EQ(said, std::string(c.afterCrash) + " | whole, 0 hidden, 0 staged, announced 1");
  }
}

// A quit while the copy runs stops it between two chunks: nothing under the
// name, no copy; the staged file stays, and the next launch moves it.
TEST_F(CrossDeviceDownloads, AQuitDuringTheCopyStopsItAndTheNextLaunchFinishesIt) {
  const std::string whole = body(32 * kMiB);
  const std::string said = onSmallDisk(folder, "96M", [&]() -> std::string {
    const fs::path file = folder / "slides.pdf";
    std::atomic<std::uint64_t> reached{0};
    std::string seen;
    {
      AppRun run(folder);
      std::promise<void> halfway;
      run.downloads.observeMoves([&](MoveStep step, std::uint64_t copied) {
        if (step != MoveStep::copying) return;
        reached = copied;
        if (copied == 16 * kMiB) halfway.set_value();
        // Slow from here: the quit comes long before the end.
        if (copied >= 16 * kMiB) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      });
      const auto d = run.downloads.destination(1, "slides.pdf");
      if (!d) return "no destination";
      writeFile(d->writeTo, whole);
      if (!run.downloads.finished(1)) return "not moved";
      halfway.get_future().wait();
      run.downloads.discardAll();
      seen = look(file, whole) + (reached < whole.size() ? ", stopped early" : ", copied to the end");
      run.clock.finishBackground();  // what the copy reports after the quit changes nothing
      seen += " | " + look(file, whole);
    }
    AppRun next(folder);
    next.downloads.removeLeftovers();
    next.clock.finishBackground();
    return seen + " | " + look(file, whole);
  });
  if (said.starts_with("skip: ")) GTEST_SKIP() << said;
  EXPECT_EQ(said, "absent, 0 hidden, 2 staged, stopped early | absent, 0 hidden, 2 staged | whole, 0 hidden, 0 staged");
}

// No room for the copy: the whole file is kept in the data folder, the user is
// told where and why, and no later launch takes it away.
TEST_F(CrossDeviceDownloads, AFullDiskKeepsTheFileAndSaysWhere) {
  const std::string whole = body(3 * kMiB);
  const std::string said = onSmallDisk(folder, "1M", [&]() -> std::string {
    const fs::path kept = root / "data" / "kept-downloads";
    std::string seen;
    {
      AppRun run(folder);
      const auto d = run.downloads.destination(1, "scan.tiff");
      if (!d) return "no destination";
      writeFile(d->writeTo, whole);
      run.downloads.finished(1);
      run.clock.finishBackground();
      seen = look(folder / "scan.tiff", whole) + ", kept " + look(kept / "scan.tiff", whole);
      if (run.workspace.notifications.size() != 1)
        return seen + ", " + std::to_string(run.workspace.notifications.size()) + " notifications";
      seen += "\n" + run.workspace.notifications[0].body;
      bool logged = false;
      for (const auto& line : run.log.lines) logged |= line.find("(No space left on device)") != std::string::npos;
      seen += logged ? "\nlogged" : "\nnot logged";
      if (run.workspace.beeps != 0) seen += ", beeped";
    }
    AppRun next(folder);
    next.downloads.removeLeftovers();
    next.clock.finishBackground();
    return seen + "\nnext launch: kept " + look(kept / "scan.tiff", whole);
  });
  if (said.starts_with("skip: ")) GTEST_SKIP() << said;
  const std::string keptFolder = (root / "data" / "kept-downloads").string();
  EXPECT_EQ(said,
            "absent, 0 hidden, 0 staged, kept whole, 0 hidden, 0 staged\n"
            "“scan.tiff” could not be saved: the Downloads folder's disk is full. It is kept in " +
                keptFolder +
                " until you free some space; then move it to Downloads.\n"
                "logged\n"
                "next launch: kept whole, 0 hidden, 0 staged");
}

// The name changes hands during the copy: the copy never replaces what is not
// our empty reservation, and nothing is left of it.
TEST_F(CrossDeviceDownloads, ANameTakenDuringTheCopyIsNotReplaced) {
  struct Swap {
    const char* name;
    void (*swap)(const fs::path& reserved, const fs::path& victim);
    const char* after;
  };
  const Swap swaps[] = {
      {"a link",
       [](const fs::path& r, const fs::path& v) {
         fs::remove(r);
         fs::create_symlink(v, r);
       },
       "a link"},
      {"written to", [](const fs::path& r, const fs::path&) { writeFile(r, "someone else's"); }, "14 bytes"},
  };
  const std::string whole = body(3 * kMiB);
  for (const Swap& s : swaps) {
    SCOPED_TRACE(s.name);
    const std::string said = onSmallDisk(folder, "16M", [&]() -> std::string {
      const fs::path victim = root / "victim";
      writeFile(victim, "precious");
      AppRun run(folder);
      const auto d = run.downloads.destination(1, "notes.txt");
      if (!d) return "no destination";
      run.downloads.observeMoves([&](MoveStep step, std::uint64_t copied) {
        if (step == MoveStep::copying && copied == kMiB) s.swap(d->file, victim);
      });
      writeFile(d->writeTo, whole);
      run.downloads.finished(1);
      run.clock.finishBackground();
      return look(d->file, whole) + ", victim " + readFile(victim) + ", beeps " + std::to_string(run.workspace.beeps);
    });
    if (said.starts_with("skip: ")) GTEST_SKIP() << said;
    EXPECT_EQ(said, std::string(s.after) + ", 0 hidden, 0 staged, victim precious, beeps 1");
  }
}

}  // namespace
}  // namespace quillory::testing
