// Restart, Stop and Repair Board: through the modes the setup script declares,
// greyed out where they cannot act, and nothing at all for a serve-only script.
#include "controller_fixture.h"

namespace quillory::testing {
namespace {

// The modes stand in a shell comment, so bash itself passes over them; whoever wants them has to
// read the script's text.
const char* const kDeclaring = "# quillory-launcher-modes: serve stop repair\nexit 0\n";

class BoardServerTest : public ControllerTest {
 protected:
  void declareModes(const char* script = kDeclaring) { writeFile(resources / "setup.sh", script); }
  // Needs at least one launch, since back() of an empty list is undefined; at() throws if the run
  // was started without a mode.
  std::string lastMode() { return p.process.launches.back().environment.at("QUILLORY_LAUNCHER_MODE"); }
  CommandStates states() { return p.shell.commands; }
  // all(false) means that each of the three is off, which is stricter than !all(true): one command
  // left on makes both calls false.
  bool all(bool on) {
    const CommandStates s = states();
    return s.restartBoard == on && s.stopBoard == on && s.repairBoard == on;
  }
};

TEST_F(BoardServerTest, CommandsActOnlyWhereTheyCanAndOnlyForADeclaringScript) {
  declareModes();
  launch(down());
  EXPECT_EQ(phase(), Phase::setup);
  EXPECT_TRUE(all(false)) << "a setup holds the board's folder";
  app().stopBoard();
  app().restartBoard();
  EXPECT_EQ(p.process.launches.size(), 1u);
  // The answer is set before the script ends, because a zero exit leads straight to a health
  // question, and up is what moves the app on to the page.
  p.probe.answer(up("0.22.10.0"));
  endSetup(0);
  app().didFinish();
  ASSERT_EQ(phase(), Phase::board);
  EXPECT_TRUE(all(true));

  app().stopBoard();
  EXPECT_TRUE(all(false)) << "the stop is a setup run";
  endSetup(0);
  EXPECT_EQ(phase(), Phase::stopped);
  EXPECT_FALSE(states().restartBoard);
  EXPECT_FALSE(states().stopBoard);
  EXPECT_TRUE(states().repairBoard);
  EXPECT_TRUE(states().reload) << "Reload starts the board, as Start does";
}

// The three commands are called directly here, past their greyed-out state, so each must refuse by
// itself; for Repair that means before its question is even asked.
TEST_F(BoardServerTest, AServeOnlyScriptGreysThemOutAndIsNeverRunOtherwise) {
  openBoard();  // the fixture's script declares nothing
  EXPECT_TRUE(all(false));
  app().restartBoard();
  app().stopBoard();
  app().repairBoard();
  EXPECT_TRUE(p.process.launches.empty());
  EXPECT_TRUE(p.dialogs.questions.empty());
  EXPECT_EQ(phase(), Phase::board);
}

TEST_F(BoardServerTest, StopEndsThePageShowsTheStoppedScreenAndStartServesAgain) {
  declareModes();
  openBoard();
  const int ended = p.shell.view()->pagesEnded;
  app().stopBoard();
  EXPECT_EQ(lastMode(), "stop");
  EXPECT_EQ(phase(), Phase::setup);
  EXPECT_EQ(screen().title, "Stopping the board…");
  EXPECT_TRUE(screen().buttons.empty());
  EXPECT_EQ(p.shell.view()->pagesEnded, ended + 1) << "no page may see its server go";
  report("server|this is no setup");
  // One progress read is due every 0.4 s, so the report has been read by now and the title was
  // kept in spite of it.
  advance(0.4);
  EXPECT_EQ(screen().title, "Stopping the board…");

  endSetup(0);
  EXPECT_EQ(phase(), Phase::stopped);
  EXPECT_EQ(screen().state, ReadyState::stopped);
  EXPECT_EQ(screen().title, "The board is stopped.");
  EXPECT_EQ(screen().buttons, std::vector<ReadyButton>{ReadyButton::start});
  EXPECT_EQ(screen().focus, ReadyButton::start);
  EXPECT_EQ(app().runningBoardVersion(), std::nullopt);
  advance(60);
  EXPECT_EQ(p.process.launches.size(), 1u) << "nothing is asked or started while stopped";

  // With the server down, Start has to run the script instead of just opening the page. That makes
  // launch two, after the stop as launch one.
  p.probe.answer(down());
  app().startBoard();
  p.clock.runPending();
  ASSERT_EQ(p.process.launches.size(), 2u);
  EXPECT_EQ(lastMode(), "serve");
}

TEST_F(BoardServerTest, RestartServesOnceTheStopEndedWell) {
  declareModes();
  openBoard();
  app().restartBoard();
  EXPECT_EQ(lastMode(), "stop");
  endSetup(0);
  ASSERT_EQ(p.process.launches.size(), 2u);
  EXPECT_EQ(lastMode(), "serve");
  EXPECT_EQ(screen().state, ReadyState::setupProgress);
  p.probe.answer(up("0.22.10.0"));
  endSetup(0);
  EXPECT_EQ(phase(), Phase::opening);
}

TEST_F(BoardServerTest, AStopThatFailsSaysWhy) {
  struct Case {
    const char* name;
    const char* report;  // the script's last line, if any
    int status;
    const char* message;
  };
  // Status 75 is the busy exit: a serve run would go on to wait for the other setup, but a stop
  // ends on the failure screen. Status 3 without a report gives "(code 3)".
  const Case cases[] = {
      {"its own words", "error|Quillory couldn't stop its board. Restart the computer, then try again", 1,
       "Quillory couldn't stop its board. Restart the computer, then try again"},
      {"no words: its status", nullptr, 3, "Quillory couldn't stop its board (code 3)."},
      {"another setup holds the folder", nullptr, 75,
       "Quillory is getting ready in another window. Try again when it's done."},
  };
  declareModes();
  openBoard();
  // The cases share one app, so from the second on Restart is pressed on the failure screen and
  // must work there too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app().restartBoard();
    ASSERT_EQ(lastMode(), "stop");
    if (c.report) report(c.report);
    // Counted after the stop was launched, so that run is included and one more would be the serve
    // that must not follow.
    const std::size_t launches = p.process.launches.size();
    endSetup(c.status);
    EXPECT_EQ(phase(), Phase::failed);
    EXPECT_EQ(screen().detail, c.message);
    EXPECT_EQ(p.process.launches.size(), launches) << "no serve after a failed stop";
  }
}

TEST_F(BoardServerTest, RepairAsksFirstThenRunsAsASetup) {
  declareModes();
  openBoard();
  app().repairBoard();
  ASSERT_EQ(p.dialogs.questions.size(), 1u);
  // A reference into the recorded questions, read before the second repairBoard() adds to them.
  const ActionQuestion& q = p.dialogs.questions[0].question;
  EXPECT_EQ(q.question, "Repair the board?");
  EXPECT_NE(q.detail.find("saved data and the window's settings are kept"), std::string::npos);
  EXPECT_EQ(q.action, "Repair");
  p.dialogs.questions[0].done(false);
  // Runs whatever the answer may have posted, so a launch that is merely delayed would show up in
  // the next check.
  p.clock.runPending();
  EXPECT_TRUE(p.process.launches.empty());
  EXPECT_EQ(phase(), Phase::board);

  app().repairBoard();
  p.dialogs.questions[1].done(true);
  p.clock.runPending();
  ASSERT_EQ(p.process.launches.size(), 1u);
  EXPECT_EQ(lastMode(), "repair");
  EXPECT_EQ(screen().state, ReadyState::setupProgress);
  EXPECT_EQ(screen().buttons, std::vector<ReadyButton>{ReadyButton::cancel});
  report("packages|Installing the board again…");
  advance(0.4);
  EXPECT_EQ(screen().detail, "Installing the board again…");
  p.probe.answer(up("0.22.10.0"));
  endSetup(0);
  EXPECT_EQ(phase(), Phase::opening);
}

// The question was asked while Repair could act, but the answer comes during a stop. The state
// must be checked again on the answer: the one launch stays the stop.
TEST_F(BoardServerTest, ARepairAnsweredAfterTheMomentPassedDoesNothing) {
  declareModes();
  openBoard();
  app().repairBoard();
  app().stopBoard();  // a setup now runs
  p.dialogs.questions[0].done(true);
  p.clock.runPending();
  EXPECT_EQ(p.process.launches.size(), 1u);
  EXPECT_EQ(lastMode(), "stop");
}

}  // namespace
}  // namespace quillory::testing
