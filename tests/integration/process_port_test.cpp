// PosixProcessPort with real bash scripts: exit statuses, signal deaths, the
// environment, stdin, process groups, grandchildren and launch failures.
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "platform/linux/glib/own_environment.h"
#include "platform/linux/glib/posix_process_port.h"
#include "tests/support/emulation.h"
#include "tests/support/files.h"
#include "tests/support/main_loop.h"
#include "tests/support/processes.h"
#include "tests/support/temp_folder.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using testing::runFor;
using testing::runUntil;
namespace fs = std::filesystem;

using testing::alive;
using testing::readFile;

// Starts bash scripts through PosixProcessPort and checks what the port tells of them: the end
// status, the output and the launch error. launch keeps the pid and the ChildProcess for cleanup
// and returns a Run that the end callback fills in. That callback comes from the main loop, so a
// test has to turn the loop, through waitForEnd, runUntil or runFor, before it reads the Run. Many
// scripts pass findings back through files in the test's folder. The later tests cover the output
// pipe, which carries stdout and stderr together and is copied to our own stderr.
class ProcessPortTest : public ::testing::Test {
 protected:
  // Whatever a test started is gone afterwards, passed or not.
  void TearDown() override {
    // Each child leads its own group, so the negative pid also takes descendants that stayed in
    // it.
    for (pid_t pid : started_) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    // Scripts leave the pids of background processes in .pid files, which catches those the group
    // kill missed. An empty file gives 0 and is skipped, since kill(0) would hit this test's own
    // group.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".pid") {
        if (pid_t pid = std::atoi(readFile(entry.path()).c_str()); pid > 0) ::kill(pid, SIGKILL);
      }
    }
    // The loop has to turn for a killed child to be noticed, because isRunning stays true until
    // then.
    runUntil(
        [&] {
          return children_.empty() ||
                 std::none_of(children_.begin(), children_.end(), [](auto& c) { return c->isRunning(); });
        },
        5s);
    children_.clear();
  }

  // The file gets no execute permission: bash is the program and reads it as its argument.
  fs::path script(const std::string& name, const std::string& body) {
    fs::path file = dir_ / name;
    std::ofstream(file) << "#!/bin/bash\n" << body << "\n";
    return file;
  }

  LaunchRequest bash(const fs::path& file) {
    LaunchRequest request;
    request.executable = "/bin/bash";
    request.arguments = {file.string()};
    // The request starts from the port's environment and overrides two variables. Scripts use the
    // second as the base name of the files they write.
    request.environment = port_.environment();
    request.environment["QUILLORY_LAUNCHER_MODE"] = "serve";
    request.environment["QUILLORY_PROGRESS_FILE"] = (dir_ / "progress.txt").string();
    return request;
  }

  struct Run {
    // Borrowed: children_ owns the object, so this is valid until TearDown clears it.
    ChildProcess* process = nullptr;
    std::optional<int> status;
    int calls = 0;
  };

  // Launches and keeps the child for cleanup; the status lands in *run.
  std::shared_ptr<Run> launch(const LaunchRequest& request) {
    // The callback shares ownership of the Run, so a late report still has somewhere to land after
    // a failed ASSERT has left the test.
    auto run = std::make_shared<Run>();
    LaunchResult result = port_.launch(request, [run](int status) {
      run->status = status;
      ++run->calls;
    });
    EXPECT_NE(result.process, nullptr) << result.error;
    if (result.process) {
      started_.push_back(result.process->pid());
      run->process = result.process.get();
      children_.push_back(std::move(result.process));
    }
    return run;
  }

  int waitForEnd(const std::shared_ptr<Run>& run) {
    EXPECT_TRUE(runUntil([&] { return run->status.has_value(); }, 20s)) << "the child's end was never reported";
    // A timeout gives -1, which no test expects as a status.
    return run->status.value_or(-1);
  }

  bool waitForFile(const fs::path& file) {
    // A redirection creates the file before the command writes to it, so existence alone isn't
    // enough.
    return runUntil([&] { return fs::exists(file) && fs::file_size(file) > 0; }, 10s);
  }

  PosixProcessPort port_;
  testing::TempFolder folder_{"quillory-process"};
  const fs::path dir_ = folder_.path();
  std::vector<pid_t> started_;
  std::vector<std::unique_ptr<ChildProcess>> children_;
};

TEST_F(ProcessPortTest, ExitStatusesAndSignalDeathsAreReported) {
  struct Case {
    const char* body;
    int status;
  };
  const Case cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 75", 75}, {"kill -KILL $$", SIGKILL}, {"kill -USR1 $$", SIGUSR1},
  };
  std::vector<std::shared_ptr<Run>> runs;
  int n = 0;
  // The five scripts are started before any is waited for, so their ends may overlap and each
  // status has to reach its own Run. An exit gives its code, 75 for example, and a signal death
  // gives the signal's number.
  for (const Case& c : cases) runs.push_back(launch(bash(script("s" + std::to_string(n++) + ".sh", c.body))));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(waitForEnd(runs[i]), cases[i].status) << cases[i].body;
    EXPECT_FALSE(runs[i]->process->isRunning());
  }
  runFor(0.05s);
  for (auto& run : runs) EXPECT_EQ(run->calls, 1);
}

TEST_F(ProcessPortTest, AnImmediateExitIsReportedFromTheLoopNotFromLaunch) {
  auto run = launch(bash(script("quick.sh", "exit 0")));
  ASSERT_NE(run->process, nullptr);
  // usleep rather than runFor: the loop must not turn, or the end would be reported here.
  usleep(100 * 1000);  // the child is certainly gone by now, but nobody has looked
  EXPECT_FALSE(run->status.has_value());
  EXPECT_TRUE(run->process->isRunning()) << "its end has not been observed yet";
  EXPECT_EQ(waitForEnd(run), 0);
  EXPECT_FALSE(run->process->isRunning());
}

// What the app sets for itself and its web processes (GDK_DEBUG) is not handed
// on: a variable it added is absent, one it changed has its value from before.
TEST_F(ProcessPortTest, TheEnvironmentHandedOnIsTheOneTheAppFound) {
  g_unsetenv("QUILLORY_IT_OWN_ADDED");
  g_setenv("QUILLORY_IT_OWN_CHANGED", "the user's", TRUE);
  setOwnVariable("QUILLORY_IT_OWN_ADDED", "ours");
  setOwnVariable("QUILLORY_IT_OWN_CHANGED", "the user's,ours");
  // A second change to the same variable must not replace the value remembered at the first, or
  // "the user's,ours" would be handed on.
  setOwnVariable("QUILLORY_IT_OWN_CHANGED", "ours again");
  EXPECT_STREQ(g_getenv("QUILLORY_IT_OWN_CHANGED"), "ours again");
  auto env = port_.environment();
  EXPECT_FALSE(env.contains("QUILLORY_IT_OWN_ADDED"));
  EXPECT_EQ(env["QUILLORY_IT_OWN_CHANGED"], "the user's");
  g_unsetenv("QUILLORY_IT_OWN_ADDED");
  g_unsetenv("QUILLORY_IT_OWN_CHANGED");
}

TEST_F(ProcessPortTest, TheScriptSeesExactlyTheGivenEnvironmentStdinAndWorkingDirectory) {
  g_setenv("QUILLORY_IT_MARKER", "marker value with spaces", TRUE);
  g_setenv("QUILLORY_LAUNCHER_MODE", "stale", TRUE);  // replaced by the request
  auto env = port_.environment();
  EXPECT_EQ(env["QUILLORY_IT_MARKER"], "marker value with spaces");

  LaunchRequest request = bash(script("env.sh", R"SH(
out="$QUILLORY_PROGRESS_FILE.out"
{
  echo "marker=$QUILLORY_IT_MARKER"
  echo "mode=$QUILLORY_LAUNCHER_MODE"
  echo "progress=$QUILLORY_PROGRESS_FILE"
  echo "absent=${QUILLORY_IT_ABSENT-unset}"
  if read -r line; then echo "stdin=line:$line"; else echo "stdin=eof"; fi
  echo "fd0=$(readlink /proc/$$/fd/0)"
  echo "argv0=$(tr '\0' '\n' < /proc/$$/cmdline | head -n 1)"
  echo "cwd=$PWD"
} > "$out"
)SH"));
  // The request already has its copy, so the marker reaching the script shows that the environment
  // is taken from the request and not from this process at launch.
  g_unsetenv("QUILLORY_IT_MARKER");
  g_unsetenv("QUILLORY_LAUNCHER_MODE");
  request.environment.erase("QUILLORY_IT_ABSENT");
  // The reverse check: set in this process but not in the request, so the script must print
  // "unset".
  g_setenv("QUILLORY_IT_ABSENT", "only in our own environment", TRUE);
  auto run = launch(request);
  g_unsetenv("QUILLORY_IT_ABSENT");
  ASSERT_EQ(waitForEnd(run), 0);

  std::string out = readFile(dir_ / "progress.txt.out");
  EXPECT_NE(out.find("marker=marker value with spaces\n"), std::string::npos) << out;
  EXPECT_NE(out.find("mode=serve\n"), std::string::npos) << out;
  EXPECT_NE(out.find("progress=" + (dir_ / "progress.txt").string() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("absent=unset\n"), std::string::npos) << out;
  EXPECT_NE(out.find("stdin=eof\n"), std::string::npos) << out;
  EXPECT_NE(out.find("fd0=/dev/null\n"), std::string::npos) << out;
  EXPECT_NE(out.find("argv0=/bin/bash\n"), std::string::npos) << out;
  EXPECT_NE(out.find("cwd=" + fs::current_path().string() + "\n"), std::string::npos) << out;
}

TEST_F(ProcessPortTest, OurOpenDescriptorsAndIgnoredSignalsDoNotReachTheScript) {
  int leaky = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaky, 3);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across exec, so the port has to reset it in the child. Our own
  // handling is put back right after the launch.
  sigaction(SIGTERM, &ignore, &previous);
  // $$ is the shell's pid, so ls lists the shell's descriptors and not its own. exec then turns
  // the shell into sleep under the same pid, which SIGTERM below must end.
  auto run = launch(bash(script("inherit.sh", R"SH(ls /proc/$$/fd > "$QUILLORY_PROGRESS_FILE.fds"; exec sleep 30)SH")));
  sigaction(SIGTERM, &previous, nullptr);
  close(leaky);
  ASSERT_TRUE(waitForFile(dir_ / "progress.txt.fds"));

  // Only 0-2 and 255, where bash keeps the script it reads.
  std::string fds = readFile(dir_ / "progress.txt.fds");
  std::istringstream list(fds);
  int fd;
  while (list >> fd) EXPECT_TRUE(fd <= 2 || fd == 255) << "descriptor " << fd << " leaked:\n" << fds;

  port_.kill(run->process->pid(), SIGTERM);  // ignored by us, not by the child
  EXPECT_EQ(waitForEnd(run), SIGTERM);
}

TEST_F(ProcessPortTest, TheScriptLeadsItsOwnGroupAndSigtermToItReachesAGrandchild) {
  fs::path grandchildFile = dir_ / "grandchild.pid";
  // Without job control, bash leaves a background process in the script's group; wait keeps the
  // script alive until the signal.
  auto run = launch(bash(script("group.sh", "sleep 1000 &\necho $! > '" + grandchildFile.string() + "'\nwait")));
  ASSERT_TRUE(waitForFile(grandchildFile));
  pid_t pid = run->process->pid();
  pid_t grandchild = std::atoi(readFile(grandchildFile).c_str());
  ASSERT_GT(grandchild, 0);

  EXPECT_EQ(port_.getpgid(pid), pid);
  EXPECT_NE(port_.getpgrp(), pid);
  EXPECT_EQ(port_.getpgrp(), getpgrp());
  EXPECT_EQ(port_.getpgid(grandchild), pid);
  EXPECT_TRUE(alive(grandchild));

  port_.kill(-pid, SIGTERM);
  EXPECT_EQ(waitForEnd(run), SIGTERM);
  EXPECT_TRUE(runUntil([&] { return !alive(grandchild); }, 10s)) << "the grandchild survived its group's SIGTERM";
}

TEST_F(ProcessPortTest, AScriptThatIgnoresSigtermEndsOnlyWithSigkill) {
  fs::path ready = dir_ / "ready";
  auto run = launch(
      bash(script("stubborn.sh", "trap '' TERM\necho yes > '" + ready.string() + "'\nwhile :; do sleep 0.05; done")));
  // The script writes this file after its trap is set; a SIGTERM sent earlier could still end it.
  ASSERT_TRUE(waitForFile(ready));
  pid_t pid = run->process->pid();
  port_.kill(-pid, SIGTERM);
  runFor(0.3s);
  EXPECT_TRUE(run->process->isRunning());
  EXPECT_FALSE(run->status.has_value());
  port_.kill(-pid, SIGKILL);
  EXPECT_EQ(waitForEnd(run), SIGKILL);
}

TEST_F(ProcessPortTest, LaunchFailuresAreDescribedAndNeverReportAnEnd) {
  if (underQemuUser())
    GTEST_SKIP()
        << "under qemu-user: it runs vfork as fork, so an exec that fails in the child is never told to the parent";
  fs::path notExecutable = dir_ / "plain.txt";
  std::ofstream(notExecutable) << "not a program\n";
  struct Case {
    std::string executable;
    const char* error;
  };
  const Case cases[] = {
      {(dir_ / "missing-bash").string(), "No such file or directory"},
      {notExecutable.string(), "Permission denied"},
      {dir_.string(), "Permission denied"},
      {"", "No such file or directory"},
  };
  int reported = 0;
  for (const Case& c : cases) {
    LaunchRequest request;
    request.executable = c.executable;
    request.arguments = {"x"};
    LaunchResult result = port_.launch(request, [&](int) { ++reported; });
    EXPECT_EQ(result.process, nullptr) << c.executable;
    EXPECT_EQ(result.error, c.error) << c.executable;
  }
  // The loop is turned in case a failed launch had left a callback pending.
  runFor(0.05s);
  EXPECT_EQ(reported, 0);
}

TEST_F(ProcessPortTest, ADestroyedChildProcessIsStillReapedAndReportsToNobody) {
  struct Watcher {
    int calls = 0;
  };
  // The callback holds a bare pointer to this object, which is freed while the script still
  // sleeps.
  auto watcher = std::make_unique<Watcher>();
  LaunchResult result = port_.launch(bash(script("short.sh", "sleep 0.2")), [w = watcher.get()](int) { ++w->calls; });
  ASSERT_NE(result.process, nullptr) << result.error;
  pid_t pid = result.process->pid();
  started_.push_back(pid);
  result.process.reset();
  watcher.reset();  // a callback into it would be a use after free (ASan)
  // A zombie keeps its /proc entry until it's waited for, so the entry's disappearance proves the
  // child was reaped.
  EXPECT_TRUE(runUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10s)) << "left a zombie";
}

// ---- the output pipe -------------------------------------------------------------

// This process's open descriptors, by number.
std::set<int> openDescriptors() {
  std::set<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    fds.insert(std::atoi(entry.path().filename().c_str()));
  // The directory listing holds a descriptor of its own, closed by now; F_GETFD fails on it and
  // drops it from the set.
  std::erase_if(fds, [](int fd) { return ::fcntl(fd, F_GETFD) < 0; });  // the listing's own
  return fds;
}

// What the port forwards to our stderr goes to a file meanwhile (a hundred
// thousand lines would drown the test's log), read back on the way out.
class StderrToFile {
 public:
  explicit StderrToFile(const fs::path& file) : file_(file) {
    // Buffered text is flushed before the descriptor is swapped, so it goes where it was meant to.
    // restore does the same in reverse.
    fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  // Puts stderr back when an ASSERT leaves the test early; after an explicit restore it changes
  // nothing, as saved_ is then -1.
  ~StderrToFile() { restore(); }
  std::string restore() {
    if (saved_ >= 0) {
      fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    return readFile(file_);
  }

 private:
  fs::path file_;
  int saved_ = -1;
};

struct Output {
  std::string bytes;
  std::optional<std::size_t> atEnd;  // how much had come when the end was reported
  std::optional<int> status;
};

TEST_F(ProcessPortTest, StdoutAndStderrComeThroughOnePipeInOrderAndAllBeforeTheEnd) {
  auto out = std::make_shared<Output>();
  // Numbers divisible by 3 go to stderr: out 1, out 2, err 3. With a pipe for each stream, that
  // order could not be told from the reading side.
  LaunchRequest request = bash(script("chatty.sh", R"SH(
for ((i = 1; i <= 100000; i++)); do
  if ((i % 3)); then echo "out $i"; else echo "err $i" >&2; fi
done
printf 'no newline at the end')SH"));
  request.output = [out](std::string_view bytes) { out->bytes.append(bytes); };
  std::string forwarded;
  {
    // The block ends the capture before the checks, so failure messages reach the test's log.
    StderrToFile capture(dir_ / "stderr.txt");
    LaunchResult result = port_.launch(request, [out](int status) {
      out->status = status;
      out->atEnd = out->bytes.size();
    });
    ASSERT_NE(result.process, nullptr) << result.error;
    started_.push_back(result.process->pid());
    children_.push_back(std::move(result.process));
    runUntil([&] { return out->status.has_value(); }, 60s);
    // Bytes arriving in this extra time would make the total larger than atEnd.
    runFor(0.1s);
    forwarded = capture.restore();
  }
  ASSERT_EQ(out->status, 0);
  EXPECT_EQ(out->atEnd, out->bytes.size()) << "everything the script wrote came before its end";
  std::istringstream lines(out->bytes);
  std::string line;
  int expected = 1;
  // The count is tested before getline, so after 100000 matches the loop stops at 100001 with the
  // last, unterminated line still unread.
  for (; expected <= 100000 && std::getline(lines, line); ++expected) {
    const std::string want = std::string(expected % 3 ? "out " : "err ") + std::to_string(expected);
    if (line != want) {
      ADD_FAILURE() << "line " << expected << " is \"" << line << "\", not \"" << want << "\"";
      break;
    }
  }
  EXPECT_EQ(expected, 100001);
  EXPECT_TRUE(std::getline(lines, line) && line == "no newline at the end");
  EXPECT_EQ(forwarded, out->bytes) << "every byte also reaches our own stderr";
}

TEST_F(ProcessPortTest, AGrandchildHoldingThePipeNeitherHoldsTheEndNorEverBlocks) {
  auto out = std::make_shared<Output>();
  // The grandchild writes far more than a pipe holds, long after the script ended.
  LaunchRequest request = bash(script("leaves.sh", R"SH(
( sleep 1; head -c 1000000 /dev/zero | tr '\0' x; echo; echo "grandchild done" ) &
echo $! > "$(dirname "$0")/grandchild.pid"
echo "script done")SH"));
  request.output = [out](std::string_view bytes) { out->bytes.append(bytes); };
  StderrToFile capture(dir_ / "stderr.txt");
  LaunchResult result = port_.launch(request, [out](int status) {
    out->status = status;
    out->atEnd = out->bytes.size();
  });
  ASSERT_NE(result.process, nullptr) << result.error;
  started_.push_back(result.process->pid());
  const auto launched = std::chrono::steady_clock::now();
  // Its ChildProcess goes at once (as a run's does when it ends): the pipe is still read.
  result.process.reset();
  // The test's copy of the callback goes as well, so output that still arrives must come through
  // one the port keeps.
  request.output = nullptr;
  ASSERT_TRUE(runUntil([&] { return out->status.has_value() || fs::exists(dir_ / "grandchild.pid"); }, 10s));
  ASSERT_TRUE(runUntil([&] { return out->bytes.find("grandchild done") != std::string::npos; }, 30s))
      << "the grandchild's output never came through";
  capture.restore();
  EXPECT_FALSE(out->status.has_value()) << "a destroyed ChildProcess reports to nobody";
  EXPECT_LT(std::chrono::steady_clock::now() - launched, 20s);
  EXPECT_EQ(out->bytes.find("script done"), 0u);
}

TEST_F(ProcessPortTest, TheEndIsReportedWhileAGrandchildStillHoldsThePipe) {
  auto out = std::make_shared<Output>();
  LaunchRequest request = bash(script("holds.sh", R"SH(
sleep 30 &
echo $! > "$(dirname "$0")/holder.pid"
echo "before the end")SH"));
  request.output = [out](std::string_view bytes) { out->bytes.append(bytes); };
  // The holder keeps the write end open for 30 s, while waitForEnd gives up after 20 s. A port
  // that waited for the pipe's end before reporting would fail here.
  auto run = launch(request);
  ASSERT_EQ(waitForEnd(run), 0);
  EXPECT_EQ(out->bytes, "before the end\n");
}

TEST_F(ProcessPortTest, ThePipeLeaksIntoNoOtherChildAndIsClosedAtItsEnd) {
  runFor(0.05s);
  // Started before the baseline is taken, so its saved descriptor counts as already open.
  StderrToFile capture(dir_ / "stderr.txt");
  const std::set<int> before = openDescriptors();
  auto out = std::make_shared<Output>();
  LaunchRequest request = bash(script("slow.sh", "sleep 0.5; echo bye"));
  request.output = [out](std::string_view bytes) { out->bytes.append(bytes); };
  auto run = launch(request);
  // The read end: ours alone, never blocking, closed on exec.
  std::set<int> added;
  for (int fd : openDescriptors())
    if (!before.contains(fd)) added.insert(fd);
  // (GLib watches the child through a pidfd of its own, while it runs.)
  std::erase_if(added, [](int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string() == "anon_inode:[pidfd]";
  });
  ASSERT_EQ(added.size(), 1u) << "one descriptor for the pipe";
  const int readEnd = *added.begin();
  // Close-on-exec keeps the descriptor out of other programs, and non-blocking reads keep an empty
  // pipe from stalling the main loop.
  EXPECT_TRUE(::fcntl(readEnd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(readEnd, F_GETFL) & O_NONBLOCK);
  // Another child started meanwhile has none of it.
  auto other = launch(bash(script("other.sh", R"SH(ls /proc/$$/fd > "$QUILLORY_PROGRESS_FILE.fds")SH")));
  EXPECT_EQ(waitForEnd(other), 0);
  std::istringstream list(readFile(dir_ / "progress.txt.fds"));
  int fd;
  while (list >> fd) EXPECT_TRUE(fd <= 2 || fd == 255) << "descriptor " << fd << " reached another child";

  EXPECT_EQ(waitForEnd(run), 0);
  EXPECT_EQ(out->bytes, "bye\n");
  EXPECT_TRUE(runUntil([&] { return openDescriptors() == before; }, 5s)) << "the pipe was not closed at its end";

  // A launch that fails leaves no descriptor behind either.
  LaunchRequest missing = request;
  // The copied request still has its output callback, so a pipe is wanted. The descriptors are
  // compared without turning the loop, so launch itself has to close what it opened.
  missing.executable = (dir_ / "missing-bash").string();
  EXPECT_EQ(port_.launch(missing, [](int) {}).process, nullptr);
  EXPECT_EQ(openDescriptors(), before);
}

// A volatile sig_atomic_t may be written in a signal handler and read outside it.
volatile sig_atomic_t windowChanges = 0;

TEST_F(ProcessPortTest, KillNeverTargetsOurOwnGroup) {
  // SIGWINCH is harmless to the rest of our group should the guard fail.
  struct sigaction count = {}, previous = {};
  count.sa_handler = [](int) { windowChanges = windowChanges + 1; };
  sigaction(SIGWINCH, &count, &previous);
  // For kill(2), pid 0 means the caller's whole group, so the port has to drop the call. The
  // direct kill below adds one; a count of 2 would mean this one got through.
  port_.kill(0, SIGWINCH);
  ::kill(getpid(), SIGWINCH);  // the handler works
  runFor(0.02s);
  sigaction(SIGWINCH, &previous, nullptr);
  EXPECT_EQ(windowChanges, 1);
}

}  // namespace
}  // namespace quillory
