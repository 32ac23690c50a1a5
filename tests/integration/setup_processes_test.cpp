// The controller's setup runner on the real clock, process port and progress
// files, with real bash scripts: what a failed or stopped run leaves behind.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "controller/app_delegate.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/glib/glib_ports.h"
#include "tests/support/main_loop.h"
#include "tests/support/processes.h"
#include "tests/support/temp_folder.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;
namespace fs = std::filesystem;

using testing::alive;

// Drives an AppDelegate through setup with real bash scripts, a real clock and real processes,
// while the health probe and the desktop side are fakes. A test writes its script and adjusts the
// config first, then calls start(), and turns the main loop until the phase is failed. Script and
// test meet in the temporary share folder: the script leaves pid files there, and the test reads
// them back to see which children are still alive.
class SetupProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "share" / "app");
    // Must exist: PosixProgressFiles passes over a missing runtime folder and would put its file
    // in $TMPDIR or /tmp.
    fs::create_directories(root_ / "run");
    std::ofstream(root_ / "share" / "app" / "VERSION") << "1.0\n";
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("QUILLORY_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("QUILLORY_WEBKIT_DIR", (root_ / "webkit").c_str(), 1);
    config_.port = 1;  // never asked: the probe is scripted
    config_.resourcesFolder = root_ / "share";
    config_.bundlePath = root_ / "bundle";
  }

  // The app goes before the strays are killed. The pid > 0 test matters, since kill(0, SIGKILL)
  // would hit the test's own process group.
  void TearDown() override {
    app_.reset();
    for (const char* name : {"stubborn", "polite", "detached"}) {
      if (pid_t pid = pidOf(name); pid > 0) ::kill(pid, SIGKILL);
    }
  }

  // The setup script: writes the pid of each process it starts to <name>.pid beside it.
  void script(const std::string& body) {
    // The cd makes relative names such as polite.pid land in share, where pidOf looks.
    std::ofstream(root_ / "share" / "setup.sh") << "cd \"$(dirname \"$0\")\"\n" << body << "\n";
  }

  // Gives 0 while the file is missing or still empty, because the failed read leaves pid
  // untouched.
  pid_t pidOf(const std::string& name) {
    std::ifstream in(root_ / "share" / (name + ".pid"));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

  void start() {
    app_ = std::make_unique<AppDelegate>(Ports{clock_, process_, probe_, shell_, workspace_, log_, defaults_, dialogs_,
                                               progressFiles_, sandbox_, sockets_, install_, logFiles_},
                                         config_);
    app_->applicationDidFinishLaunching();
  }

  bool failedWithin(std::chrono::seconds limit) {
    return runUntil([&] { return app_->phase() == Phase::failed; }, limit);
  }

  testing::TempFolder folder_{"quillory-setup-processes"};
  // Initialised from folder_, so it has to be declared after it.
  const fs::path root_ = folder_.path();
  AppConfig config_;
  GLibClock clock_;
  PosixProcessPort process_;
  PosixProgressFiles progressFiles_;
  PosixLogFiles logFiles_;
  fake::FakeHealthProbe probe_{clock_};  // the server is down throughout
  fake::FakeShell shell_;
  fake::FakeWorkspace workspace_;
  fake::FakeSystemLog log_;
  fake::FakeUserDefaults defaults_;
  fake::FakeDialogs dialogs_;
  fake::FakeWebSandbox sandbox_;
  fake::FakeSocketOwners sockets_;
  fake::FakeInstallWatch install_;
  std::unique_ptr<AppDelegate> app_;
};

// A child that ignores SIGTERM in a background job of the script's own group,
// and one that does not.
constexpr const char* kChildren =
    "( trap '' TERM; exec sleep 60 ) & echo $! > stubborn.pid\n"
    "sleep 60 & echo $! > polite.pid\n";

TEST_F(SetupProcesses, AStalledRunsGroupIsGoneFiveSecondsAfterTheStopEvenWhenTheScriptEndsFirst) {
  config_.stallOverride = 1;
  // The closing wait keeps the script running without further progress; otherwise it would end by
  // itself before any stall.
  script(std::string(kChildren) + "echo 'env|Working' >> \"$QUILLORY_PROGRESS_FILE\"\nwait\n");
  start();
  ASSERT_TRUE(failedWithin(10s)) << "the stall never stopped the script";
  const double stoppedAt = testing::monotonicSeconds();
  EXPECT_TRUE(app_->ready().model().detail.starts_with("Setup stopped making progress"));
  ASSERT_GT(pidOf("stubborn"), 0);
  EXPECT_TRUE(runUntil([&] { return !alive(pidOf("polite")); }, 2s));
  // Has to come before the 8 s wait below: polite takes at most 2 s to go, which leaves time
  // before the SIGKILL at 5 s.
  EXPECT_TRUE(alive(pidOf("stubborn"))) << "the script ended first; SIGKILL is still due";
  EXPECT_TRUE(runUntil([&] { return !alive(pidOf("stubborn")); }, 8s)) << "a child that ignores SIGTERM survived";
  std::printf("[ timing ] stubborn child gone %.2f s after the script ended\n",
              testing::monotonicSeconds() - stoppedAt);
}

TEST_F(SetupProcesses, AFailedRunsBackgroundChildrenGoButADetachedServerStays) {
  // setsid puts the third sleep in a session and process group of its own, out of reach of signals
  // to the script's group.
  script(std::string(kChildren) +
         "setsid sleep 60 < /dev/null & echo $! > detached.pid\n"
         "sleep 0.2\n"
         "echo \"error|Couldn't finish\" >> \"$QUILLORY_PROGRESS_FILE\"\n"
         "exit 1\n");
  start();
  ASSERT_TRUE(failedWithin(10s));
  // The detail is the text after the bar in the script's error line.
  EXPECT_EQ(app_->ready().model().detail, "Couldn't finish");
  ASSERT_GT(pidOf("detached"), 0);
  EXPECT_TRUE(runUntil([&] { return !alive(pidOf("polite")); }, 2s)) << "SIGTERM at the end";
  EXPECT_TRUE(runUntil([&] { return !alive(pidOf("stubborn")); }, 8s)) << "SIGKILL 5 s later";
  // Checked once stubborn is gone, so the group's SIGKILL has already been sent.
  EXPECT_TRUE(alive(pidOf("detached"))) << "a process in a session of its own is not the setup's";
  EXPECT_NE(::getpgid(pidOf("detached")), ::getpgrp());
}

}  // namespace
}  // namespace quillory
