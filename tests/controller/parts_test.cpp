// The controller's parts on their own: the setup run, the health poller and
// reconnecting, each with its own state, driven by the fake platform's
// virtual time.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/fake/fake_platform.h"
#include "server/health_poller.h"
#include "server/reconnecting.h"
#include "setup/setup_run.h"

namespace quillory::testing {
namespace {

// Gathers what the run's callbacks deliver, in order of arrival. The fixture outlives single
// cases, so a test with several cases has to empty this between them.
struct SetupRunRecord {
  std::vector<std::string> reports;
  std::vector<double> ceilings;
  std::vector<SetupEnding> endings;
  std::string output;
};

class SetupRunTest : public ::testing::Test {
 protected:
  // Builds the run on first use and returns that same object afterwards, so the cases of one test
  // restart a single SetupRun and would show state left over from the case before.
  SetupRun& run() {
    if (!run_) {
      run_ = std::make_unique<SetupRun>(
          p.ports(), texts, std::nullopt,
          SetupRun::Events{[this](const SetupProgress& r) { seen.reports.push_back(r.text); },
                           [this](double c) { seen.ceilings.push_back(c); },
                           [this](const SetupEnding& e) { seen.endings.push_back(e); },
                           [this](std::string_view bytes) { seen.output += bytes; }});
    }
    return *run_;
  }
  // Plays the script's part by replacing the whole text of the progress file. Call it only after
  // start(), since it dereferences the run's progress file name.
  void write(const std::string& text) { p.progressFiles.files[*run().progressFile()] = text; }

  fake::FakePlatform p;
  Texts texts{macTexts()};
  SetupRunRecord seen;

 private:
  // Declared last and so destroyed first, while the members its callbacks write to and its ports
  // come from still exist.
  std::unique_ptr<SetupRun> run_;
};

TEST_F(SetupRunTest, EveryEndingSaysWhatHappenedAndLeavesNoProgressFile) {
  struct Case {
    const char* name;
    std::string progress;  // what the script wrote before it ended
    bool stopped;          // Cancel pressed first
    int status;
    SetupEnding::Outcome outcome;
    std::string message;
  };
  // A requested stop decides the outcome, then the exit status: 0 succeeds even after an error
  // line, 75 means busy, and other values fail. A failure's message is the reported error if there
  // was one, else a text naming the code, such as 3.
  const std::vector<Case> cases = {
      {"success", "env|Setting up\nserver|Starting Quillory\n", false, 0, SetupEnding::Outcome::succeeded, ""},
      {"busy", "", false, 75, SetupEnding::Outcome::busy, ""},
      {"a failure reported first", "env|Setting up\nerror|Disk full\n", false, 1, SetupEnding::Outcome::failed,
       "Disk full"},
      {"a bare failure", "env|Setting up\n", false, 3, SetupEnding::Outcome::failed,
       texts(TextId::setupExited, {{"code", "3"}})},
      {"an error report, then success", "error|Disk full\n", false, 0, SetupEnding::Outcome::succeeded, ""},
      {"cancelled", "env|Setting up\n", true, SIGTERM, SetupEnding::Outcome::stopped, texts(TextId::cancelled)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen = {};
    ASSERT_EQ(run().start("/bin/true"), std::nullopt);
    // Copied while the run is going, because its removal is checked after the run has ended.
    const auto file = *run().progressFile();
    write(c.progress);
    // Gives the run time to read the progress text before the process ends.
    p.clock.advance(0.5);
    if (c.stopped) run().stop(texts(TextId::cancelled));
    p.process.end(c.status);
    // The ending is checked only once the clock's pending work has run.
    p.clock.runPending();

    ASSERT_EQ(seen.endings.size(), 1u);
    EXPECT_EQ(seen.endings[0].outcome, c.outcome);
    EXPECT_EQ(seen.endings[0].message, c.message);
    // An error report is never shown as progress.
    for (const std::string& r : seen.reports) EXPECT_NE(r, "Disk full");
    EXPECT_FALSE(p.progressFiles.exists(file));
    EXPECT_FALSE(run().running());
  }
}

TEST_F(SetupRunTest, AStalledRunIsStoppedAndKilledFiveSecondsLater) {
  ASSERT_EQ(run().start("/bin/true"), std::nullopt);
  const pid_t pid = p.process.currentPid();
  write("env|Setting up\n");
  p.clock.advance(0.5);
  EXPECT_EQ(seen.reports, std::vector<std::string>{"Setting up"});
  // One second past the limit for this step with no new progress, so the run stops itself without
  // stop() being called.
  p.clock.advance(stallLimit(Step::env, std::nullopt) + 1);
  ASSERT_FALSE(p.process.kills.empty());
  // A negative pid addresses the whole process group, so the script's children get the signal too.
  EXPECT_EQ(p.process.kills.back(), std::make_pair(-pid, SIGTERM));
  p.clock.advance(5.1);
  EXPECT_EQ(p.process.kills.back(), std::make_pair(-pid, SIGKILL));
  p.process.end(SIGKILL);
  p.clock.runPending();
  ASSERT_EQ(seen.endings.size(), 1u);
  EXPECT_EQ(seen.endings[0].outcome, SetupEnding::Outcome::stopped);
}

// The first argument of start() tells whether a new spell begins: true counts from one again,
// false goes on from the current count.
TEST(HealthPoller, TriesCountPerSpellUntilSetupIsDue) {
  fake::FakeClock clock;
  HealthPoller poller(clock);
  std::vector<std::int64_t> asked;
  poller.start(true, [&](std::int64_t try_) { asked.push_back(try_); });
  // Three tries fit in 6.1 seconds and one in each later 2.1, so the first try also comes after a
  // wait.
  clock.advance(6.1);
  EXPECT_EQ(poller.tries(), 3);
  EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 2, 3}));
  // Another failure during the same spell keeps counting.
  poller.start(false, [&](std::int64_t try_) { asked.push_back(try_); });
  clock.advance(2.1);
  EXPECT_EQ(poller.tries(), 4);
  poller.stop();
  clock.advance(10);
  EXPECT_EQ(asked.size(), 4u);
  // A new spell counts from one.
  poller.start(true, [&](std::int64_t try_) { asked.push_back(try_); });
  clock.advance(2.1);
  EXPECT_EQ(asked.back(), 1);
  poller.stop();
  EXPECT_FALSE(HealthPoller::setupDue(K::reconnectTriesBeforeSetup - 1));
  EXPECT_TRUE(HealthPoller::setupDue(K::reconnectTriesBeforeSetup));
}

TEST(Reconnecting, AFailedPageIsReopenedOnceInARow) {
  Reconnecting reconnecting;

  struct Case {
    std::optional<std::string> target;
    std::optional<std::string> reopened;
  };
  // The cases share one object and their order matters: the second is refused as a repeat, and
  // that refusal lets the third reopen the same page.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:5055/a", "http://127.0.0.1:5055/a"},
      {"http://127.0.0.1:5055/a", std::nullopt},  // the same page again: the home page instead
      {"http://127.0.0.1:5055/a", "http://127.0.0.1:5055/a"},
      {"https://example.org/", std::nullopt},    // not the board's
      {"http://127.0.0.1:5056/", std::nullopt},  // another port
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    reconnecting.aimAt(c.target);
    EXPECT_EQ(reconnecting.pageToReopen(BoardAddress{5055}), c.reopened) << c.target.value_or("(none)");
  }
}

TEST(Reconnecting, SixFailedLoadsAreTooManyUntilTheBoardShows) {
  Reconnecting reconnecting;
  // Asking is what counts a failed load, so ask once per failure: five calls answer false and the
  // sixth true.
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(reconnecting.tooManyFailedLoads()) << i;
  EXPECT_TRUE(reconnecting.tooManyFailedLoads());
  reconnecting.settled();
  EXPECT_FALSE(reconnecting.tooManyFailedLoads());
}

}  // namespace
}  // namespace quillory::testing
