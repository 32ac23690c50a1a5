// The bundled setup script, run by real bash against the real demo board, each
// test with its own data folder and port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>

#include "../support/emulation.h"
#include "core/launcher_modes.h"
#include "shipping_support.h"

using namespace shipping;

namespace {

const std::string kVersion = "0.22.10.0";
const std::string kOlder = "0.22.9.8";

// "done|Ready" gives "done". A line without '|' comes back whole, since find() then yields npos,
// and an empty line gives "".
std::string stepOf(const std::string& line) { return line.substr(0, line.find('|')); }

// GoogleTest builds a new fixture for each test, so folders and port are not shared between tests.
// The member order matters: data, progress and installedBoard are built from scratch, which must
// be declared first. Being first, it is also destroyed last, and its destructor ends the processes
// whose command line names the scratch folder, a detached board among them.
class SetupScript : public ::testing::Test {
 protected:
  ScratchDir scratch;
  fs::path data = scratch.path() / "data";
  fs::path progress = scratch.path() / "progress.txt";
  fs::path installedBoard = data / "board" / "quillory-board-demo";
  // Not const: tests that loop over several cases pick a new port for each, and environment()
  // reads the current value whenever a script is started.
  int port = freePort();

  // Makes just the folders that HOME and TMPDIR point to. The data folder is left out on purpose:
  // setup has to create it itself, and tests that need it earlier make it themselves.
  void SetUp() override {
    fs::create_directories(scratch.path() / "home");
    fs::create_directories(scratch.path() / "tmp");
  }

  // A bundle laid out as `cmake --install` does; returns its setup.sh.
  fs::path makeBundle(const std::string& name, const std::string& version, bool withBoard = true) {
    // A bundle name can be used once per test, because copy_file throws when the target already
    // exists.
    fs::path root = scratch.path() / name;
    fs::create_directories(root / "share/quillory-desk/app");
    fs::create_directories(root / "libexec/quillory-desk");
    fs::copy_file(SETUP_SCRIPT, root / "share/quillory-desk/setup.sh");
    fs::copy_file(fs::path(SETUP_SCRIPT).parent_path() / "stop-board.sh", root / "share/quillory-desk/stop-board.sh");
    std::ofstream(root / "share/quillory-desk/app/VERSION") << version << "\n";
    // Without the board the bundle is incomplete, which gives a test a setup error that needs no
    // port or running server.
    if (withBoard) fs::copy_file(BOARD_BINARY, root / "libexec/quillory-desk/quillory-board-demo");
    return root / "share/quillory-desk/setup.sh";
  }

  // A nullopt value removes the variable from the child's environment, which differs from setting
  // it to "". XDG_DATA_HOME is removed so that the value of whoever runs the tests can't leak in.
  std::map<std::string, std::optional<std::string>> environment(
      std::map<std::string, std::optional<std::string>> extra = {}) {
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", (scratch.path() / "home").string()},
        {"TMPDIR", (scratch.path() / "tmp").string()},
        {"XDG_DATA_HOME", std::nullopt},
        {"QUILLORY_DATA_HOME", data.string()},
        {"QUILLORY_SHELL_PORT", std::to_string(port)},
        {"QUILLORY_LAUNCHER_MODE", "serve"},
        {"QUILLORY_PROGRESS_FILE", progress.string()},
    };
    // Assigns instead of inserting, so a test's own value wins over the default above.
    for (auto& [k, v] : extra) env[k] = v;
    return env;
  }

  // Started as the app starts it: /bin/bash with the path, its own process group.
  Spawned start(const fs::path& script, std::map<std::string, std::optional<std::string>> extra = {}) {
    // Emptied before each start, so the lines read afterwards belong to this run alone, and a
    // script that reports nothing leaves an empty file.
    std::ofstream(progress, std::ios::trunc).flush();
    return spawn({"/bin/bash", script.string()}, environment(std::move(extra)), true,
                 scratch.path() / "setup-output.txt");
  }

  // Returns the script's exit code, or 128 plus the signal number if a signal ended it. After 90 s
  // it kills the whole process group, fails the test and returns -1. A board already detached into
  // its own session is not in that group and is left to the scratch folder's cleanup.
  int run(const fs::path& script, std::map<std::string, std::optional<std::string>> extra = {}) {
    Spawned s = start(script, std::move(extra));
    auto status = s.wait(90s);
    if (!status) {
      ::kill(-s.pid, SIGKILL);
      s.wait();
      ADD_FAILURE() << "setup did not end";
      return -1;
    }
    return *status;
  }

  std::vector<std::string> progressLines() { return lines(readFile(progress)); }
  // Gives "" when nothing was reported, so that stepOf() also yields "" and a comparison fails
  // cleanly instead of calling back() on an empty vector.
  std::string lastProgress() {
    auto l = progressLines();
    return l.empty() ? "" : l.back();
  }
  // Runs on the same data folder add to one log, so tests that loop or run twice must search it
  // for the last match or count matches.
  std::string log() { return readFile(data / "logs/first_run.log"); }
  // Returns -1 when the pid file is missing or empty. isAlive(-1) is then false, as /proc has no
  // such entry. Text that doesn't start with a number makes std::stoi throw.
  pid_t serverPid() {
    std::string text = readFile(data / "board/server.pid");
    return text.empty() ? -1 : std::stoi(text);
  }
  // Finds boards by the installed path in their command line, so a board started from BOARD_BINARY
  // or from another folder is not counted.
  std::vector<pid_t> boards() { return processesMentioning(installedBoard.string()); }
  std::string healthBody() { return http(port, "/api/health").body; }
};

TEST_F(SetupScript, FirstRunReportsEveryStepAndLeavesADetachedBoardRunning) {
  auto script = makeBundle("bundle", kVersion);
  ASSERT_EQ(run(script), 0) << log();

  std::vector<std::string> steps;
  for (const auto& line : progressLines()) {
    steps.push_back(stepOf(line));
    // Asks for at least one character after the '|': "env|" has 4 characters and fails against 3 +
    // 1, while "env|x" has 5 and passes.
    EXPECT_GT(line.size(), stepOf(line).size() + 1) << "a step without a sentence: " << line;
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"start", "env", "packages", "browser", "server", "done"}));

  EXPECT_EQ(healthBody(), R"({"version":")" + kVersion + R"("})");
  pid_t pid = serverPid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(isAlive(pid)) << "the server must outlive the script";
  // A session leader's session id equals its own pid. Signals sent to the script's process group
  // therefore don't reach the server.
  EXPECT_EQ(getsid(pid), pid) << "the server leads a session of its own, out of the app's process group";
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), data) << "it never pins the app's folder";
  // The whole vector is compared, so a second board process fails this just as a missing one does.
  EXPECT_EQ(boards(), std::vector<pid_t>{pid});
  EXPECT_EQ(readFile(data / "board/VERSION"), kVersion + "\n");
  EXPECT_TRUE(fs::exists(data / "logs/server.log"));
}

// What the app shows: every line of the log also on stdout (stderr alike), and
// a pipe there that ends with the script, though the server it started runs on.
TEST_F(SetupScript, ItsOutputGoesToStdoutAndTheLogAndNoServerHoldsThePipe) {
  auto script = makeBundle("bundle", kVersion);
  const fs::path fifo = scratch.path() / "stdout.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read end must be open before the spawn: opening a FIFO for writing blocks until there is a
  // reader. O_NONBLOCK lets this open succeed with no writer yet, and O_CLOEXEC keeps the read end
  // out of the script and its server.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::ofstream(progress, std::ios::trunc).flush();
  // Calls spawn() directly because start() would send the output to a file instead of the FIFO.
  Spawned s = spawn({"/bin/bash", script.string()}, environment(), true, fifo);
  std::string out;
  std::optional<int> status;
  bool ended = false;
  // Three outcomes of read(): data is kept, 0 means no writer is left, and -1 means a writer still
  // holds the pipe but has sent nothing. A server that inherited stdout would keep it at -1 until
  // the 60 s run out. Constant reading also keeps the script from blocking on a full pipe.
  for (auto until = std::chrono::steady_clock::now() + 60s; !ended && std::chrono::steady_clock::now() < until;) {
    char buffer[4096];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    // Polls once without waiting, and stops asking once there is a status: a child can be
    // collected only once, so another wait() would replace the result with nullopt.
    if (!status) status = s.wait(0ms);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 && status) {
      ended = true;  // every writer gone, and the script too
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  ::close(reader);
  ASSERT_TRUE(ended) << "the pipe never ended: " << out;
  EXPECT_EQ(status, 0) << log();
  EXPECT_TRUE(isAlive(serverPid())) << "the server runs on without it";
  EXPECT_NE(out.find("board server pid " + std::to_string(serverPid())), std::string::npos) << out;
  EXPECT_NE(out.find("progress: done|"), std::string::npos) << out;
  // The log has the same lines, after its own first one.
  EXPECT_NE(log().find(out), std::string::npos) << log();
}

TEST_F(SetupScript, SecondRunFindsTheBoardUpAndKeepsTheSameServer) {
  auto script = makeBundle("bundle", kVersion);
  ASSERT_EQ(run(script), 0) << log();
  pid_t first = serverPid();

  ASSERT_EQ(run(script), 0) << log();
  EXPECT_EQ(serverPid(), first);
  EXPECT_TRUE(isAlive(first));
  EXPECT_EQ(boards(), std::vector<pid_t>{first});
  EXPECT_EQ(stepOf(lastProgress()), "done");
  // Quick: nothing was installed or started again.
  std::string text = log();
  // Counts over both runs, as the second adds to the same log: 1 means that only the first run
  // installed.
  size_t installs = 0;
  for (auto at = text.find("installing board"); at != std::string::npos; at = text.find("installing board", at + 1))
    ++installs;
  EXPECT_EQ(installs, 1u);
  EXPECT_NE(text.find("already answers on port " + std::to_string(port)), std::string::npos);
}

TEST_F(SetupScript, ExitsWith75AndReportsNothingWhileAnotherSetupHoldsTheLock) {
  auto script = makeBundle("bundle", kVersion);
  // open() with O_CREAT makes the file but not its folder.
  fs::create_directories(data);
  // A flock belongs to the open file, not to the process, so the script's own open of setup.lock
  // conflicts with this one. O_CLOEXEC matters for the last step: a copy inherited by a child
  // would keep the lock held after the close below.
  int lock = ::open((data / "setup.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(run(script), 75);
  // A quiet run of the app turns visible at its first line: a busy setup writes none.
  EXPECT_TRUE(progressLines().empty()) << readFile(progress);
  EXPECT_TRUE(boards().empty());
  EXPECT_NE(log().find("another setup is running"), std::string::npos);

  ::close(lock);
  EXPECT_EQ(run(script), 0) << log();
}

TEST_F(SetupScript, AnOlderBoardItStartedIsReplacedANewerOneIsKept) {
  if (underQemuUser())
    GTEST_SKIP()
        << "under qemu-user: /proc/PID/exe of an emulated board names qemu, so setup cannot tell its own server";
  // Both bundles carry the same board program and differ just in their VERSION file. They share
  // the data folder and port, so the second setup meets the first one's server.
  auto older = makeBundle("older", kOlder);
  auto current = makeBundle("current", kVersion);
  ASSERT_EQ(run(older), 0) << log();
  pid_t oldPid = serverPid();
  ASSERT_EQ(healthBody(), R"({"version":")" + kOlder + R"("})");

  ASSERT_EQ(run(current), 0) << log();
  EXPECT_EQ(healthBody(), R"({"version":")" + kVersion + R"("})");
  // isAlive() counts a zombie as dead, so this holds even if the ended server has not been
  // collected by its parent yet.
  EXPECT_FALSE(isAlive(oldPid));
  pid_t newPid = serverPid();
  EXPECT_NE(newPid, oldPid);
  EXPECT_EQ(boards(), std::vector<pid_t>{newPid}) << "never a second server";

  // An app carrying an older board never replaces a newer server.
  ASSERT_EQ(run(older), 0) << log();
  EXPECT_EQ(serverPid(), newPid);
  EXPECT_TRUE(isAlive(newPid));
  EXPECT_EQ(healthBody(), R"({"version":")" + kVersion + R"("})");
}

TEST_F(SetupScript, AnOlderBoardItDidNotStartIsNeverKilled) {
  // An old board started by someone else, and a pid file naming an unrelated process.
  Spawned stranger = spawn({BOARD_BINARY, "--port", std::to_string(port), "--version", kOlder}, {});
  Spawned unrelated = spawn({"/bin/sleep", "60"}, {});
  // Setup must find the port already answering. Started too early, it could see a free port and
  // launch its own board.
  ASSERT_TRUE(waitForHealth(port));
  fs::create_directories(data / "board");
  // The named process is alive but is no board, so setup has to check what the pid belongs to
  // before it signals it.
  std::ofstream(data / "board/server.pid") << unrelated.pid << "\n";

  auto script = makeBundle("bundle", kVersion);
  EXPECT_NE(run(script), 0);
  EXPECT_EQ(stepOf(lastProgress()), "error");
  EXPECT_NE(lastProgress().find("couldn't stop it"), std::string::npos) << lastProgress();
  EXPECT_TRUE(isAlive(stranger.pid));
  EXPECT_TRUE(isAlive(unrelated.pid));
  EXPECT_TRUE(boards().empty());

  // Neither command line names the scratch folder, so the fixture's cleanup would not find these
  // two. They are ended and collected here.
  for (Spawned* s : {&stranger, &unrelated}) {
    ::kill(s->pid, SIGTERM);
    s->wait();
  }
}

TEST_F(SetupScript, APortTakenByAnotherProgramIsReportedWithThePortAndTheLog) {
  auto script = makeBundle("bundle", kVersion);
  for (auto kind : {ForeignServer::Kind::notFound, ForeignServer::Kind::silent}) {
    SCOPED_TRACE(kind == ForeignServer::Kind::notFound ? "answers 404" : "never answers");
    // A new port for each kind. It must be set before run(), which passes it to the script through
    // environment().
    port = freePort();
    ForeignServer foreign(port, kind);
    EXPECT_EQ(run(script), 1);
    std::string expected = "error|Port " + std::to_string(port) + " is already used by another program";
    // rfind with position 0 tests for a prefix: it can match only at the start, and otherwise
    // returns npos.
    EXPECT_EQ(lastProgress().rfind(expected, 0), 0u) << lastProgress();
    // The full path is expected here because the data folder lies beside the fixture's home
    // folder, not below it.
    std::string logRef = " — see " + (data / "logs/first_run.log").string() + " for details.";
    EXPECT_TRUE(lastProgress().ends_with(logRef)) << lastProgress();
    EXPECT_TRUE(boards().empty());
  }
}

TEST_F(SetupScript, SigtermDuringAnEarlyStepStopsEverythingItStarted) {
  auto script = makeBundle("bundle", kVersion);
  // The app signals the script alone or its whole process group.
  for (bool group : {false, true}) {
    SCOPED_TRACE(group ? "to the process group" : "to the script alone");
    port = freePort();
    // Its probe of the port hangs here, in the env step, until the signal comes.
    ForeignServer silent(port, ForeignServer::Kind::silent);
    // start() instead of run(), as the signal has to be sent while the script is still working.
    Spawned s = start(script);
    auto until = std::chrono::steady_clock::now() + 10s;
    while (stepOf(lastProgress()) != "env" && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(stepOf(lastProgress()), "env");
    // The "env" line may be written before the probe begins. The pause gives the script time to
    // reach the connection that hangs.
    std::this_thread::sleep_for(300ms);
    ::kill(group ? -s.pid : s.pid, SIGTERM);

    auto status = s.wait(2s);
    ASSERT_TRUE(status.has_value()) << "still running 2 s after SIGTERM";
    // 128 + 15, SIGTERM's number. Spawned::wait() returns the same 143 for a script that simply
    // died of the signal, so the error line and the log entry checked below are what show that the
    // script handled it.
    EXPECT_EQ(*status, 143);
    EXPECT_TRUE(processesMentioning(scratch.path().string()).empty()) << "a helper outlived the script";
    EXPECT_TRUE(boards().empty());
    EXPECT_EQ(stepOf(lastProgress()), "error");
    EXPECT_NE(log().find("stopped by SIGTERM"), std::string::npos);
  }
}

// The path named in an "error|… see PATH for details." line.
std::string namedLog(const std::string& line) {
  // The text between the first " — see " and the last " for details.", or "" if either is missing
  // or they are out of order. "error|No room — see /tmp/a.log for details." gives "/tmp/a.log".
  // The marker's length is taken from the string itself because the dash takes three bytes in
  // UTF-8: 9 bytes for 7 characters.
  auto from = line.find(" — see ");
  auto to = line.rfind(" for details.");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return line.substr(from + std::string(" — see ").size(), to - from - std::string(" — see ").size());
}

TEST_F(SetupScript, AFolderItCannotWriteEndsInAnErrorWithALogElsewhere) {
  auto script = makeBundle("bundle", kVersion);
  // A path below a regular file can't be created by anyone, root included, so this case doesn't
  // depend on permission bits.
  std::ofstream(scratch.path() / "a-file") << "not a folder";

  enum class Mount { none, readOnly, full };
  struct Case {
    const char* name;
    fs::path dataHome;
    Mount mount;
  };
  fs::path mounted = scratch.path() / "mounted";
  fs::create_directories(mounted);
  for (const Case& c : {Case{"missing and cannot be made", scratch.path() / "a-file/data", Mount::none},
                        Case{"read-only", mounted / "data", Mount::readOnly},
                        Case{"a full disk (files can be made, not written)", mounted / "data", Mount::full}}) {
    SCOPED_TRACE(c.name);
    // Done by hand because these cases bypass start(), which would otherwise empty the file.
    std::ofstream(progress, std::ios::trunc).flush();
    auto env = environment({{"QUILLORY_DATA_HOME", c.dataHome.string()}});
    std::vector<std::string> argv = {"/bin/bash", script.string()};
    if (c.mount != Mount::none) {
      // A read-only bind mount, or a small tmpfs filled up, in a mount namespace
      // of the script's own. Root needs no user namespace for it (and a chroot
      // allows none).
      const char* prepare = c.mount == Mount::readOnly
                                ? R"(mount --bind -o ro "$1" "$1" && exec /bin/bash "$2")"
                                : R"(mount -t tmpfs -o size=8k quillory-test "$1" && mkdir -p "$1/data/logs" &&
                   { head -c 65536 /dev/zero >"$1/filler"; exec /bin/bash "$2"; })";
      // After -c and its command, "mounted" becomes $0, the folder $1 and the script $2. In the
      // full-disk case 64 KiB are written into an 8 KiB tmpfs, so head fails; the ';' after it
      // lets the script start all the same. The mounts live in the new namespace and go away with
      // its last process.
      argv = {"/usr/bin/unshare", "--mount", "/bin/bash", "-c", prepare, "mounted", mounted.string(), script.string()};
      // Inserted right after the program name, giving "unshare --user --map-root-user --mount …".
      // Mapped to root in a user namespace, an ordinary user may mount.
      if (geteuid() != 0) argv.insert(argv.begin() + 1, {"--user", "--map-root-user"});
    }
    auto status = spawn(argv, env, true, scratch.path() / "setup-output.txt").wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);

    // The error is the only line: the folder is checked before the "start" step is reported.
    ASSERT_EQ(progressLines().size(), 1u) << readFile(progress);
    EXPECT_EQ(lastProgress().rfind("error|Quillory can't save its files", 0), 0u) << lastProgress();
    std::string named = namedLog(lastProgress());
    ASSERT_FALSE(named.empty()) << lastProgress();
    // With no writable data folder the log has to go to a temporary place. The fixture's TMPDIR is
    // inside the scratch folder, hence the second choice.
    EXPECT_TRUE(named.starts_with("/tmp/") || named.starts_with(scratch.path().string())) << named;
    EXPECT_NE(readFile(named).find("cannot create or write " + (c.dataHome / "logs").string()), std::string::npos);
    EXPECT_FALSE(fs::exists(c.dataHome / "board"));
    EXPECT_TRUE(processesMentioning(c.dataHome.string()).empty());
  }
}

TEST_F(SetupScript, AHalfFinishedEarlierInstallIsRedone) {
  if (underQemuUser())
    GTEST_SKIP()
        << "under qemu-user: /proc/PID/exe of an emulated board names qemu, so setup cannot tell its own server";
  auto script = makeBundle("bundle", kVersion);
  struct Case {
    const char* name;
    bool marker;
  };
  for (const Case& c :
       {Case{"copy cut short, no version marker", false}, Case{"version marker over a damaged copy", true}}) {
    SCOPED_TRACE(c.name);
    fs::create_directories(data / "board");
    // Two literals because a hex escape takes as many hex digits as follow: in "\x7fELF" the E
    // would become part of the number. The file starts like a real program but can't run.
    std::ofstream(installedBoard, std::ios::trunc) << "\x7f"
                                                      "ELF cut short";
    fs::permissions(installedBoard, fs::perms::owner_all);
    std::ofstream(data / "board/quillory-board-demo.partial") << "leftover";
    // With the marker present the version already matches, so setup can't go by VERSION alone and
    // has to notice the damaged program itself.
    if (c.marker)
      std::ofstream(data / "board/VERSION") << kVersion << "\n";
    else
      fs::remove(data / "board/VERSION");

    ASSERT_EQ(run(script), 0) << log();
    EXPECT_EQ(healthBody(), R"({"version":")" + kVersion + R"("})");
    EXPECT_EQ(readFile(installedBoard), readFile(BOARD_BINARY));
    EXPECT_EQ(readFile(data / "board/VERSION"), kVersion + "\n");
    EXPECT_FALSE(fs::exists(data / "board/quillory-board-demo.partial"));

    // Stops the board before the next case. Linux refuses to open a running program for writing,
    // so the truncation at the top of the loop would fail with the server still up.
    ASSERT_EQ(run(script, {{"QUILLORY_LAUNCHER_MODE", "stop"}}), 0);
    EXPECT_TRUE(boards().empty());
  }
}

// What the app's Restart, Stop and Repair Board run: the modes the script
// declares, each doing what it says, and keeping what the user has.
TEST_F(SetupScript, DeclaresStopAndRepairAndEachDoesWhatItSays) {
  if (underQemuUser())
    GTEST_SKIP()
        << "under qemu-user: /proc/PID/exe of an emulated board names qemu, so setup cannot tell its own server";
  auto script = makeBundle("bundle", kVersion);
  // Reads the modes out of the script's text with the launcher's own function, so script and app
  // can't drift apart unnoticed.
  EXPECT_EQ(quillory::launcherModes(readFile(script)), (quillory::LauncherModes{true, true}));
  ASSERT_EQ(run(script), 0) << log();
  const pid_t first = serverPid();
  ASSERT_TRUE(isAlive(first));
  std::ofstream(data / "notes.txt") << "the user's";
  // A damaged program under the running server, put in place as an update would.
  std::ofstream(installedBoard.string() + ".new") << "damaged";
  // Renaming replaces the directory entry while the running server keeps the old file. Its
  // /proc/PID/exe then shows the path with " (deleted)" added, and repair must still recognise the
  // server as its own.
  fs::rename(installedBoard.string() + ".new", installedBoard);

  ASSERT_EQ(run(script, {{"QUILLORY_LAUNCHER_MODE", "repair"}}), 0) << log();
  EXPECT_FALSE(isAlive(first));
  const pid_t second = serverPid();
  EXPECT_NE(second, first);
  EXPECT_EQ(boards(), std::vector<pid_t>{second});
  // The same version is already installed, so this shows that repair copies the program again
  // instead of relying on the version marker.
  EXPECT_EQ(readFile(installedBoard), readFile(BOARD_BINARY));
  EXPECT_EQ(healthBody(), R"({"version":")" + kVersion + R"("})");
  EXPECT_EQ(stepOf(lastProgress()), "done");
  EXPECT_EQ(readFile(data / "notes.txt"), "the user's");
  EXPECT_NE(log().find("installing board"), std::string::npos);

  ASSERT_EQ(run(script, {{"QUILLORY_LAUNCHER_MODE", "stop"}}), 0) << log();
  EXPECT_TRUE(boards().empty());
  EXPECT_FALSE(fs::exists(data / "board/server.pid"));
  EXPECT_EQ(run(script, {{"QUILLORY_LAUNCHER_MODE", "stop"}}), 0) << "nothing to stop is not a failure";
  EXPECT_EQ(readFile(data / "notes.txt"), "the user's");
}

// The app's package can be removed while the board it set up runs: the stop
// command setup left beside the board still stops it, and only it.
TEST_F(SetupScript, TheBoardFoldersStopCommandOutlivesTheAppAndStopsOnlyItsServer) {
  if (underQemuUser())
    GTEST_SKIP()
        << "under qemu-user: /proc/PID/exe of an emulated board names qemu, so setup cannot tell its own server";
  auto script = makeBundle("bundle", kVersion);
  ASSERT_EQ(run(script), 0) << log();
  // Setup's own copy, placed in the data folder, so removing the bundle below doesn't take it
  // away.
  const fs::path stop = data / "board/stop-board.sh";
  ASSERT_TRUE(fs::exists(stop));
  EXPECT_NE(fs::status(stop).permissions() & fs::perms::owner_exec, fs::perms::none);
  pid_t server = serverPid();
  ASSERT_TRUE(isAlive(server));
  fs::remove_all(scratch.path() / "bundle");  // as `apt purge` leaves it

  // A process of the same name elsewhere, and a pid file pointing at it, are left alone.
  const fs::path elsewhere = scratch.path() / "elsewhere/quillory-board-demo";
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(BOARD_BINARY, elsewhere);
  const int otherPort = freePort();
  // Needs its own port, since the board under test is still serving on the fixture's.
  Spawned other = spawn({elsewhere.string(), "--port", std::to_string(otherPort), "--version", kVersion}, {}, true,
                        scratch.path() / "other.txt");
  ASSERT_TRUE(waitForHealth(otherPort));
  std::ofstream(data / "board/server.pid", std::ios::trunc) << other.pid << "\n";
  // The fixture's environment is not passed, so the command gets no QUILLORY_DATA_HOME from it and
  // has to find its board by itself. The optional equals 0 only if the command ended in time with
  // exit code 0.
  EXPECT_EQ(spawn({"/bin/bash", stop.string()}, {}, false, scratch.path() / "stop.txt").wait(30s), 0);
  EXPECT_TRUE(isAlive(other.pid)) << "not this folder's server";
  EXPECT_TRUE(isAlive(server)) << "the pid file no longer names it";
  ::kill(other.pid, SIGTERM);
  other.wait();

  // Naming the right server again is all that changes between the two calls, so the pid file
  // together with the check of the process decides what is stopped.
  std::ofstream(data / "board/server.pid", std::ios::trunc) << server << "\n";
  EXPECT_EQ(spawn({"/bin/bash", stop.string()}, {}, false, scratch.path() / "stop.txt").wait(30s), 0);
  EXPECT_TRUE(boards().empty()) << readFile(scratch.path() / "stop.txt");
  EXPECT_FALSE(fs::exists(data / "board/server.pid"));
  EXPECT_EQ(spawn({"/bin/bash", stop.string()}, {}, false, scratch.path() / "stop.txt").wait(30s), 0)
      << "nothing to stop is not a failure";
}

TEST_F(SetupScript, ThePortSettingIsReadLikeTheAppReadsIt) {
  auto script = makeBundle("bundle", kVersion);
  struct Case {
    std::optional<std::string> value;
    int port;
  };
  // Accepted are decimal numbers from 1024 to 65535, with an optional plus sign or leading zeros.
  // Everything else falls back to 5055, including blanks, trailing letters, hex, a value too big
  // for 64 bits, and both the empty and the unset variable.
  const Case cases[] = {{"6000", 6000},   {"+6000", 6000},
                        {"06000", 6000},  {"1024", 1024},
                        {"65535", 65535}, {"1023", 5055},
                        {"65536", 5055},  {"0", 5055},
                        {"-6000", 5055},  {" 6000", 5055},
                        {"6000 ", 5055},  {"6000x", 5055},
                        {"0x1770", 5055}, {"99999999999999999999", 5055},
                        {"", 5055},       {std::nullopt, 5055}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // The stop mode reads the port and starts nothing.
    ASSERT_EQ(run(script, {{"QUILLORY_LAUNCHER_MODE", "stop"}, {"QUILLORY_SHELL_PORT", c.value}}), 0);
    std::string text = log();
    // The log grows with each case, so the last match is the one written by this run.
    auto at = text.rfind("] port: ");
    ASSERT_NE(at, std::string::npos);
    // "] port: " is 8 characters long. With the match at 20 and the newline at 32, the value
    // starts at 28 and is 32 - 20 - 8 = 4 characters long, as in "6000".
    EXPECT_EQ(text.substr(at + 8, text.find('\n', at) - at - 8), std::to_string(c.port));
  }
}

TEST_F(SetupScript, ALogBelowTheHomeFolderIsNamedFromTilde) {
  // The app's Show Log expands "~/" with the account's home folder.
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  fs::path home = pw->pw_dir;
  // A std::string and not a literal, as mkdtemp writes the chosen name over the X's. The folder's
  // path is read from it afterwards.
  std::string pattern = (home / ".cache/quillory-shipping-XXXXXX").string();
  std::error_code ec;
  fs::create_directories(home / ".cache", ec);
  if (!mkdtemp(pattern.data())) GTEST_SKIP() << "the home folder is not writable";
  fs::path folder = pattern;
  // This folder is outside the scratch folder, so nothing else removes it. The destructor also
  // runs when a failed ASSERT leaves the test early.
  struct Remove {
    fs::path p;
    ~Remove() { fs::remove_all(p); }
  } remove{folder};

  // The missing board program makes setup fail after its log is open, which yields an error line
  // that names the log.
  auto script = makeBundle("broken", kVersion, /*withBoard=*/false);
  EXPECT_EQ(run(script, {{"QUILLORY_DATA_HOME", "~/" + fs::relative(folder, home).string() + "/data"}}), 1);
  EXPECT_EQ(lastProgress(), "error|Part of Quillory Desk is missing. Please install it again — see ~/" +
                                fs::relative(folder, home).string() + "/data/logs/first_run.log for details.");
  EXPECT_TRUE(fs::exists(folder / "data/logs/first_run.log"));
}

}  // namespace
