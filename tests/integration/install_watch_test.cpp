// The installed app's files watched on real folders: a package upgrade's
// rename over a file, a rewrite in place, a removal, a burst of renames; and
// the relaunch that waits for its process to end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib/install_watch.h"
#include "tests/support/files.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_folder.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::runFor;
using testing::runUntil;
using testing::writeFile;

// Changes files under a real GioInstallWatch and counts how often its callback comes, then checks
// runningFiles and relaunchWhenGone against this process and a forked one. The fixture writes two
// watched files and an unwatched neighbour. Reports arrive while the main loop is turned, so a
// test changes a file, runs the loop and then reads the counter. The waits are multiples of this
// settle time, long enough for a due report to come or a wrong one to show.
constexpr auto kSettle = 300ms;

class InstallWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(exe.parent_path());
    fs::create_directories(module.parent_path());
    writeFile(exe, "old executable");
    writeFile(module, "old module");
    writeFile(exe.parent_path() / "neighbour", "another program");
    reports = 0;
    // installedFile's results are dereferenced unchecked, so both files have to be written first.
    // On a repeated SetUp this assignment also destroys the previous watch, before the main loop
    // turns again.
    watch_ = std::make_unique<GioInstallWatch>(std::vector<InstalledFile>{*installedFile(exe), *installedFile(module)},
                                               std::chrono::duration_cast<std::chrono::milliseconds>(kSettle));
    watch_->watch([this] {
      ++reports;
      reportedAt = std::chrono::steady_clock::now();
    });
  }

  // As dpkg installs a file: the new one under a temporary name, renamed over the old.
  static void renameOver(const fs::path& file, const std::string& text) {
    // The temporary file lies in the same folder, so the rename stays on one file system and puts
    // a different inode at the path in a single step.
    writeFile(file.string() + ".dpkg-new", text);
    fs::rename(file.string() + ".dpkg-new", file);
  }

  testing::TempFolder folder_{"quillory-install-watch"};
  const fs::path exe = folder_.path() / "bin" / "quillory-desk";
  const fs::path module = folder_.path() / "libexec" / "quillory-desk" / "quillory-desk-gui.so";
  std::unique_ptr<GioInstallWatch> watch_;
  int reports = 0;
  std::chrono::steady_clock::time_point reportedAt;
};

TEST_F(InstallWatchTest, WhatCountsAsAnUpdate) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool update;
  };
  const std::vector<Case> cases = {
      {"the executable renamed over", [this] { renameOver(exe, "new"); }, true},
      {"the module renamed over", [this] { renameOver(module, "new"); }, true},
      {"the executable rewritten in place (the same file)",
       [this] { std::ofstream(exe, std::ios::trunc) << "rewritten"; }, false},
      {"the executable removed", [this] { fs::remove(exe); }, false},
      {"both removed", [this] { fs::remove(exe), fs::remove(module); }, false},
      {"another file of the folder replaced", [this] { renameOver(exe.parent_path() / "neighbour", "new"); }, false},
  };
  for (const Case& c : cases) {
    SetUp();  // a fresh install and watch
    c.change();
    if (c.update) {
      EXPECT_TRUE(runUntil([&] { return reports > 0; }, 5s)) << c.name;
      runFor(kSettle * 2);
      EXPECT_EQ(reports, 1) << c.name;
    } else {
      runFor(kSettle * 3);
      EXPECT_EQ(reports, 0) << c.name;
    }
  }
}

// Eight renames about 100 ms apart span some 800 ms, well over the 300 ms settle time. A timer
// that wasn't restarted by each rename would fire around the fourth and break the zero check.
// Executable and module take turns, so the quiet time has to cover both together.
TEST_F(InstallWatchTest, ABurstOfRenamesIsReportedOnceAfterItSettles) {
  std::chrono::steady_clock::time_point lastRename;
  for (int i = 0; i < 8; ++i) {
    renameOver(i % 2 ? module : exe, "version " + std::to_string(i));
    lastRename = std::chrono::steady_clock::now();
    runFor(kSettle / 3);
    EXPECT_EQ(reports, 0) << "reported while the renames went on, after " << i + 1;
  }
  ASSERT_TRUE(runUntil([&] { return reports > 0; }, 5s));
  // At least 270 ms must lie between the last rename and the report; the missing tenth allows for
  // timer and clock rounding.
  EXPECT_GE(reportedAt - lastRename, kSettle * 9 / 10);
  // Later upgrades in the same run say nothing more.
  renameOver(exe, "yet another");
  runFor(kSettle * 3);
  EXPECT_EQ(reports, 1);
}

TEST_F(InstallWatchTest, RemovedThenInstalledAgainIsAnUpdate) {
  fs::remove(exe);
  runFor(kSettle * 2);
  EXPECT_EQ(reports, 0);
  writeFile(exe, "installed again");
  EXPECT_TRUE(runUntil([&] { return reports > 0; }, 5s));
}

TEST_F(InstallWatchTest, StoppedOrDestroyedWhileSettlingReportsNothing) {
  renameOver(exe, "new");
  runFor(kSettle / 3);
  // An empty callback stops the watch 100 ms into the 300 ms settle time; the same object then
  // takes a new callback below.
  watch_->watch({});
  runFor(kSettle * 2);
  EXPECT_EQ(reports, 0);
  watch_->watch([this] { ++reports; });
  renameOver(module, "new");
  runFor(kSettle / 3);
  watch_.reset();  // its settle timer goes with it
  runFor(kSettle * 2);
  EXPECT_EQ(reports, 0);
}

TEST(RunningFiles, NamesThisExecutableAsTheRunningFile) {
  const std::vector<InstalledFile> files = runningFiles(nullptr);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(files[0].inode, installedFile(files[0].path)->inode);
}

// A process relaunches a program once it has ended: the program starts only
// after the end, with the arguments given, in a session of its own.
TEST(Relaunch, StartsOnlyOnceTheProcessHasEnded) {
  testing::TempFolder folder{"quillory-relaunch"};
  const fs::path ended = folder.path() / "ended";
  const fs::path result = folder.path() / "result";
  // The script writes four fields: whether the end marker existed, its first argument, its session
  // and its own pid. It writes to a .tmp name and moves it, so once the result exists it can be
  // read whole.
  const std::string script = "if [ -e '" + ended.string() + "' ]; then s=after; else s=before; fi; echo \"$s $1 " +
                             "$(ps -o sid= -p $$ | tr -d ' ') $$\" > '" + result.string() + ".tmp'; mv '" +
                             result.string() + ".tmp' '" + result.string() + "'";
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    relaunchWhenGone("/bin/sh", {"quillory-desk", "-c", script, "sh", "same-argument"});
    // A relaunch that didn't wait would run within these 300 ms, find no marker and write
    // "before".
    std::this_thread::sleep_for(300ms);
    // The marker is the child's last act. _exit then skips destructors, so the child's copy of the
    // temporary folder object doesn't delete the folder the parent still reads.
    std::ofstream{ended};
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  ASSERT_TRUE(runUntil([&] { return fs::exists(result); }, 10s));
  std::ifstream in(result);
  std::string when, argument;
  pid_t session = 0, pid = 0;
  in >> when >> argument >> session >> pid;
  EXPECT_EQ(when, "after");
  EXPECT_EQ(argument, "same-argument");
  EXPECT_EQ(session, pid) << "not in a session of its own";
  EXPECT_NE(pid, app);
}

}  // namespace
}  // namespace quillory
