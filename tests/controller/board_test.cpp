// The board: load failures, reconnecting, the page to reopen, and the reveal.
#include "controller_fixture.h"

namespace quillory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each round fails a load, waits one 2 s reconnect tick and loads again, as the probe says up. The
// first load and five retries make six loads with five failures counted; the sixth failure gives
// up instead of reconnecting.
TEST_F(ControllerTest, SixFailedLoadsGiveUpFiveDoNot) {
  launch(up());
  p.probe.fallback = {up(), 0};  // the server answers, the page does not
  for (int i = 1; i <= 5; ++i) {
    app().didFailProvisional(loadError(-1004));
    ASSERT_EQ(phase(), Phase::reconnecting) << i;
    EXPECT_EQ(screen().detail, "Reconnecting to Quillory…");
    advance(2);
    ASSERT_EQ(phase(), Phase::opening) << i;
  }
  EXPECT_EQ(app().loadFailures(), 5);
  EXPECT_EQ(loads().size(), 6u);
  // The error's own text goes between the parentheses unchanged, full stop included.
  app().didFailProvisional(loadError(-1011, std::nullopt, "The server gave a bad answer."));
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_EQ(screen().detail,
            "Quillory is running, but its board didn't open (The server gave a bad answer.). Try again in a moment.");
  // Ten more seconds would hold five reconnect ticks, so an equal count of calls shows that the
  // ticking has ended.
  const int calls = p.probe.calls;
  advance(10);
  EXPECT_EQ(p.probe.calls, calls);  // reconnecting stopped
}

// These errors end a load without the server being at fault: it was cancelled, or became a
// download or media. Counting them would push a working board towards the limit of six.
TEST_F(ControllerTest, CancelledLoadsAreNotFailures) {
  launch(up());
  app().didFailProvisional(LoadError{"NSURLErrorDomain", -999, "cancelled", std::nullopt});
  app().didFailProvisional(LoadError{"WebKitErrorDomain", 102, "download", std::nullopt});
  app().didFailProvisional(LoadError{"WebKitErrorDomain", 204, "media", std::nullopt});
  EXPECT_EQ(phase(), Phase::opening);
  EXPECT_EQ(app().loadFailures(), 0);
}

// Four failures stay under the limit. Without the reset, two more at any later time would end on
// the failure screen. The page only commits here, so it is the 1.5 s reveal that shows the board
// and clears the count.
TEST_F(ControllerTest, ShowingTheBoardResetsTheFailureCount) {
  launch(up());
  p.probe.fallback = {up(), 0};
  for (int i = 0; i < 4; ++i) {
    app().didFailProvisional(loadError(-1004));
    advance(2);
  }
  app().didCommit();
  advance(1.5);
  EXPECT_EQ(phase(), Phase::board);
  EXPECT_EQ(app().loadFailures(), 0);
}

struct BoardErrorCase {
  const char* name;
  long code;
  // Empty when the error names no page; such an error is taken as the board's own.
  std::optional<std::string> url;
  bool reconnects;
};

// Runs once for each BoardErrorCase, with a new fixture and so a new app each time.
class ErrorWhileBoardShows : public ControllerTest, public ::testing::WithParamInterface<BoardErrorCase> {};

TEST_P(ErrorWhileBoardShows, ReconnectsOnlyWhenTheBoardIsUnreachable) {
  openBoard();
  app().didFailProvisional(loadError(GetParam().code, GetParam().url));
  EXPECT_EQ(phase(), GetParam().reconnects ? Phase::reconnecting : Phase::board);
  // The status screen covers the page while reconnecting, so it is hidden exactly when the board
  // stays.
  EXPECT_EQ(screen().hidden, !GetParam().reconnects);
}

INSTANTIATE_TEST_SUITE_P(
    Board, ErrorWhileBoardShows,
    ::testing::Values(BoardErrorCase{"BoardUnreachable", -1004, kTalk, true},
                      BoardErrorCase{"NoFailingURL", -1005, std::nullopt, true},
                      BoardErrorCase{"TimedOut", -1001, "http://127.0.0.1:5055/", true},
                      BoardErrorCase{"LocalhostIsNotTheBoard", -1004, "http://localhost:5055/", false},
                      BoardErrorCase{"OutsiteSiteUnreachable", -1004, "https://example.org/", false},
                      BoardErrorCase{"OtherLocalPort", -1004, "http://127.0.0.1:5066/", false},
                      BoardErrorCase{"OrdinaryError", -1011, kTalk, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Ticks come every 2 s, the first one 2 s after the failure. After 18 s nine tries are counted,
// and the tenth, at 20 s, starts the setup.
TEST_F(ControllerTest, ServerGoneForTenTicksRunsSetup) {
  openBoard();
  app().didFailProvisional(loadError(-1004, kTalk));
  ASSERT_EQ(phase(), Phase::reconnecting);
  EXPECT_EQ(screen().detail, "Reconnecting to Quillory…");
  EXPECT_THAT(screen().buttons, IsEmpty());
  EXPECT_FALSE(screen().hidden);
  advance(18);
  EXPECT_EQ(phase(), Phase::reconnecting);
  EXPECT_EQ(app().reconnectTries(), 9);
  advance(2);
  EXPECT_EQ(phase(), Phase::setup);
  EXPECT_EQ(screen().state, ReadyState::setupProgress);  // not quiet
  EXPECT_EQ(p.process.launches.size(), 1u);
}

// The page reloads itself every half second while its server is away: that is
// the server being away (reconnecting, then setup), not six failed loads.
TEST_F(ControllerTest, APageReloadingItselfWhileTheServerIsAwayIsNotAFailedBoard) {
  openBoard();
  app().didFailProvisional(loadError(-1004, kTalk));
  ASSERT_EQ(phase(), Phase::reconnecting);
  // Forty steps of 0.5 s make 20 s, just the time of ten ticks. Two failures in each step go far
  // past six, so they must neither count as failed loads nor restart the ticking; otherwise the
  // setup would not be reached within the loop.
  for (int tick = 0; tick < 40 && phase() == Phase::reconnecting; ++tick) {
    app().didFailProvisional(loadError(-1004, kTalk));
    app().didFailProvisional(loadError(-1005));
    ASSERT_NE(phase(), Phase::failed) << "after " << tick * 0.5 << " s: " << screen().detail;
    advance(0.5);
  }
  EXPECT_EQ(phase(), Phase::setup);
  EXPECT_EQ(p.process.launches.size(), 1u);
}

// The page that failed is remembered when it is retried. If it fails again the home page opens and
// the memory is cleared, so one broken page can't hold the board in a loop. Four failures come
// before didFinish(), under the limit of six.
TEST_F(ControllerTest, AFailedPageIsReopenedOnceThenTheHomePage) {
  openBoard();
  p.probe.fallback = {up(), 0};
  app().didFailProvisional(loadError(-1004, kTalk));
  advance(2);
  EXPECT_EQ(loads().back().url, kTalk);
  EXPECT_EQ(app().lastRetriedTarget(), kTalk);

  app().didFailProvisional(loadError(-1004, kTalk));  // the same page failed again
  advance(2);
  EXPECT_EQ(loads().back().url, "http://127.0.0.1:5055/");
  EXPECT_EQ(app().lastRetriedTarget(), std::nullopt);

  // Port 5066 is not the board's, so this address must not become the page to reopen.
  app().didFailProvisional(loadError(-1004, "http://127.0.0.1:5066/x"));  // not the board
  advance(2);
  EXPECT_EQ(loads().back().url, "http://127.0.0.1:5055/");

  // The home page cleared the memory, so this counts as a first failure again and the page gets
  // its one retry.
  app().didFailProvisional(loadError(-1004, kTalk));
  advance(2);
  EXPECT_EQ(loads().back().url, kTalk);
  app().didFinish();  // shown: the page may be retried again after a later failure
  EXPECT_EQ(app().lastRetriedTarget(), std::nullopt);
  app().didFailProvisional(loadError(-1004, kTalk));
  advance(2);
  EXPECT_EQ(loads().back().url, kTalk);
}

TEST_F(ControllerTest, OnlyTheFirstReconnectAnswerReopensTheBoard) {
  openBoard();
  // The second value is the delay of an answer in seconds. Questions go out at 2 s and 4 s, and
  // their answers come at 5 s and 7 s. The first opens the board; the second arrives during the
  // later 10 s and must not load the page again.
  p.probe.fallback = {up(), 3};  // slow answers overlap the next tick
  app().didFailProvisional(loadError(-1004));
  advance(5);
  EXPECT_EQ(phase(), Phase::opening);
  EXPECT_EQ(loads().size(), 2u);
  advance(10);
  EXPECT_EQ(loads().size(), 2u);
}

// didFinish() shows the board without the 1.5 s wait that follows a commit. A page process that
// ends once is met with a reload, and the board stays up.
TEST_F(ControllerTest, FinishShowsAtOnceAndACrashedPageReloads) {
  launch(up());
  EXPECT_FALSE(screen().hidden);
  app().didFinish();
  EXPECT_EQ(phase(), Phase::board);
  EXPECT_TRUE(screen().hidden);
  app().webProcessTerminated();
  EXPECT_EQ(p.shell.view()->reloads, 1);
  EXPECT_EQ(phase(), Phase::board);
}

// A page that brings its page process down every time: reloaded three times
// within a minute, then the failure screen instead of a reload loop.
TEST_F(ControllerTest, APageProcessEndingAgainAndAgainStopsOnTheFailureScreen) {
  launch(up());
  app().didFinish();
  for (int i = 0; i < 3; ++i) {
    advance(25);  // spread out: always under three in the last minute
    app().webProcessTerminated();
  }
  EXPECT_EQ(p.shell.view()->reloads, 3);
  EXPECT_EQ(phase(), Phase::board);
  // The last end was at 75 s. Those at 76 s and 77 s still reload, which makes five in all, and
  // the one at 78 s brings the failure screen with no sixth reload.
  for (int i = 0; i < 3; ++i) {
    advance(1);
    app().webProcessTerminated();
  }
  EXPECT_EQ(p.shell.view()->reloads, 5);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_FALSE(screen().hidden);
  EXPECT_THAT(screen().buttons, ElementsAre(ReadyButton::showLog, ReadyButton::tryAgain));
  EXPECT_EQ(screen().detail,
            "Quillory's board stopped working again and again, so it was not reopened. Try again in a moment.");
  // Try Again opens the board afresh, with its reloads to spare.
  p.probe.fallback = {up(), 0};
  app().tryAgain();
  p.clock.runPending();
  app().didFinish();
  ASSERT_EQ(phase(), Phase::board);
  // No time has passed since the ends that led to the failure, so this reload shows that Try Again
  // cleared their record. The view's own counter runs on from five to six.
  app().webProcessTerminated();
  EXPECT_EQ(p.shell.view()->reloads, 6);
  EXPECT_EQ(phase(), Phase::board);
}

TEST_F(ControllerTest, AFailureAfterACommitCancelsTheReveal) {
  launch(up());
  app().didCommit();
  app().didFailProvisional(loadError(-1004));  // a later load failed: reconnecting hides nothing
  ASSERT_EQ(phase(), Phase::reconnecting);
  p.probe.fallback = {down(), 0};
  // Long enough for a reveal left over from the commit to fire, yet short of the first reconnect
  // tick at 2 s, so nothing else can change the screen.
  advance(1.5);
  EXPECT_EQ(phase(), Phase::reconnecting);
  EXPECT_FALSE(screen().hidden);
}

// Both loads go to the one view. Code that holds a pointer to the view, as some tests here do,
// relies on it not being replaced.
TEST_F(ControllerTest, ASecondShowBoardReusesTheWebView) {
  launch(up());
  p.probe.fallback = {up(), 0};
  app().didFailProvisional(loadError(-1004));
  advance(2);
  EXPECT_EQ(p.shell.views.size(), 1u);
  EXPECT_EQ(loads().size(), 2u);
}

// ---- Show Log ----

class ShowLog : public ControllerTest {
 protected:
  // The log's path is taken from the text of the error report, which counts because the script
  // ends with a nonzero status. No time has to pass first, as the progress file is read once more
  // when the script ends. A failed ASSERT leaves just this helper; the test calling it goes on.
  void failNaming(const fs::path& log) {
    launch(down());
    report("error|Setup failed — see " + log.string() + " for details.");
    endSetup(1);
    ASSERT_EQ(app().failedLog(), log.string());
  }
};

TEST_F(ShowLog, RevealsTheNamedLogFile) {
  // The space in the name is deliberate: the path must be cut out of the sentence whole, not at
  // the first blank.
  const fs::path log = root / "logs" / "first run.log";
  fs::create_directories(log.parent_path());
  writeFile(log, "x");
  failNaming(log);
  app().showLog();
  EXPECT_THAT(p.workspace.revealed, ElementsAre(log));
}

// The named log does not exist, so the choices are tried from worst to best. With no folder at all
// there is a beep; once the data folder exists it is opened, and once it has a logs folder that
// one is preferred.
TEST_F(ShowLog, FallsBackToTheLogsFolderThenTheDataFolderThenABeep) {
  failNaming(root / "gone.log");
  app().showLog();
  EXPECT_EQ(p.workspace.beeps, 1);
  fs::create_directories(root / "data");
  app().showLog();
  fs::create_directories(root / "data" / "logs");
  app().showLog();
  EXPECT_THAT(p.workspace.openedFolders, ElementsAre(root / "data", root / "data" / "logs"));
  EXPECT_TRUE(p.workspace.revealed.empty());
}

// Without a report the message holds just the exit code, so there is no path to find in it.
TEST_F(ControllerTest, FailureWithoutALogPathNamesNone) {
  launch(down());
  endSetup(3);
  EXPECT_EQ(app().failedLog(), std::nullopt);
}

// ---- the page's commands: print, find, history ----

enum class Screen { checking, setup, waiting, failed, opening, board, reconnecting, boardAgain, misplaced };

struct CommandCase {
  const char* name;
  Screen screen;
  // Checked before the commands, to prove that the wanted screen was reached, and again after
  // them.
  Phase phase;
  bool acts;
};

class PageCommands : public ControllerTest, public ::testing::WithParamInterface<CommandCase> {
 protected:
  // Brings a new app to the wanted screen by the events that lead there in use, so that the page
  // and the timers are in the state that goes with it.
  void reach(Screen s) {
    switch (s) {
      // The answer takes 5 s and the clock is not advanced, so the app stays at checking.
      case Screen::checking: launch(up(), 5); break;
      case Screen::setup: launch(down()); break;
      case Screen::waiting:
        launch(down());
        // 75 is the busy status, which leads to waiting where another nonzero status leads to
        // failure.
        endSetup(75);
        break;
      case Screen::failed:
        launch(down());
        endSetup(1);
        break;
      case Screen::opening:
        launch(up());
        app().didCommit();  // the page is there, under the status screen until the reveal
        break;
      case Screen::board: openBoard(); break;
      case Screen::reconnecting:
        openBoard();
        app().didFailProvisional(loadError(-1004));
        break;
      case Screen::boardAgain:
        openBoard();
        p.probe.fallback = {up(), 0};
        app().didFailProvisional(loadError(-1004));
        advance(2);
        app().didFinish();
        break;
      case Screen::misplaced:
        // Must be set before the launch. The server is up, so the place under /Volumes, where
        // macOS mounts disks, is all that keeps the board from opening.
        config.bundlePath = "/Volumes/Quillory Desk/quillory-desk";
        launch(up());
        break;
    }
  }
};

TEST_P(PageCommands, ActOnlyOnTheUncoveredBoard) {
  const CommandCase& c = GetParam();
  reach(c.screen);
  ASSERT_EQ(phase(), c.phase);
  // One pointer type fits all six because each takes nothing and returns nothing; a command with
  // another signature would need a call of its own.
  for (void (AppDelegate::*command)() : {&AppDelegate::print, &AppDelegate::find, &AppDelegate::findNext,
                                         &AppDelegate::findPrevious, &AppDelegate::goBack, &AppDelegate::goForward}) {
    (app().*command)();
  }
  // The page's own window.print() is the same command.
  if (p.shell.view() != nullptr) p.shell.view()->delegate->pageAsksToPrint();

  // On some screens no web view has been made yet, and then there is nothing a command could have
  // reached.
  const std::vector<std::string> acted =
      p.shell.view() != nullptr ? p.shell.view()->commands : std::vector<std::string>{};
  if (c.acts) {
    // Six commands and the page's own request make seven entries. The last print goes through with
    // no time passed since the first, so the Print command does not start the hold on the page's
    // requests.
    EXPECT_THAT(acted, ElementsAre("print", "find open", "find next", "find previous", "back", "forward", "print"));
  } else {
    EXPECT_THAT(acted, IsEmpty());
  }
  EXPECT_EQ(phase(), c.phase);  // no command moves the app to another screen
}

// Opening is the telling case: the page has committed and could take commands, but the status
// screen still covers it. The board is reached in two ways, so that a reconnect can't leave the
// commands dead.
INSTANTIATE_TEST_SUITE_P(
    Board, PageCommands,
    ::testing::Values(CommandCase{"Checking", Screen::checking, Phase::checking, false},
                      CommandCase{"Setup", Screen::setup, Phase::setup, false},
                      CommandCase{"WaitingForAnotherSetup", Screen::waiting, Phase::waiting, false},
                      CommandCase{"Failed", Screen::failed, Phase::failed, false},
                      CommandCase{"OpeningUnderTheStatusScreen", Screen::opening, Phase::opening, false},
                      CommandCase{"Board", Screen::board, Phase::board, true},
                      CommandCase{"Reconnecting", Screen::reconnecting, Phase::reconnecting, false},
                      CommandCase{"BoardAgainAfterReconnecting", Screen::boardAgain, Phase::board, true},
                      CommandCase{"Misplaced", Screen::misplaced, Phase::misplaced, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A page that calls print() again as soon as its dialog closes gets no new
// dialog for a second; the Print command itself is never held back.
TEST_F(ControllerTest, APagePrintingInALoopGetsOneDialogASecond) {
  openBoard();
  BoardViewDelegate* page = p.shell.view()->delegate;
  // The hundred requests at 0 s give one dialog and the command a second. The request at 0.5 s is
  // refused, and the one at 1.1 s gives the third. It comes just 0.6 s after the refused one, so
  // the second is counted from the last dialog and not from the last request.
  for (int i = 0; i < 100; ++i) page->pageAsksToPrint();
  app().print();
  advance(0.5);
  page->pageAsksToPrint();
  advance(0.6);
  page->pageAsksToPrint();
  EXPECT_THAT(p.shell.view()->commands, ElementsAre("print", "print", "print"));
}

}  // namespace
// Once the board or the failure screen shows, nothing is left to wake the app.
enum class Rest { boardAtOnce, boardAfterCommitOnly, boardAfterSetup, boardAfterReconnecting, setupFailed };

class NoTimerArmed : public ControllerTest, public ::testing::WithParamInterface<Rest> {};

// A timer left armed would wake an idle app, and a repeating one, such as the progress read or the
// reconnect tick, would do so for as long as the app runs. Each case takes a path that arms timers
// and must leave none.
TEST_P(NoTimerArmed, OnceTheAppRests) {
  Phase rest = Phase::board;
  switch (GetParam()) {
    case Rest::boardAtOnce:
      launch(up());
      // The commit starts the wait for the reveal; the finish shows the board first and has to
      // drop that timer.
      app().didCommit();
      app().didFinish();
      break;
    case Rest::boardAfterCommitOnly:
      launch(up());
      app().didCommit();
      advance(1.5);
      break;
    case Rest::boardAfterSetup:
      launch(down());
      report("packages|Adding the pieces Quillory needs…");
      // Time for three progress reads, so the repeating timer is known to be at work before the
      // script ends.
      advance(1.2);
      p.probe.answer(up());
      endSetup(0);
      app().didCommit();
      app().didFinish();
      break;
    case Rest::boardAfterReconnecting:
      launch(up());
      app().didFinish();
      p.probe.fallback = {up(), 0};
      app().didFailProvisional(loadError(-1004));
      advance(2);
      app().didCommit();
      app().didFinish();
      break;
    case Rest::setupFailed:
      launch(down());
      advance(0.8);
      endSetup(1);
      advance(5);  // the one SIGKILL for what the script left in its group
      // The one case that does not rest on the board.
      rest = Phase::failed;
      break;
  }
  ASSERT_EQ(phase(), rest);
  advance(1);  // the one write of the status screens shown, for a problem report
  EXPECT_EQ(p.clock.armed(), 0u);
}

// No name function is given, so googletest numbers the cases from 0 in this order; adding one in
// the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Idle, NoTimerArmed,
                         ::testing::Values(Rest::boardAtOnce, Rest::boardAfterCommitOnly, Rest::boardAfterSetup,
                                           Rest::boardAfterReconnecting, Rest::setupFailed));

}  // namespace quillory::testing
