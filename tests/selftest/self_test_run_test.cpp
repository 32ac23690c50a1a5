// quillory-desk --self-test, run as the real executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

// Runs the built executable as a child process and judges it by its output, its exit status and
// the files it leaves. Launch lays the wanted changes over this process's environment and spawns
// the program. Its finish() then reads the pipe until end of file or the deadline, reaps the child
// and returns an Outcome. The SelfTest fixture points TMPDIR at a private folder, which lets tests
// prove that a run left nothing behind. The last test goes through the shell instead, because it
// needs output redirected to a full device.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;  // nullopt unsets

// What one run left to judge. A program that could not be started gives the defaults: no output,
// status -1 and timedOut false.
struct Outcome {
  std::string out;
  int exitStatus = -1;  // -1 when killed by a signal
  bool timedOut = false;
  // Splits at newlines and drops them. A final newline adds no empty entry, so "a\nb\n" gives two
  // lines and back() is the last line printed.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream s(out);
    for (std::string line; std::getline(s, line);) v.push_back(line);
    return v;
  }
  // Keeps the result lines in printed order. The summary line starts with "self-test:" and so is
  // not counted.
  std::vector<std::string> checkLines() const {
    std::vector<std::string> v;
    for (const std::string& l : lines())
      if (l.starts_with("PASS ") || l.starts_with("FAIL ")) v.push_back(l);
    return v;
  }
};

// One run of the executable in a process group of its own; whatever is still
// running at the deadline (or when the test ends) is killed with its group.
class Launch {
 public:
  // Builds the child's environment and arguments, then spawns it with standard output on a pipe
  // and standard input on /dev/null. When the pipe or the spawn fails, pid_ stays or becomes -1
  // and finish() returns a default Outcome.
  Launch(std::vector<std::string> args, const Env& env, bool withStderr = false) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      // Split at the first equals sign only, as values may hold more: "A=b=c" gives the name A and
      // the value "b=c".
      auto eq = kv.find('=');
      if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Applied after the inherited variables, so a value here replaces the inherited one and
    // nullopt removes it from the child's environment.
    for (const auto& [k, v] : env) {
      if (v)
        vars[k] = *v;
      else
        vars.erase(k);
    }
    std::vector<std::string> envText;
    for (const auto& [k, v] : vars) envText.push_back(k + "=" + v);
    // The program is also argv[0]. posix_spawn does no PATH search, so this has to be a usable
    // path.
    args.insert(args.begin(), QUILLORY_DESK_EXE);

    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of spawned programs, including another
    // Launch started while this one is open. The copies that dup2 makes for standard output and
    // error do not carry the flag and survive the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (withStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With group 0 the child leads a new process group whose id is its own pid. That is what lets
    // kill(-pid_) reach the child and its descendants in the group without touching the test
    // process.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // These arrays point into the strings of args and envText. Both vectors must be complete by
    // now, since growing either could move its strings and leave the pointers dangling until the
    // spawn.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The call returns an error number instead of setting errno, and after a failure the content
    // of pid_ cannot be relied on.
    if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    // This process's write end is closed by now. Otherwise a read would never report end of file,
    // even after the child has exited.
    out_ = fds[0];
  }

  // Cleans up a run that was never finished. After finish() pid_ is -1, so a number the system may
  // have given to another process is not signalled, and only the pipe is left to close.
  ~Launch() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Collects output until end of file or the limit, then reaps the child and clears its group. The
  // limit counts from this call, not from the launch. The pid is given up at the end, so a second
  // call returns a default Outcome.
  Outcome finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    Outcome o;
    if (pid_ <= 0) return o;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The time left is worked out anew on each round, so a child that keeps printing cannot
      // stretch the limit.
      if (left.count() <= 0) {
        o.timedOut = true;
        break;
      }
      pollfd p{out_, POLLIN, 0};
      // A timeout or an interrupted wait is not an end: going round again lets the deadline test
      // above decide.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      ssize_t n = ::read(out_, buf, sizeof buf);
      // Zero means that every holder of the write end has closed it. A read error ends the loop
      // the same way.
      if (n <= 0) break;
      o.out.append(buf, static_cast<std::size_t>(n));
    }
    // A child past its deadline has to be killed before the wait below, which has no time limit.
    if (o.timedOut) ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::kill(-pid_, SIGKILL);  // anything it left in its group
    pid_ = -1;
    // A child ended by a signal has no exit code, so exitStatus keeps its -1.
    if (WIFEXITED(status)) o.exitStatus = WEXITSTATUS(status);
    return o;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A private temporary folder for the runs: proves the storage group removes its tree.
class SelfTest : public ::testing::Test {
 protected:
  // The settings shared by the runs. The three nullopt entries keep values from the tester's own
  // shell out of the child, and entries in extra are applied last, so a test can replace even
  // TMPDIR.
  Env env(Env extra = {}) const {
    Env e{{"TMPDIR", tmp_.string()},
          {"QUILLORY_SHELL_STALL_SECONDS", std::nullopt},
          {"QUILLORY_WEBKIT_OLD_ID", std::nullopt},
          {"QUILLORY_SHELL_PORT", std::nullopt}};
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
  bool tmpIsEmpty() const { return fs::is_empty(tmp_); }

  quillory::testing::TempFolder folder_{"quillory-selftest-run"};
  // Must follow folder_, which it is initialised from.
  const fs::path tmp_ = folder_.path();
};

// A stall setting of 90 drops the watchdog group, which accounts for 102 - 95 = 7 check lines.
// With the summary, the whole output is then 96 lines instead of 103.
TEST_F(SelfTest, RunsEveryCheckAndPasses) {
  struct Case {
    Env extra;
    std::size_t checks;
  } cases[] = {
      {{}, 102},
      {{{"QUILLORY_SHELL_STALL_SECONDS", "90"}}, 95},
      {{{"QUILLORY_SHELL_STALL_SECONDS", "soon"}}, 102},  // not a valid override: the group runs
      {{{"QUILLORY_SHELL_PORT", "5091"}}, 102},           // every port in the checks is explicit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "plain" : c.extra.begin()->first + "=" + *c.extra.begin()->second);
    // The temporary Launch is destroyed at the end of this statement, so the process group is gone
    // before the folder is examined.
    Outcome o = Launch({"--self-test"}, env(c.extra)).finish();
    std::vector<std::string> lines = o.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(o.exitStatus, 0) << o.out;
    EXPECT_EQ(o.checkLines().size(), c.checks);
    EXPECT_EQ(lines.size(), c.checks + 1) << "nothing but check lines and the summary";
    EXPECT_EQ(lines.back(), "self-test: all passed");
    // One line known to belong to the watchdog group, so that the lower count is tied to the right
    // group being left out.
    bool stallLines = o.out.find("packages: the watchdog waits 20 minutes\n") != std::string::npos;
    EXPECT_EQ(stallLines, c.checks == 102);
    EXPECT_TRUE(tmpIsEmpty()) << "the storage group removes its tree";
  }
}

TEST_F(SelfTest, LoadsNoToolkit) {
#ifdef QUILLORY_GUI_LINKED
  GTEST_SKIP() << "the sanitizer build links the front end into the executable";
#endif
  // The dynamic loader's own account of every object it maps, the front end's included.
  const fs::path trace = tmp_ / "loader";
  // The loader adds the process id to the LD_DEBUG_OUTPUT name, which is why the files are found
  // by their prefix below. They land in tmp_, so this test cannot also expect that folder to be
  // empty.
  Outcome o = Launch({"--self-test"}, env({{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", trace.string()}})).finish();
  EXPECT_EQ(o.exitStatus, 0) << o.out;
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(tmp_)) {
    if (!entry.path().filename().string().starts_with("loader")) continue;
    std::ifstream in(entry.path());
    loaded.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Without this guard an empty trace would pass, since no library name can be found in empty
  // text.
  ASSERT_NE(loaded.find("file=libc.so"), std::string::npos) << "the loader wrote no trace";
  for (const char* library : {"libgtk-4", "libwebkitgtk", "libjavascriptcoregtk", "libgdk", "quillory-desk-gui"}) {
    EXPECT_EQ(loaded.find(library), std::string::npos) << library;
  }
}

TEST_F(SelfTest, TheSwitchCountsWhereverItStands) {
  Outcome o = Launch({"--verbose", "--self-test", "extra"}, env()).finish();
  EXPECT_EQ(o.exitStatus, 0);
  EXPECT_EQ(o.checkLines().size(), 102u);
}

TEST_F(SelfTest, OneFailingGroupIsCountedAndTheRestStillRuns) {
  // With the old store being the app's own, the migration reports "same store".
  Outcome o = Launch({"--self-test"}, env({{"QUILLORY_WEBKIT_OLD_ID", "com.quillory.Desk"}})).finish();
  EXPECT_EQ(o.exitStatus, 1);
  std::vector<std::string> failed;
  for (const std::string& l : o.checkLines())
    if (l.starts_with("FAIL ")) failed.push_back(l);
  // Compared as a whole, so the four failures must be these, in this order. The total stays at
  // 102, which shows that the checks after the failing group still ran.
  EXPECT_EQ(failed,
            (std::vector<std::string>{
                "FAIL no old window, nothing to copy", "FAIL another site's storage is never copied",
                "FAIL the board's saved settings are copied into a new store", "FAIL a second launch copies nothing"}));
  EXPECT_EQ(o.checkLines().size(), 102u);
  ASSERT_FALSE(o.lines().empty());
  EXPECT_EQ(o.lines().back(), "self-test: 4 FAILED");
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(SelfTest, TwoRunsAtOnceUseTheirOwnTrees) {
  // Both constructors spawn before either finish() is called, so the runs can overlap. The second
  // one's output waits in its pipe while the first is read, and its time limit starts only with
  // its own finish().
  Launch first({"--self-test"}, env()), second({"--self-test"}, env());
  Outcome a = first.finish(), b = second.finish();
  for (const Outcome* o : {&a, &b}) {
    EXPECT_EQ(o->exitStatus, 0) << o->out;
    ASSERT_FALSE(o->lines().empty());
    EXPECT_EQ(o->lines().back(), "self-test: all passed");
  }
  // Both runs share one TMPDIR, so this holds only if each has removed its own tree.
  EXPECT_TRUE(tmpIsEmpty());
}

// --help, --version and a mistyped option answer at once, with no display, no
// bus and no data folder touched: nothing of the application starts.
TEST_F(SelfTest, CommandLineOptionsStartNothing) {
  // The rows also fix which option wins: help beats version even when it comes second, and an
  // unknown option beats help and gives status 2. An empty contains matches any output.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string starts, contains;
  } cases[] = {
      {{"--help"}, 0, "Usage: quillory-desk [OPTION]\n", "QUILLORY_SHELL_PORT"},
      {{"-h", "ignored-word"}, 0, "Usage: quillory-desk [OPTION]\n", "--version"},
      {{"--version"}, 0, "quillory-desk " QUILLORY_BUILD_VERSION "\n", ""},
      {{"--version", "--help"}, 0, "Usage: ", ""},
      {{"--help", "--frobnicate"}, 2, "quillory-desk: unknown option '--frobnicate'\n", "--help' for more"},
      {{"-x"}, 2, "quillory-desk: unknown option '-x'\n", ""},
      {{"--help=all"}, 2, "quillory-desk: unknown option '--help=all'\n", ""},
  };
  // The test never creates this folder, so anything the program makes below it shows up in the
  // emptiness check.
  const fs::path home = tmp_ / "home";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Env e = env({{"DISPLAY", ":77"},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp_ / "no-bus").string()},
                 {"HOME", home.string()},
                 {"XDG_DATA_HOME", (home / "data").string()},
                 {"XDG_CONFIG_HOME", (home / "config").string()},
                 {"XDG_CACHE_HOME", (home / "cache").string()},
                 {"XDG_RUNTIME_DIR", (home / "runtime").string()}});
    // Standard error joins the same pipe, so one starts column can cover usage text and error
    // messages alike.
    Outcome o = Launch(c.args, e, true).finish(std::chrono::seconds(10));
    EXPECT_FALSE(o.timedOut);
    EXPECT_EQ(o.exitStatus, c.status) << o.out;
    EXPECT_TRUE(o.out.starts_with(c.starts)) << o.out;
    EXPECT_NE(o.out.find(c.contains), std::string::npos) << o.out;
    EXPECT_TRUE(tmpIsEmpty()) << "nothing written: no data folder, settings or cache";
  }
}

TEST_F(SelfTest, OnlyTheExactSwitchSelectsIt) {
  // Without a display or a bus whatever the application does ends quickly; a
  // lingering one is killed. Either way it is not a self-test run.
  for (const char* arg : {"--self-test=1", "-self-test", "--SELF-TEST"}) {
    SCOPED_TRACE(arg);
    Env e = env({{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp_ / "no-bus").string()},
                 {"HOME", tmp_.string()},
                 {"XDG_DATA_HOME", (tmp_ / "data").string()},
                 {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
                 {"XDG_CACHE_HOME", (tmp_ / "cache").string()},
                 {"XDG_RUNTIME_DIR", (tmp_ / "runtime").string()}});
    // Exit status and timeout are left unchecked on purpose, as both depend on what the
    // application does without a display.
    Outcome o = Launch({arg}, e).finish(std::chrono::seconds(5));
    EXPECT_EQ(o.out.find("self-test:"), std::string::npos) << o.out;
    EXPECT_TRUE(o.checkLines().empty());
  }
}

// Every entry below `root` with its kind, size and modification time.
std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // The error code overload keeps a dangling link from throwing. Links are recorded as links,
    // because symlink_status does not follow them, and the size is asked for regular files only.
    std::error_code ec;
    const auto status = e.symlink_status();
    const auto time = fs::last_write_time(e.path(), ec).time_since_epoch().count();
    entries[e.path().string()] = std::to_string(static_cast<int>(status.type())) + " " +
                                 (fs::is_regular_file(status) ? std::to_string(e.file_size()) : "") + " " +
                                 std::to_string(time);
  }
  return entries;
}

// --report with no display: the report's sections on standard output, the
// logs' tails with the home folder as "~", and nothing made or changed under
// the home, XDG or temporary folders, with or without XDG_RUNTIME_DIR (GLib
// makes a stand-in folder when it is missing and asked for).
TEST_F(SelfTest, ReportPrintsItsSectionsAndWritesNothing) {
  const fs::path home = tmp_ / "home";
  const fs::path logs = home / "data" / "quillory-desk" / "logs";
  fs::create_directories(logs);
  fs::create_directories(home / "tmp");
  // Holds the full home path, so the report has to turn "wrote <home>/x.txt" into "wrote ~/x.txt".
  // The temporary stream is closed at the end of the statement, before the first listing is taken.
  std::ofstream(logs / "first_run.log") << "2024-05-01 10:00:00 [packages] wrote " << home.string() << "/x.txt\n";
  // The two tabs are written differently in the report: the first becomes two spaces, the second a
  // dash between spaces.
  std::ofstream(logs / "status-screens.log") << "2024-05-01 10:00:01\tQuillory couldn't start\tSetup stopped\n";
  for (bool runtime : {true, false}) {
    SCOPED_TRACE(runtime ? "XDG_RUNTIME_DIR set" : "no XDG_RUNTIME_DIR");
    if (runtime) fs::create_directories(home / "runtime");
    // Taken after all the set-up of this pass. Anything the test itself wrote below tmp_ between
    // here and the comparison would look like a change made by the report.
    const auto before = listing(tmp_);
    Env e = env({{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp_ / "no-bus").string()},
                 {"HOME", home.string()},
                 {"TMPDIR", (home / "tmp").string()},
                 {"XDG_DATA_HOME", (home / "data").string()},
                 {"XDG_CONFIG_HOME", (home / "config").string()},
                 {"XDG_CACHE_HOME", (home / "cache").string()},
                 {"XDG_RUNTIME_DIR", runtime ? std::optional((home / "runtime").string()) : std::nullopt},
                 {"QUILLORY_SHELL_PORT", "1029"},
                 {"QUILLORY_DESK_TRACE", "1"}});
    Outcome o = Launch({"--report"}, e).finish(std::chrono::seconds(20));
    EXPECT_FALSE(o.timedOut);
    EXPECT_EQ(o.exitStatus, 0) << o.out;
    // Each search starts where the previous text was found, so the pieces must appear in this
    // order as well as be present.
    std::size_t at = 0;
    for (const char* expected : {"Quillory Desk problem report\n",
                                 "== Versions ==\n",
                                 "Quillory Desk: " QUILLORY_BUILD_VERSION "\n",
                                 "== System ==\n",
                                 "Session: no display\n",
                                 "GTK: ",
                                 "WebKitGTK: ",
                                 "GLib: ",
                                 "libsoup: ",
                                 "== Graphics ==\n",
                                 "Renderer: would be ",
                                 "== Web view sandbox ==\n",
                                 "== Board port ==\n",
                                 "Listener: 127.0.0.1:1029: ",
                                 "== Folders ==\n",
                                 "Data: ~/data/quillory-desk\n",
                                 "== Environment ==\n",
                                 "QUILLORY_DESK_TRACE=1\nQUILLORY_SHELL_PORT=1029\n",
                                 "== Status screens shown ==\n",
                                 "2024-05-01 10:00:01  Quillory couldn't start — Setup stopped\n",
                                 "== Setup log ==\n",
                                 "File: ~/data/quillory-desk/logs/first_run.log\n",
                                 "[packages] wrote ~/x.txt\n",
                                 "== Setup output ==\n",
                                 "== Server log ==\n"}) {
      const std::size_t found = o.out.find(expected, at);
      ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << expected << "\n" << o.out;
      at = found;
    }
    // Covers the whole report, including the parts between the pieces searched for above.
    EXPECT_EQ(o.out.find(home.string()), std::string::npos) << o.out;
    EXPECT_EQ(listing(tmp_), before) << "the report made or changed nothing";
  }
}

// A report that cannot be written says so on standard error.
TEST_F(SelfTest, ReportToAFullDiskFails) {
  const fs::path err = tmp_ / "err";
  // Run by the shell for its redirections: /dev/full opens normally but fails each write with "no
  // space left", while standard error goes to a file that can be read afterwards.
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY HOME=") + tmp_.string() +
                              " XDG_DATA_HOME=" + tmp_.string() + " '" + QUILLORY_DESK_EXE +
                              "' --report >/dev/full 2>" + err.string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(err);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("quillory-desk: the report could not be written to standard output"), std::string::npos) << said;
}

}  // namespace
