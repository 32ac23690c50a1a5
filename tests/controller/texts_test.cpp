// The controller speaks in the words of the table its front end chose; log
// lines stay as they are whatever the table.
#include <csignal>

#include "controller_fixture.h"

namespace quillory::testing {
namespace {

using ::testing::ElementsAre;

// Runs the controller with the Linux table of texts and checks that screens and the About panel
// use its words, while log lines keep their fixed wording. The table goes into config during
// SetUp, before a test launches the controller. The cases cover a misplaced app, a stalled setup
// and a wait that lasts too long.
class LinuxWords : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The base SetUp runs first, so that the choice of table isn't overwritten by whatever it
    // prepares.
    config.texts = Texts(linuxTexts());
  }
};

TEST_F(LinuxWords, MisplacedScreenNamesTheFolderAndWhatToDo) {
  config.bundlePath = root / "AppTranslocation" / "ABC-123" / "d" / "quillory-desk";
  fs::create_directories(config.bundlePath);
  // A server that is up makes no difference: the misplaced screen still comes instead of the
  // board.
  launch(up());
  ASSERT_EQ(phase(), Phase::misplaced);
  EXPECT_EQ(screen().title, "Install Quillory Desk before opening it");
  EXPECT_EQ(screen().detail, "Quillory Desk is running from a read-only folder, " + config.bundlePath.string() +
                                 ", where it can't set itself up. Install the quillory-desk package, or copy the "
                                 "folder somewhere you can write to, then open it from there.");
  // The log speaks of drag-to-Applications even with the Linux table.
  EXPECT_THAT(p.log.lines, ElementsAre("Quillory: not installed yet (" + config.bundlePath.string() +
                                       ") — showing the drag-to-Applications screen"));
}

TEST_F(LinuxWords, ProgressFallbackStallAndAbout) {
  config.stallOverride = 30.0;
  launch(down());
  EXPECT_EQ(screen().title, "Getting Quillory ready…");
  EXPECT_EQ(screen().detail, "Starting up…");
  // A report with a step but no text falls back to the table's sentence for that step.
  report("env|");
  advance(0.4);
  EXPECT_EQ(screen().detail, "Setting up Quillory on this computer…");
  // The report was read at 0.4 s, so the 30 s limit passes at 30.4 s, within this step.
  advance(31);
  endSetup(SIGTERM);
  EXPECT_EQ(screen().detail,
            "Setup stopped making progress — nothing changed for 1 minute. Check the internet connection, then press "
            "Try Again; it picks up where it left off.");
  EXPECT_THAT(p.log.lines, ::testing::Contains("Quillory: setup made no progress for 30 s in step env — stopping it"));

  app().about();
  EXPECT_THAT(p.shell.aboutPanels, ElementsAre(std::pair<std::string, std::string>(
                                       "Quillory Desk", "Runs entirely on this computer.\nThe board isn't running.")));
}

TEST_F(LinuxWords, WaitingTooLongAsksForARestartOfTheComputer) {
  launch(down());
  endSetup(75);
  for (int busyExits = 0; phase() != Phase::failed && busyExits < 200; ++busyExits) {
    advance(20);  // ten failed polls, then a quiet run
    endSetup(75);
  }
  EXPECT_EQ(screen().detail,
            "Another copy of Quillory has been getting ready for over 40 minutes. Quit Quillory Desk, open it again, "
            "and if this keeps happening restart the computer.");
}

}  // namespace
}  // namespace quillory::testing
