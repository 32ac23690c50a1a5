// The installed app replaced under a running app: the banner, the desktop
// notification for a closed window, the restart, and About's versions.
#include <string>
#include <utility>

#include "tests/controller/controller_fixture.h"

namespace quillory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kNotice = "Quillory Desk was updated. Restart it to use the new version.";
using Banner = std::pair<std::string, std::string>;

TEST_F(ControllerTest, UpdateBannerShowsOnceInTheOpenWindow) {
  openBoard();
  EXPECT_EQ(p.install.watches, 1);
  advance(60);  // the watch says nothing on its own: nothing shows
  EXPECT_THAT(p.shell.updateBanners, IsEmpty());

  p.install.fireReplaced();
  p.install.fireReplaced();  // a later upgrade in the same run
  EXPECT_THAT(p.shell.updateBanners, ElementsAre(Banner(kNotice, "Restart")));
  EXPECT_TRUE(p.shell.updateBannerShown);
  EXPECT_THAT(p.workspace.notifications, IsEmpty());
  EXPECT_TRUE(app().updateNoticed());
  // The board goes on as it was.
  EXPECT_EQ(phase(), Phase::board);
  EXPECT_EQ(p.shell.terminations, 0);
}

TEST_F(ControllerTest, UpdateInAClosedWindowAlsoNotifiesOnce) {
  openBoard();
  p.shell.shown = false;
  p.install.fireReplaced();
  p.install.fireReplaced();
  ASSERT_EQ(p.workspace.notifications.size(), 1u);
  EXPECT_EQ(p.workspace.notifications[0].title, "Quillory Desk");
  EXPECT_EQ(p.workspace.notifications[0].body, kNotice);
  // The banner waits in the window for when it opens.
  EXPECT_THAT(p.shell.updateBanners, ElementsAre(Banner(kNotice, "Restart")));
}

TEST_F(ControllerTest, UpdateNoticeDuringSetupStopsNothing) {
  launch(down());
  ASSERT_EQ(phase(), Phase::setup);
  p.install.fireReplaced();
  EXPECT_EQ(p.shell.updateBanners.size(), 1u);
  EXPECT_TRUE(app().hasSetupProcess());  // the notice stops nothing
}

TEST_F(ControllerTest, RestartQuitsTheOrderlyWayAndAsksForTheRelaunch) {
  launch(down());
  p.install.fireReplaced();
  const pid_t script = pid();
  app().restartForUpdate();
  EXPECT_EQ(p.install.relaunches, 1);
  EXPECT_EQ(p.shell.terminations, 1);
  // What the shell's quit then calls: setup is stopped as for Quit.
  app().applicationWillTerminate();
  EXPECT_THAT(p.process.kills, ElementsAre(std::pair<pid_t, int>(-script, SIGTERM)));
}

TEST_F(ControllerTest, QuitAloneAsksForNoRelaunch) {
  openBoard();
  p.install.fireReplaced();
  app().quit();
  EXPECT_EQ(p.install.relaunches, 0);
}

TEST_F(ControllerTest, AboutNamesTheRunningBoardsVersion) {
  struct Case {
    const char* name;
    std::optional<Health> answer;  // the last answer of our own server; none: not asked yet
    const char* boardLine;
  };
  const Case cases[] = {
      {"not asked yet", std::nullopt, "The board isn't running."},
      {"up with its version", up("1.4.2"), "Board version 1.4.2"},
      {"up without a version", up(), "The board is running; it doesn't say its version."},
      {"down", down(), "The board isn't running."},
  };
  for (const Case& c : cases) {
    fake::FakePlatform platform;
    std::optional<AppDelegate> delegate;
    delegate.emplace(platform.ports(), config);
    if (c.answer) {
      platform.probe.answer(*c.answer);
      delegate->applicationDidFinishLaunching();
      platform.clock.runPending();
    }
    delegate->about();
    EXPECT_THAT(platform.shell.aboutPanels,
                ElementsAre(Banner("Quillory Desk", std::string("Runs entirely on this Mac.\n") + c.boardLine)))
        << c.name;
  }
}

TEST_F(ControllerTest, AboutAfterTheServerStopsSaysTheBoardIsNotRunning) {
  openBoard();
  app().about();
  p.probe.answer(down());
  app().didFailProvisional(loadError(-1004));  // the page's load fails; the reconnect probe finds it down
  advance(2.5);
  ASSERT_EQ(phase(), Phase::reconnecting);
  app().about();
  ASSERT_EQ(p.shell.aboutPanels.size(), 2u);
  EXPECT_EQ(p.shell.aboutPanels[0].second, "Runs entirely on this Mac.\nBoard version 0.22.10.0");
  EXPECT_EQ(p.shell.aboutPanels[1].second, "Runs entirely on this Mac.\nThe board isn't running.");
}

}  // namespace
}  // namespace quillory::testing
