// The problem report as the controller makes it: the status screens it keeps,
// what it adds to the platform's facts, Copy and Save in every phase.
#include "tests/controller/controller_fixture.h"

namespace quillory::testing {
namespace {

using ::testing::HasSubstr;

TEST_F(ControllerTest, StatusScreensAreKeptOnEachNewTextNotOnBarCreeps) {
  launch(down());  // setup runs
  ASSERT_EQ(phase(), Phase::setup);
  report("packages|Adding the pieces");
  advance(1.5);  // shown, and written
  // Both baselines are taken 1.5 seconds after the report, once its text is in the history and its
  // delayed write is done. From here the bar alone moves, so a longer history or another save
  // would mean that a creep counted as a new screen.
  const std::size_t kept = app().statusHistory().screens().size();
  const int saves = p.reports.saves;
  advance(5);  // only the bar creeps
  EXPECT_EQ(app().statusHistory().screens().size(), kept);
  EXPECT_EQ(p.reports.saves, saves);

  endSetup(3);
  ASSERT_EQ(phase(), Phase::failed);
  const auto& screens = app().statusHistory().screens();
  // The starting text, the setup report and the failure make at least three.
  ASSERT_GE(screens.size(), 3u);
  EXPECT_EQ(screens.front().title + "|" + screens.front().detail, "Getting Quillory ready…|Starting up…");
  EXPECT_EQ(screens.back().title, "Quillory couldn't start");
  // advance() moves the timers but not this stamp: the failure here comes after 6.5 seconds and
  // reads the same as the one in the report test below, which advances no time before failing.
  EXPECT_EQ(screens.back().time, "2024-05-01 12:34:56");
  // What the app keeps for a later --report is what it shows, written a
  // moment later: a burst is one write.
  const int before = p.reports.saves;
  advance(1);
  EXPECT_EQ(p.reports.saves, before + 1);
  EXPECT_EQ(p.reports.statusScreens, statusScreensText(screens));
  EXPECT_EQ(screen().offersReport, true);
  // No time passes between this text and the quit, so its write is still pending and
  // applicationWillTerminate() has to do it.
  app().ready().working("at quit");
  app().applicationWillTerminate();
  EXPECT_NE(p.reports.statusScreens.find("at quit"), std::string::npos) << "what is pending is written at quit";
}

TEST_F(ControllerTest, StatusScreensKeepTheLastTwentyAndTheBoardComingIntoView) {
  openBoard();
  EXPECT_EQ(app().statusHistory().screens().back().title, StatusHistory::kBoardShown);
  EXPECT_FALSE(screen().offersReport);
  app().ready().setHidden(false);
  for (int i = 0; i < 30; ++i) app().ready().working("detail " + std::to_string(i));
  // Thirty different details, 0 to 29, go through twenty places: 0 to 9 drop out along with
  // everything older, the board entry included, which leaves 10 at the front and 29 at the back.
  const auto& screens = app().statusHistory().screens();
  ASSERT_EQ(screens.size(), StatusHistory::kKept);
  EXPECT_EQ(screens.back().detail, "detail 29");
  EXPECT_EQ(screens.front().detail, "detail 10");
}

TEST_F(ControllerTest, AStatusScreenFileThatCannotBeWrittenIsLoggedOnce) {
  p.reports.saveWorks = false;
  launch(down());
  advance(1);
  endSetup(3);
  advance(1);
  app().tryAgain();
  advance(1);
  int logged = 0;
  // Each matching line adds one, since the comparison converts to 0 or 1.
  for (const std::string& line : p.log.lines) logged += line.find("status screens") != std::string::npos;
  // Several saves must have been tried, or a single logged line would prove nothing about repeats.
  EXPECT_GT(p.reports.saves, 2);
  EXPECT_EQ(logged, 1);
}

TEST_F(ControllerTest, TheReportAddsTheBoardVersionTheScreensAndTheFailuresLog) {
  p.reports.facts.osName = "Debian GNU/Linux 12 (bookworm)";
  p.reports.facts.homes = {root.string()};
  launch(down());
  endSetup(3);
  ASSERT_EQ(phase(), Phase::failed);
  app().copyProblemReport();
  ASSERT_EQ(p.reports.copied.size(), 1u);
  const std::string& report = p.reports.copied[0];
  EXPECT_THAT(report, HasSubstr("OS: Debian GNU/Linux 12 (bookworm)\n"));
  EXPECT_THAT(report, HasSubstr("Quillory Desk: 0.22.10\n"));
  // The only probe so far was answered with down(), so no version is known yet.
  EXPECT_THAT(report, HasSubstr("Board (running): not running, or its server has not answered"));
  EXPECT_THAT(report, HasSubstr("2024-05-01 12:34:56  Quillory couldn't start — "));
  EXPECT_EQ(p.reports.gatheredPort, 5055);
  EXPECT_EQ(p.reports.gatheredFailureLog, app().failedLog());

  // Once the board's own server has answered, its version.
  p.reports.copied.clear();
  // The answer is put in place before tryAgain(), whose probe picks it up; the advance then lets
  // it arrive.
  p.probe.answer(up("0.22.10.0"));
  app().tryAgain();
  advance(1);
  app().copyProblemReport();
  ASSERT_EQ(p.reports.copied.size(), 1u);
  EXPECT_THAT(p.reports.copied[0], HasSubstr("Board (running): 0.22.10.0\n"));
}

TEST_F(ControllerTest, SaveSuggestsADatedNameAndSaysWhenTheFileCouldNotBeWritten) {
  openBoard();
  app().saveProblemReport();
  ASSERT_EQ(p.reports.saved.size(), 1u);
  // The name carries the fixture's time without separators: 2024-05-01 12:34:56 becomes
  // 20240501-123456.
  EXPECT_EQ(p.reports.saved[0].name, "quillory-desk-report-20240501-123456.txt");
  EXPECT_THAT(p.reports.saved[0].text, HasSubstr("Quillory Desk problem report\n"));

  p.reports.saved[0].done(std::nullopt);  // saved, or cancelled: nothing more to say
  EXPECT_TRUE(p.dialogs.alerts.empty());
  app().saveProblemReport();
  // The second save has its own callback, at index 1. An error text passed to it ends up in
  // brackets in the one alert.
  p.reports.saved[1].done("Permission denied");
  ASSERT_EQ(p.dialogs.alerts.size(), 1u);
  EXPECT_THAT(p.dialogs.alerts[0].message, HasSubstr("(Permission denied)"));
}

}  // namespace
}  // namespace quillory::testing
