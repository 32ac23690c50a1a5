// The setup runner, the stall watchdog, Cancel and the wait for another setup.

#include <algorithm>
#include <csignal>

#include "controller_fixture.h"

namespace quillory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kill = std::pair<pid_t, int>;

// Drives the controller through setup runs against fake processes, probes, progress files and a
// fake clock, and checks the screen, the phase and the signals sent. A test usually calls
// launch(down()) so that setup starts, feeds progress lines with report(), moves time with
// advance() and ends the script with endSetup(status). Progress is read on the clock, so a report
// shows only after an advance() or at the script's end. What a test changes in config is set
// before launch(). A negative pid in the recorded kills means the whole process group, as in
// kill(2).
TEST_F(ControllerTest, SetupGetsBashTheScriptAndAFreshProgressFile) {
  p.process.env["HOME"] = "/home/someone";
  launch(down());
  ASSERT_EQ(p.process.launches.size(), 1u);
  const auto& request = p.process.launches[0];
  EXPECT_EQ(request.executable, "/bin/bash");
  EXPECT_THAT(request.arguments, ElementsAre((resources / "setup.sh").string()));
  EXPECT_EQ(request.environment.at("QUILLORY_LAUNCHER_MODE"), "serve");
  EXPECT_EQ(request.environment.at("HOME"), "/home/someone");
  // The file created for this run replaces the inherited value; it is empty when the script starts.
  ASSERT_EQ(p.progressFiles.created, 1);
  const fs::path file = request.environment.at("QUILLORY_PROGRESS_FILE");
  ASSERT_TRUE(progressExists(file));
  EXPECT_EQ(p.progressFiles.files.at(file), std::string());
  EXPECT_EQ(app().progressFile(), file);
}

// The two failures differ in how far they get: a missing script is noticed before a progress file
// is created, a failed launch only after, so that path has a file to remove.
TEST_F(ControllerTest, MissingScriptOrFailedLaunchIsReported) {
  fs::remove(resources / "setup.sh");
  launch(down());
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_EQ(screen().detail, "Part of Quillory Desk is missing. Please install it again from the Quillory website.");
  EXPECT_TRUE(p.process.launches.empty());
  EXPECT_EQ(p.progressFiles.created, 0);

  writeFile(resources / "setup.sh", "exit 0\n");
  p.process.failLaunch = "No such file or directory";
  // Try Again probes for a server first, so it needs a down answer of its own before it gets as
  // far as setup; advance(0) then delivers that answer.
  p.probe.answer(down());
  app().tryAgain();
  advance(0);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_EQ(screen().detail, "Quillory couldn't start its setup (No such file or directory).");
  EXPECT_EQ(p.progressFiles.created, 1);
  EXPECT_TRUE(p.progressFiles.files.empty());  // the progress file went with the launch
}

TEST_F(ControllerTest, ProgressShowsCreepsAndNeverGoesBack) {
  launch(down());
  advance(0.4);  // no report yet: creeps towards start's ceiling
  // One creep, every 0.4 s, covers 2% of what is left to the step's ceiling: start runs from 0.04
  // to 0.13, so 0.04 + 0.09 * 0.02 = 0.0418.
  EXPECT_NEAR(screen().fraction, 0.04 + (0.13 - 0.04) * 0.02, 1e-12);

  report("browser|Getting the browser");
  advance(0.4);
  const double atBrowser = screen().fraction;
  EXPECT_NEAR(atBrowser, 0.65 + (0.85 - 0.65) * 0.02, 1e-12);
  // 400 s / 0.4 s = 1000 creeps. Each leaves 98% of the gap, so the bar ends a tiny fraction below
  // 0.85 without touching it.
  advance(400);  // a thousand creeps approach the ceiling, never reach it
  EXPECT_GT(screen().fraction, 0.84);
  EXPECT_LT(screen().fraction, 0.85);

  const double before = screen().fraction;
  // The env step starts at 0.15, far below the 0.85 nearly reached here. The text follows the new
  // report, but the bar must hold its place.
  report("env|Back to an earlier step");
  advance(0.4);
  EXPECT_EQ(screen().detail, "Back to an earlier step");
  EXPECT_GE(screen().fraction, before);

  report("error|Something broke");
  advance(0.4);
  EXPECT_EQ(screen().detail, "Back to an earlier step");  // an error report waits for the exit
  EXPECT_EQ(screen().state, ReadyState::setupProgress);
}

TEST_F(ControllerTest, AnUnreadableProgressFileKeepsTheLastReport) {
  launch(down());
  report("server|Starting Quillory");
  advance(0.4);
  EXPECT_EQ(screen().detail, "Starting Quillory");

  // The entry stays in the map without content, so the file exists but can't be read. That must
  // neither clear the text nor stop the removal after the exit.
  p.progressFiles.files[progressPath()] = std::nullopt;  // a FIFO in its place, say
  advance(2);
  EXPECT_EQ(screen().detail, "Starting Quillory");
  endSetup(0);
  EXPECT_FALSE(progressExists(progressPath()));
}

TEST_F(ControllerTest, ProgressThatIsNotUtf8IsNeitherShownNorASignOfLife) {
  config.stallOverride = 60;
  launch(down());
  report("env|Setting up");
  advance(0.4);  // read: the last sign of life
  advance(30);
  // The rewrite lands at 30.4 s. Had it counted as a sign of life, the stall would come only after
  // 90 s; the kill just past 60.4 s shows that it didn't.
  rewriteProgress("env|Setting up\nserver|Caf\xE9 ready\n");  // Latin-1, not UTF-8
  advance(30);
  EXPECT_EQ(screen().detail, "Setting up");
  EXPECT_TRUE(p.process.kills.empty());
  advance(0.4);  // 60 s after the last readable change
  EXPECT_EQ(p.process.kills.size(), 1u);
}

// How a script's last progress line and its exit status become the message. An error report wins
// over the status; with no report or one of another kind, the message names the code.
struct ExitCase {
  const char* name;
  const char* lastLine;  // or null
  int status;
  const char* message;
};

class SetupExit : public ControllerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SetupExit, BecomesTheFailureMessage) {
  const auto& c = GetParam();
  launch(down());
  if (c.lastLine) report(c.lastLine);  // written just before the exit: the final read sees it
  // No time passes between the report and the exit, so the regular 0.4 s read never sees the line.
  // Without a last read at the exit, the ErrorReport case would show the code instead.
  endSetup(c.status);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_EQ(screen().state, ReadyState::failed);
  EXPECT_EQ(screen().title, "Quillory couldn't start");
  EXPECT_EQ(screen().detail, c.message);
  EXPECT_THAT(screen().buttons, ElementsAre(ReadyButton::showLog, ReadyButton::tryAgain));
  EXPECT_EQ(screen().focus, ReadyButton::tryAgain);
  EXPECT_FALSE(app().hasSetupProcess());
}

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupExit,
    ::testing::Values(ExitCase{"ErrorReport", "error|Couldn't download Python. Check the Wi-Fi.", 1,
                               "Couldn't download Python. Check the Wi-Fi."},
                      ExitCase{"NoReport", nullptr, 3, "Setup stopped before Quillory was ready (code 3)."},
                      ExitCase{"OtherReport", "packages|x", 2, "Setup stopped before Quillory was ready (code 2)."},
                      ExitCase{"KilledBySignal", "env|x", 9, "Setup stopped before Quillory was ready (code 9)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, SetupSucceedsButTheBoardNeverAnswers) {
  launch(down());
  // The probe made at launch is already counted, so the difference below holds only the probes
  // that follow the exit.
  const int before = p.probe.calls;
  endSetup(0);
  advance(14.9);
  EXPECT_EQ(phase(), Phase::setup);
  advance(0.1);
  // 30 probes in 15 s is one per half second. The controller gives up at 15 s and not before, as
  // the check at 14.9 s shows.
  EXPECT_EQ(p.probe.calls - before, 30);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_EQ(screen().detail, "Quillory finished setting up, but its board isn't answering yet. Try again in a moment.");
}

// A step's limit, the log line and the minutes in the message. An override replaces the limit
// whatever the step. The log gives exact seconds while the message gives whole minutes: 90 s reads
// as 2 minutes, and 20 s as 1 minute rather than 0.
struct StallCase {
  const char* name;
  std::optional<double> override;
  const char* lastReport;  // or null: judged as start
  double limit;
  const char* logLine;
  const char* minutes;
};

class Stall : public ControllerTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(Stall, StopsTheSetupJustAfterTheStepsLimit) {
  const auto& c = GetParam();
  config.stallOverride = c.override;
  launch(down());
  if (c.lastReport) report(c.lastReport);
  // Reaching the limit is not yet a stall. With no report the silence counts from the launch; a
  // report is read at 0.4 s and counts from there, so the extra second below takes both kinds past
  // the limit.
  advance(c.limit);
  EXPECT_TRUE(p.process.kills.empty());
  advance(1);
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(-pid(), SIGTERM)));
  EXPECT_THAT(p.log.lines, ::testing::Contains(std::string(c.logLine)));
  EXPECT_EQ(phase(), Phase::setup);  // the screen waits for the script to end
  // The status is the watchdog's own SIGTERM coming back. The failure must give the stall as its
  // cause, not "code 15".
  endSetup(SIGTERM);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_EQ(screen().detail, std::string("Setup stopped making progress — nothing changed for ") + c.minutes +
                                 ". Check the Wi-Fi, then press Try Again; it picks up where it left off.");
}

INSTANTIATE_TEST_SUITE_P(
    Watchdog, Stall,
    ::testing::Values(StallCase{"NoReportIsStart", std::nullopt, nullptr, 600,
                                "Quillory: setup made no progress for 600 s in step start — stopping it", "10 minutes"},
                      StallCase{"Packages", std::nullopt, "packages|x", 1200,
                                "Quillory: setup made no progress for 1200 s in step packages — stopping it",
                                "20 minutes"},
                      StallCase{"Override90", 90.0, "browser|x", 90,
                                "Quillory: setup made no progress for 90 s in step browser — stopping it", "2 minutes"},
                      StallCase{"Override30", 30.0, nullptr, 30,
                                "Quillory: setup made no progress for 30 s in step start — stopping it", "1 minute"},
                      StallCase{"Override20", 20.0, nullptr, 20,
                                "Quillory: setup made no progress for 20 s in step start — stopping it", "1 minute"}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the server step is reported, the script's group also holds the board's server. The positive
// pid shows that only the script is signalled and the server lives on.
TEST_F(ControllerTest, StallAfterTheServerStepSignalsTheScriptAlone) {
  launch(down());
  report("server|Starting Quillory");
  advance(602);
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(pid(), SIGTERM)));
}

TEST_F(ControllerTest, OnlyAChangedFileIsASignOfLife) {
  config.stallOverride = 60;
  // Counts SIGTERM alone, because the SIGKILL that follows a stopped run 5 s later would otherwise
  // look like a second stop.
  auto stops = [&] {
    return std::count_if(p.process.kills.begin(), p.process.kills.end(), [](auto k) { return k.second == SIGTERM; });
  };
  launch(down());
  report("env|x");
  advance(50);
  rewriteProgress("env|x\n");  // rewritten, same content
  // The report was read at 0.4 s, so the limit passes at 60.4 s and the stop falls within these 61
  // s. A rewrite that counted would have put it off to about 110 s.
  advance(11);
  EXPECT_EQ(stops(), 1);

  p.probe.answer(down());
  endSetup(15);
  app().tryAgain();
  advance(0);
  report("env|x");
  advance(50);
  // The file now holds the line twice, so its content differs although the latest report is the
  // same. Read at 50.4 s, it moves the limit to 110.4 s: no stop at 61 s, one by 111 s.
  report("env|x");  // the same report again, but the file changed
  advance(11);
  EXPECT_EQ(stops(), 1);
  advance(50);
  EXPECT_EQ(stops(), 2);
}

// The second Cancel must not send another SIGTERM or restart the 5 s, and the 1 s stall limit,
// long past by then, must not add a signal or replace the cancel message.
TEST_F(ControllerTest, CancelSignalsOnceAndKillsTheSameScriptFiveSecondsLater) {
  config.stallOverride = 1;  // a stall after Cancel changes nothing either
  launch(down());
  const pid_t script = pid();
  app().cancelSetup();
  app().cancelSetup();
  advance(4.9);
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(-script, SIGTERM)));
  EXPECT_EQ(screen().state, ReadyState::setupProgress);
  advance(0.2);
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(-script, SIGTERM), Kill(-script, SIGKILL)));
  endSetup(SIGKILL);
  EXPECT_EQ(screen().detail, "You stopped setup. Nothing is lost — Try Again picks up where it left off.");
}

// The parameter is the exit status after Cancel. On their own, 0 would lead to waiting for the
// board and 75 to waiting for another setup; after Cancel, each must end as a stopped setup.
class CancelThenExit : public ControllerTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelThenExit, StillEndsWithTheCancelMessage) {
  launch(down());
  const pid_t script = pid();
  app().cancelSetup();
  advance(1);
  endSetup(GetParam());
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_EQ(screen().detail, "You stopped setup. Nothing is lost — Try Again picks up where it left off.");
  // The script is gone, but what it left in its group still gets SIGKILL 5 s after the SIGTERM.
  advance(3.9);
  // Cancel came 1 s before the exit, so this is 4.9 s after the SIGTERM and the next step reaches
  // 5.1 s. The script's exit neither cancels nor restarts the timer.
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(-script, SIGTERM)));
  advance(0.2);
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(-script, SIGTERM), Kill(-script, SIGKILL)));
  advance(10);
  EXPECT_EQ(p.process.kills.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cancel, CancelThenExit, ::testing::Values(0, 75, 1, SIGTERM));

// One ending of a run and the signals expected from it. Group and script signals are kept apart
// because a group may be signalled only if the script leads it and the server step hasn't been
// reached.
struct LeftoverCase {
  const char* name;
  const char* lastReport;  // or null
  bool leadsItsGroup;
  bool cancelFirst;  // Cancel 1 s before the end
  int status;
  std::vector<std::pair<double, int>> groupSignals;  // seconds after the end (negative: before), signal
  std::vector<std::pair<double, int>> scriptSignals;
};

// Named in test output by its name, not its bytes.
void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class SetupLeftovers : public ControllerTest, public ::testing::WithParamInterface<LeftoverCase> {};

// Each signal the run's processes get, with its time relative to the script's end.
TEST_P(SetupLeftovers, AFailedOrStoppedRunLeavesNothingOfItsGroupBehind) {
  const auto& c = GetParam();
  // Puts the next process in the app's own group. A signal to the group would then hit the app as
  // well, so only the script may be signalled. This must come before launch(), which uses up
  // nextPid.
  if (!c.leadsItsGroup) p.process.groups[p.process.nextPid] = p.process.appGroup;
  launch(down());
  const pid_t script = pid();
  if (c.lastReport) {
    report(c.lastReport);
    // Lets the report be read before Cancel, which chooses between group and script by the last
    // step it knows.
    advance(0.4);
  }
  std::vector<std::pair<double, int>> toGroup, toScript;
  std::size_t seen = 0;
  // Takes over the kills recorded since the last call and stamps them with the given time. Because
  // seen carries on between calls, a signal is counted once, at the first look after it was sent.
  auto collect = [&](double at) {
    for (; seen < p.process.kills.size(); ++seen) {
      const auto [target, signal] = p.process.kills[seen];
      ASSERT_TRUE(target == script || target == -script) << target;
      (target < 0 ? toGroup : toScript).emplace_back(at, signal);
    }
  };
  if (c.cancelFirst) {
    app().cancelSetup();
    // Time 0 is the script's end, so a Cancel 1 s earlier is at -1 and its SIGKILL, 5 s after
    // that, at 4.
    collect(-1);
    advance(1);
  }
  p.probe.fallback = {up(), 100};  // a successful run probes quietly meanwhile
  endSetup(c.status);
  collect(0);
  // Watches 10 s in steps of 0.1 s, twice the delay of the SIGKILL, so that a late or repeated
  // signal would show up too.
  for (int tenth = 1; tenth <= 100; ++tenth) {
    advance(0.1);
    collect(tenth / 10.0);
  }
  // Compares times with a small tolerance and signals exactly, in order. An empty list matches
  // only when nothing was sent.
  auto near = [](const std::vector<std::pair<double, int>>& want) {
    std::vector<::testing::Matcher<std::pair<double, int>>> each;
    for (const auto& [at, signal] : want) each.push_back(::testing::Pair(::testing::DoubleNear(at, 1e-6), signal));
    return ::testing::ElementsAreArray(each);
  };
  EXPECT_THAT(toGroup, near(c.groupSignals));
  EXPECT_THAT(toScript, near(c.scriptSignals));
}

// A failed or cancelled run has its group cleaned up; exits 0 and 75 without Cancel send nothing,
// since they aren't failures. A script that doesn't lead its group gets SIGTERM only on Cancel,
// and no SIGKILL follows.
INSTANTIATE_TEST_SUITE_P(
    Setup, SetupLeftovers,
    ::testing::Values(LeftoverCase{"ExitOneEarly", "env|x", true, false, 1, {{0, SIGTERM}, {5, SIGKILL}}, {}},
                      LeftoverCase{
                          "ErrorReport", "error|Couldn't download", true, false, 1, {{0, SIGTERM}, {5, SIGKILL}}, {}},
                      LeftoverCase{"KilledBySignal", nullptr, true, false, SIGSEGV, {{0, SIGTERM}, {5, SIGKILL}}, {}},
                      LeftoverCase{"Cancelled", "packages|x", true, true, SIGTERM, {{-1, SIGTERM}, {4, SIGKILL}}, {}},
                      LeftoverCase{"CancelledExitZero", nullptr, true, true, 0, {{-1, SIGTERM}, {4, SIGKILL}}, {}},
                      // After the server step the group holds the board's server: the script alone is signalled.
                      LeftoverCase{"FailureAfterServer", "server|x", true, false, 1, {}, {}},
                      LeftoverCase{"CancelledAfterServer", "done|x", true, true, SIGTERM, {}, {{-1, SIGTERM}}},
                      LeftoverCase{"Success", "env|x", true, false, 0, {}, {}},
                      LeftoverCase{"Busy", nullptr, true, false, 75, {}, {}},
                      LeftoverCase{"NotAGroupLeader", "env|x", false, false, 1, {}, {}},
                      LeftoverCase{"NotAGroupLeaderCancelled", "env|x", false, true, SIGTERM, {}, {{-1, SIGTERM}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AnEndedRunsGroupIsKilledEvenWhenANewRunStartedOrTheAppQuits) {
  launch(down());
  const pid_t first = pid();
  p.probe.answer(down());
  endSetup(1);
  // The new run starts while the first group's SIGKILL is still pending. That timer must hold on
  // to the first pid instead of looking up the current script when it fires.
  app().tryAgain();
  advance(1);
  const pid_t second = pid();
  ASSERT_NE(first, second);
  // 1 s + 4 s reaches the 5 s of the first run's timer, with the second script already running.
  advance(4);  // the first run's group, never the second's
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(-first, SIGTERM), Kill(-first, SIGKILL)));

  p.probe.answer(down());
  endSetup(2);
  advance(1);
  // Only 1 s of the second group's 5 s has passed. After quitting no timer would fire, so the
  // pending SIGKILL goes out now, and the further 10 s show it isn't sent twice.
  app().applicationWillTerminate();  // no later: SIGKILL at once
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(-first, SIGTERM), Kill(-first, SIGKILL), Kill(-second, SIGTERM),
                                           Kill(-second, SIGKILL)));
  advance(10);
  EXPECT_EQ(p.process.kills.size(), 4u);
}

// Quitting during setup: the script's group gets SIGTERM, and its progress file
// is removed only once the group has ended (its handler may write it again);
// the next launch sweeps what an earlier run left.
TEST_F(ControllerTest, QuittingDuringSetupRemovesTheProgressFileAfterTheGroupEnds) {
  launch(down());
  advance(0.1);
  EXPECT_EQ(p.progressFiles.leftoverSweeps, 1);
  const pid_t script = pid();
  const auto file = progressPath();
  app().applicationWillTerminate();
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(-script, SIGTERM)));
  // The controller hands over the file with the script's pid and its group, so that the removal
  // can wait for both after the app itself has gone.
  ASSERT_EQ(p.progressFiles.removedAfter.size(), 1u);
  EXPECT_EQ(p.progressFiles.removedAfter[0].file, file);
  EXPECT_EQ(p.progressFiles.removedAfter[0].script, script);
  EXPECT_EQ(p.progressFiles.removedAfter[0].group, std::optional<pid_t>(script));
  EXPECT_FALSE(p.progressFiles.exists(file));
}

// At 5.1 s the SIGKILL has already gone to the group. The exit that follows is a failed run too,
// but it must not start another round of signals.
TEST_F(ControllerTest, AScriptKilledByTheKillTimerIsNotKilledAgain) {
  launch(down());
  const pid_t script = pid();
  app().cancelSetup();
  advance(5.1);
  endSetup(SIGKILL);
  advance(10);
  EXPECT_THAT(p.process.kills, ElementsAre(Kill(-script, SIGTERM), Kill(-script, SIGKILL)));
}

constexpr const char* kWaitingText =
    "Quillory is already getting ready in another window. This one opens your board as soon as it's done.";

TEST_F(ControllerTest, BusyExitWaitsAndOpensTheBoardWhenTheServerAnswers) {
  launch(down());
  // Status 75 means that another setup is already running: the controller waits and polls instead
  // of failing.
  endSetup(75);
  ASSERT_EQ(phase(), Phase::waiting);
  EXPECT_EQ(screen().state, ReadyState::working);
  EXPECT_EQ(screen().detail, kWaitingText);
  EXPECT_THAT(screen().buttons, ElementsAre(ReadyButton::quit));
  EXPECT_EQ(screen().bar, BarMode::indeterminate);

  p.probe.answer(down());
  p.probe.answer(down());
  p.probe.answer(up());
  // Polls come every 2 s, so the three answers arrive at 2, 4 and 6 s, and only the third finds
  // the server up.
  advance(5.9);
  EXPECT_EQ(phase(), Phase::waiting);
  advance(0.1);
  EXPECT_EQ(phase(), Phase::opening);
  EXPECT_EQ(loads().size(), 1u);
  const int calls = p.probe.calls;
  advance(10);  // the poll has stopped
  EXPECT_EQ(p.probe.calls, calls);
}

TEST_F(ControllerTest, WaitRunsAQuietSetupEveryTenPolls) {
  launch(down());
  endSetup(75);
  // Ten polls at 2 s each make 20 s. The quiet run checks whether the other setup has ended
  // without leaving a server.
  advance(19.9);
  EXPECT_EQ(p.process.launches.size(), 1u);
  advance(0.1);  // the tenth poll fails
  ASSERT_EQ(p.process.launches.size(), 2u);
  EXPECT_EQ(phase(), Phase::setup);
  EXPECT_EQ(screen().detail, kWaitingText);  // quiet: the waiting screen stays
  advance(2);
  EXPECT_EQ(screen().detail, kWaitingText);

  endSetup(75);  // still busy: waiting again, counting from 0
  EXPECT_EQ(phase(), Phase::waiting);
  advance(19.9);
  EXPECT_EQ(p.process.launches.size(), 2u);
  advance(0.1);
  EXPECT_EQ(p.process.launches.size(), 3u);
}

TEST_F(ControllerTest, QuietSetupTurnsVisibleWithItsFirstReport) {
  launch(down());
  endSetup(75);
  advance(20);
  ASSERT_EQ(phase(), Phase::setup);
  // An error report alone must not reveal the quiet run: it waits for the exit, as in a visible
  // run.
  report("error|not shown");
  advance(0.4);
  EXPECT_EQ(screen().detail, kWaitingText);
  report("env|Setting up");
  advance(0.4);
  EXPECT_EQ(screen().state, ReadyState::setupProgress);
  EXPECT_EQ(screen().detail, "Setting up");
  // The bar starts afresh at env's 0.15 rather than keeping an earlier value, then creeps once:
  // 0.15 + 0.18 * 0.02 = 0.1536.
  EXPECT_DOUBLE_EQ(screen().fraction, 0.15 + (0.33 - 0.15) * 0.02);  // reset, shown, one creep
  EXPECT_THAT(screen().buttons, ElementsAre(ReadyButton::cancel));
  const int calls = p.probe.calls;
  advance(10);
  EXPECT_EQ(p.probe.calls, calls);  // the waiting poll ended
}

// With no report the quiet run never became visible, so the failure itself has to replace the
// waiting screen.
TEST_F(ControllerTest, QuietSetupEndingBadlyWithoutAReportShowsTheFailure) {
  launch(down());
  endSetup(75);
  advance(20);
  endSetup(4);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_FALSE(screen().hidden);
  EXPECT_EQ(screen().detail, "Setup stopped before Quillory was ready (code 4).");
}

TEST_F(ControllerTest, WaitingGivesUpAtTheFirstBusyExitAfterFortyMinutes) {
  launch(down());
  endSetup(75);
  int busyExits = 0;
  // The bound of 200 ends the loop if the controller never gives up. The quiet runs take no time
  // here, so each round adds exactly 20 s to the wait.
  while (phase() != Phase::failed && busyExits < 200) {
    advance(20);  // ten failed polls, then a quiet run
    ASSERT_EQ(phase(), Phase::setup);
    endSetup(75);
    ++busyExits;
  }
  EXPECT_EQ(busyExits, 121);  // 121 * 20 s is the first exit past 2400 s
  EXPECT_EQ(screen().detail,
            "Another copy of Quillory has been getting ready for over 40 minutes. Quit Quillory Desk, open it "
            "again, and if this keeps happening restart the Mac.");
}

TEST_F(ControllerTest, LateWaitAnswersAreDroppedOnceTheWaitEnded) {
  launch(down());
  endSetup(75);
  // Answers take 3 s: the tenth poll, at 20 s, fails at 23 s and starts the quiet run. The
  // eleventh, sent at 22 s, answers "up" at 25 s, when the wait is over, and must not open the
  // board.
  for (int i = 0; i < 10; ++i) p.probe.answer(down(), 3);
  p.probe.answer(up(), 3);  // the eleventh poll's answer comes after the quiet run began
  advance(23);
  ASSERT_EQ(phase(), Phase::setup);
  advance(3);
  EXPECT_EQ(phase(), Phase::setup);
  EXPECT_THAT(p.shell.view()->loads, IsEmpty());
}

}  // namespace
}  // namespace quillory::testing
