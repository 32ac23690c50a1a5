// Launch, the version decision, the install guard, termination and the board commands.
#include <csignal>

#include "controller_fixture.h"

namespace quillory::testing {
namespace {

using ::testing::_;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

TEST_F(ControllerTest, FirstLaunchRunsSetupThenOpensTheBoard) {
  launch(down());
  EXPECT_EQ(p.shell.windowsShown, 1);
  EXPECT_EQ(p.probe.urls.front(), "http://127.0.0.1:5055/api/health");
  ASSERT_EQ(phase(), Phase::setup);
  EXPECT_EQ(screen().state, ReadyState::setupProgress);
  EXPECT_EQ(screen().detail, "Starting up…");
  EXPECT_DOUBLE_EQ(screen().fraction, 0.04);
  EXPECT_THAT(screen().buttons, ElementsAre(ReadyButton::cancel));

  report("packages|Adding the pieces Quillory needs…");
  advance(0.4);
  EXPECT_EQ(screen().detail, "Adding the pieces Quillory needs…");
  // The packages step starts at 0.35, and one creep covers 2% of the way to 0.62: 0.35 + 0.27 ×
  // 0.02 = 0.3554.
  EXPECT_NEAR(screen().fraction, 0.35 + (0.62 - 0.35) * 0.02, 1e-12);  // shown, then one creep

  const fs::path file = progressPath();
  // Answers are used in order: the probe made when the script ends gets down, and its retry half a
  // second later gets up. A zero exit status alone therefore does not open the board.
  p.probe.answer(down());
  p.probe.answer(up());
  endSetup(0);
  EXPECT_FALSE(progressExists(file));
  EXPECT_EQ(screen().detail, "Opening your board…");
  EXPECT_DOUBLE_EQ(screen().fraction, 1.0);
  EXPECT_EQ(phase(), Phase::setup);  // still probing

  advance(0.5);  // the second probe answers
  ASSERT_EQ(phase(), Phase::opening);
  EXPECT_EQ(screen().state, ReadyState::working);
  EXPECT_EQ(screen().detail, "Opening your board…");
  EXPECT_THAT(screen().buttons, IsEmpty());
  ASSERT_EQ(loads().size(), 1u);
  EXPECT_EQ(loads()[0].url, "http://127.0.0.1:5055/");
  EXPECT_EQ(loads()[0].timeout, 60);

  // The page has committed but didFinish() never comes. The board is uncovered anyway 1.5 seconds
  // after the commit: not yet at 1.4, but at 1.4 + 0.1.
  app().didCommit();
  advance(1.4);
  EXPECT_EQ(phase(), Phase::opening);
  advance(0.1);
  EXPECT_EQ(phase(), Phase::board);
  EXPECT_TRUE(screen().hidden);
}

// One row of the launch decision: what the server and the app report, and whether setup must run.
// A null keepServer leaves the variable unset, as SetUp made it.
struct VersionCase {
  const char* name;
  Health health;
  const char* keepServer;  // QUILLORY_SHELL_KEEP_SERVER, or null
  bool bundledVersion;     // the app carries a board version
  bool runsSetup;
  const char* logLine;  // or null
};

class VersionDecision : public ControllerTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionDecision, BoardOrSetup) {
  const auto& c = GetParam();
  if (c.keepServer) ::setenv("QUILLORY_SHELL_KEEP_SERVER", c.keepServer, 1);
  // Takes over this one setting from the real environment parser, so the rows also test which
  // values of the variable count. The rest of config stays the fixture's.
  config.keepOlderServer = AppConfig::fromEnvironment().keepOlderServer;
  if (!c.bundledVersion) {
    fs::remove(resources / "app" / "VERSION");
    // Both sources have to go, the VERSION file and the short version, for the app to have no
    // version at all.
    config.shortVersion.reset();
  }
  // The half second holds the answer back, so the journal can be read while the probe is still
  // out.
  p.probe.answer(c.health, 0.5);
  app().applicationDidFinishLaunching();
  // The sandbox is asked about first; then the probe leaves, the web view and the
  // window are made while it is out, and nothing is loaded before it answers.
  EXPECT_THAT(p.journal, ElementsAre("sandbox", "probe http://127.0.0.1:5055/api/health", "view", "window"));
  advance(0.5);
  // Entries 0 to 3 are the four checked above, so the answer is the fifth.
  EXPECT_EQ(p.journal.at(4), c.health.up ? "answer up" : "answer down");
  if (c.runsSetup) {
    EXPECT_THAT(p.journal, Not(Contains(StartsWith("load"))));
  } else {
    // Exactly six entries: the load comes straight after the answer, with nothing else in between.
    EXPECT_THAT(p.journal, ElementsAre(_, _, _, _, _, "load http://127.0.0.1:5055/"));
  }
  EXPECT_EQ(p.shell.views.size(), 1u);
  EXPECT_EQ(phase(), c.runsSetup ? Phase::setup : Phase::opening);
  EXPECT_EQ(p.process.launches.size(), c.runsSetup ? 1u : 0u);
  if (!c.runsSetup) {
    ASSERT_NE(p.shell.view(), nullptr);
    EXPECT_EQ(p.shell.view()->config.applicationName, "QuilloryMac");
    EXPECT_EQ(p.shell.view()->config.applicationVersion, c.bundledVersion ? "0.22.10.0" : "0");
  }
  // The log holds other lines too, such as the one about old window settings, so only the switch
  // messages are picked out.
  std::vector<std::string> switches;
  for (const auto& l : p.log.lines)
    if (l.starts_with("Quillory: server is")) switches.push_back(l);
  if (c.logLine) {
    EXPECT_THAT(switches, ElementsAre(c.logLine));
  } else {
    EXPECT_THAT(switches, IsEmpty());
  }
}

constexpr const char* kSwitchLine = "Quillory: server is 0.22.9.8 but 0.22.10.0 is installed — running setup to switch";

// Setup runs when no server answers or when the server is older than the app. A server that gives
// no version, or an app that has none, leaves nothing to compare, and the board opens. "0.23" has
// fewer parts but is newer, since 23 exceeds 22. Of the values tried for the variable, only "1"
// keeps an older server.
INSTANTIATE_TEST_SUITE_P(
    Launch, VersionDecision,
    ::testing::Values(VersionCase{"NoServer", down(), nullptr, true, true, nullptr},
                      VersionCase{"WithoutVersion", up(), nullptr, true, false, nullptr},
                      VersionCase{"SameVersion", up("0.22.10.0"), nullptr, true, false, nullptr},
                      VersionCase{"NewerServer", up("0.23"), nullptr, true, false, nullptr},
                      VersionCase{"OlderServer", up("0.22.9.8"), nullptr, true, true, kSwitchLine},
                      VersionCase{"OlderKeptWith1", up("0.22.9.8"), "1", true, false, nullptr},
                      VersionCase{"OlderKeepTrueIgnored", up("0.22.9.8"), "true", true, true, kSwitchLine},
                      VersionCase{"OlderKeep0Ignored", up("0.22.9.8"), "0", true, true, kSwitchLine},
                      VersionCase{"AppWithoutVersion", up("0.22.9.8"), nullptr, false, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// SetUp points QUILLORY_WEBKIT_DIR at a folder it never creates, so the migration finds no old
// store, and its message must be the first one logged.
TEST_F(ControllerTest, LaunchMigratesTheOldWindowStorageBeforeProbing) {
  launch(up());
  ASSERT_FALSE(p.log.lines.empty());
  EXPECT_EQ(p.log.lines.front(), "Quillory: old window settings not copied — no old store");
}

TEST_F(ControllerTest, DiskImageCopyShowsOnlyTheMisplacedScreen) {
  // A path under /Volumes is taken for a mounted disk image. The healthy answer scripted next must
  // stay unused, because this check comes before the probe.
  config.bundlePath = "/Volumes/Quillory Desk/quillory-desk";
  launch(up());
  EXPECT_EQ(phase(), Phase::misplaced);
  EXPECT_EQ(screen().state, ReadyState::misplaced);
  EXPECT_EQ(screen().title, "Drag Quillory Desk to your Applications folder first");
  EXPECT_TRUE(screen().detail.starts_with("Quillory Desk is still inside the disk image"));
  EXPECT_THAT(screen().buttons, ElementsAre(ReadyButton::quit, ReadyButton::reveal));
  EXPECT_EQ(screen().focus, ReadyButton::reveal);
  EXPECT_EQ(screen().bar, BarMode::hidden);
  EXPECT_THAT(p.log.lines, ElementsAre("Quillory: not installed yet (/Volumes/Quillory Desk/quillory-desk) — "
                                       "showing the drag-to-Applications screen"));
  EXPECT_EQ(p.probe.calls, 0);  // no probe, no migration line, no setup, no web view
  EXPECT_THAT(p.journal, ElementsAre("window"));

  // Neither command may lead out of this screen. The five seconds give any retry they might have
  // scheduled time to show up.
  app().reloadBoard();
  app().tryAgain();
  advance(5);
  EXPECT_EQ(phase(), Phase::misplaced);
  EXPECT_EQ(p.probe.calls, 0);
  EXPECT_TRUE(p.process.launches.empty());

  app().revealCopy();  // the copy is gone: the home folder opens instead
  EXPECT_TRUE(p.workspace.revealed.empty());
  EXPECT_EQ(p.workspace.openedFolders.size(), 1u);
}

TEST_F(ControllerTest, TranslocatedCopyIsRevealedWhereItLies) {
  config.bundlePath = root / "AppTranslocation" / "ABC-123" / "d" / "quillory-desk";
  // The folder has to exist for revealCopy() to show it; otherwise the home folder would open, as
  // for the disk image copy.
  fs::create_directories(config.bundlePath);
  launch(up());
  ASSERT_EQ(phase(), Phase::misplaced);
  EXPECT_TRUE(screen().detail.starts_with("macOS is running Quillory Desk from a temporary, read-only place"));
  app().revealCopy();
  EXPECT_THAT(p.workspace.revealed, ElementsAre(config.bundlePath));
}

// One moment to quit during setup. ownGroup says whether the script leads a process group,
// signalsGroup whether the whole group should get the signal.
struct TerminationCase {
  const char* name;
  const char* lastReport;  // or null
  bool ownGroup;
  bool signalsGroup;
};

class Termination : public ControllerTest, public ::testing::WithParamInterface<TerminationCase> {};

TEST_P(Termination, SignalsTheScriptAndRemovesTheProgressFile) {
  const auto& c = GetParam();
  launch(down());
  // Puts the script in the app's own group. Its pid then names no group of its own, so the script
  // has to be signalled alone.
  if (!c.ownGroup) p.process.groups[pid()] = p.process.appGroup;
  if (c.lastReport) {
    report(c.lastReport);
    // Lets the controller read the report; until then it does not know which step the script has
    // reached.
    advance(0.4);
  }
  const fs::path file = progressPath();
  ASSERT_TRUE(progressExists(file));
  app().applicationWillTerminate();
  // A negative pid addresses a whole process group, as with kill(2). Once the server step has been
  // reported, the script alone is signalled and the rest of its group is left running.
  EXPECT_THAT(p.process.kills, ElementsAre(std::pair<pid_t, int>(c.signalsGroup ? -pid() : pid(), SIGTERM)));
  EXPECT_FALSE(progressExists(file));
  EXPECT_EQ(app().progressFile(), std::nullopt);
}

// The last row reports a step before the server one, so the group alone decides it: with ownGroup
// true the same report would signal the whole group.
INSTANTIATE_TEST_SUITE_P(Quit, Termination,
                         ::testing::Values(TerminationCase{"BeforeAnyReport", nullptr, true, true},
                                           TerminationCase{"DuringPackages", "packages|x", true, true},
                                           TerminationCase{"AfterServerStep", "server|x", true, false},
                                           TerminationCase{"AfterDone", "done|x", true, false},
                                           TerminationCase{"NotAGroupLeader", "env|x", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, TerminationWithoutSetupSignalsNothing) {
  openBoard();
  app().applicationWillTerminate();
  EXPECT_TRUE(p.process.kills.empty());
}

// One controller walks through the phases in turn, so each block starts from the state the
// previous one left, and the call counts carry over.
TEST_F(ControllerTest, ReloadDependsOnThePhase) {
  // checking: the first probe has not answered yet
  launch(down(), 100);
  ASSERT_EQ(phase(), Phase::checking);
  app().reloadBoard();
  EXPECT_EQ(p.probe.calls, 1);
  advance(100);
  ASSERT_EQ(phase(), Phase::setup);
  app().reloadBoard();
  // Exit status 75 leads to the waiting phase rather than to a failure.
  endSetup(75);
  ASSERT_EQ(phase(), Phase::waiting);
  app().reloadBoard();
  EXPECT_THAT(p.shell.view()->loads, IsEmpty());
  EXPECT_EQ(p.probe.calls, 1);
  EXPECT_EQ(p.process.launches.size(), 1u);

  // failed (six failed loads): starts over as Try Again does
  p.probe.fallback = {up(), 0};
  app().tryAgain();
  advance(0);
  ASSERT_EQ(phase(), Phase::opening);
  app().didFailProvisional(loadError(-1011, std::nullopt, "bad"));
  // Each pass waits two seconds for the retry to go out and then fails it too. The loop ends as
  // soon as the phase is failed; the bound only stops a run that never gets there.
  for (int i = 0; i < 6 && phase() != Phase::failed; ++i) {
    advance(2);
    app().didFailProvisional(loadError(-1011, std::nullopt, "bad"));
  }
  ASSERT_EQ(phase(), Phase::failed);
  const int calls = p.probe.calls;
  app().reloadBoard();
  EXPECT_EQ(phase(), Phase::checking);
  EXPECT_EQ(p.probe.calls, calls + 1);
  advance(0);

  // opening, board, reconnecting: reload the page in the web view
  ASSERT_EQ(phase(), Phase::opening);
  app().reloadBoard();
  app().didFinish();
  app().reloadBoard();
  app().didFailProvisional(loadError(-1004));
  ASSERT_EQ(phase(), Phase::reconnecting);
  app().reloadBoard();
  // The three calls just made, in opening, on the board and while reconnecting. Those made in the
  // earlier phases left the web view alone.
  EXPECT_EQ(p.shell.view()->reloads, 3);

  // no current page: load the board afresh
  const auto before = loads().size();
  // Without a current page there is nothing to reload, so the command goes back to opening and
  // issues one new load.
  p.shell.view()->currentURL.reset();
  app().reloadBoard();
  EXPECT_EQ(phase(), Phase::opening);
  EXPECT_EQ(loads().size(), before + 1);
}

TEST_F(ControllerTest, ZoomStepsInTenthsWithinLimitsAndIsStored) {
  launch(down());
  app().zoomIn();
  app().actualSize();
  EXPECT_TRUE(p.defaults.values.empty());  // no board yet: nothing stored
  EXPECT_DOUBLE_EQ(p.shell.view()->zoom, 1.0);

  // Setup ends without a board. Try Again then finds the server up through the fallback answer and
  // loads the page, and from there zoom commands take effect.
  endSetup(3);
  p.probe.fallback = {up(), 0};
  app().tryAgain();
  advance(0);
  ASSERT_NE(p.shell.view(), nullptr);
  // Twenty steps of 0.1 from 1.0 reach the upper limit, 3.0; one more step must change nothing.
  for (int i = 0; i < 20; ++i) app().zoomIn();
  EXPECT_EQ(p.shell.view()->zoom, 3.0);
  EXPECT_EQ(p.defaults.values.at("QuilloryPageZoom"), 3.0);
  app().zoomIn();
  EXPECT_EQ(p.shell.view()->zoom, 3.0);
  app().actualSize();
  EXPECT_EQ(p.defaults.values.at("QuilloryPageZoom"), 1.0);
  // Five steps down from 1.0 give 0.5, the lower limit, and the sixth is held there.
  for (int i = 0; i < 6; ++i) app().zoomOut();
  EXPECT_EQ(p.shell.view()->zoom, 0.5);
  EXPECT_EQ(p.defaults.values.at("QuilloryPageZoom"), 0.5);
}

// Both limits are inclusive. A stored value outside them is dropped, not clamped: 3.5 leaves the
// view's zoom unset instead of giving 3.0.
TEST_F(ControllerTest, StoredZoomAppliesOnlyWithinLimits) {
  const std::vector<std::pair<std::optional<double>, std::optional<double>>> cases = {
      {1.25, 1.25}, {3.0, 3.0}, {0.5, 0.5}, {0.4, std::nullopt}, {3.5, std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& [stored, applied] : cases) {
    fake::FakePlatform platform;
    if (stored) platform.defaults.values["QuilloryPageZoom"] = *stored;
    platform.probe.answer(up());
    // Each case needs its own platform and controller, because the stored zoom is applied when the
    // web view is made at launch. Declared after the platform, the controller is destroyed before
    // it.
    AppDelegate delegate(platform.ports(), config);
    delegate.applicationDidFinishLaunching();
    platform.clock.runPending();
    ASSERT_NE(platform.shell.view(), nullptr);
    EXPECT_EQ(platform.shell.view()->config.zoom, applied) << stored.value_or(0);
  }
}

TEST_F(ControllerTest, AboutAndQuit) {
  // The controller exists but was never launched, so the panel has to report that the board isn't
  // running.
  app().about();
  EXPECT_THAT(p.shell.aboutPanels, ElementsAre(std::pair<std::string, std::string>(
                                       "Quillory Desk", "Runs entirely on this Mac.\nThe board isn't running.")));
  app().quit();
  EXPECT_EQ(p.shell.terminations, 1);
}

TEST_F(ControllerTest, PendingAnswersAreDroppedOnceTheControllerIsGone) {
  launch(down());
  p.probe.fallback = {up(), 1};
  endSetup(0);          // probes after setup are in flight
  TearDown();           // destroys the controller first
  // The clock belongs to the fixture and outlives the controller, so the answer due after one
  // second still comes up, with its receiver gone.
  p.clock.advance(60);  // nothing left to call: no crash under the sanitizers
  SUCCEED();
}

}  // namespace
}  // namespace quillory::testing
