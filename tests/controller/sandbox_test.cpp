// A web view whose sandbox cannot start would end the app: the launch asks the
// platform first and shows the failure screen instead.
#include <unistd.h>

#include "controller_fixture.h"

namespace quillory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Outcome = WebSandboxCheck::Outcome;

// Builds what the platform check would return. The outcome's number goes into the first detail
// line, so the cases have different details and a log holding another case's lines would not
// match. Path and reason stay empty where a test doesn't need them.
WebSandboxCheck refusal(Outcome outcome, std::string path = {}, std::string reason = {}) {
  return WebSandboxCheck{outcome,
                         std::move(path),
                         std::move(reason),
                         {"check: the detail line " + std::to_string(static_cast<int>(outcome)), "euid 1000"}};
}

// Uses the Linux wording, which the expected messages below quote in full. It is set here because
// the tests call launch() themselves, after SetUp().
class SandboxRefused : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    config.texts = Texts(linuxTexts());
  }
};

// One refusal and the exact sentence the failure screen must show for it.
struct RefusalCase {
  const char* name;
  WebSandboxCheck check;
  const char* message;
};

class SandboxRefusals : public SandboxRefused, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SandboxRefusals, FailureScreenWithTheCauseAndItsLogAndNothingStarted) {
  const auto& c = GetParam();
  p.sandbox.answer = c.check;
  // The board's server would answer here, so the refusal alone is what keeps the probe and the web
  // view away.
  launch(up());

  ASSERT_EQ(phase(), Phase::failed);
  EXPECT_EQ(screen().state, ReadyState::failed);
  EXPECT_EQ(screen().title, "Quillory couldn't start");
  EXPECT_EQ(screen().detail, c.message);
  EXPECT_THAT(screen().buttons, ElementsAre(ReadyButton::showLog, ReadyButton::tryAgain));
  EXPECT_FALSE(screen().hidden);
  // Asked before anything else; then only the window: no probe, no web view, no setup.
  EXPECT_THAT(p.journal, ElementsAre("sandbox", "window"));
  EXPECT_TRUE(p.shell.views.empty());
  EXPECT_EQ(p.probe.calls, 0);
  EXPECT_TRUE(p.process.launches.empty());
  // A minute of timers brings no retry: a refused launch waits for the user.
  advance(60);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_TRUE(p.shell.views.empty());
  EXPECT_EQ(p.probe.calls, 0);

  // Show Log shows the setup log, which now holds the message and the details.
  const fs::path log = root / "data" / "logs" / "first_run.log";
  EXPECT_EQ(app().failedLog(), log.string());
  const std::string written = readFile(log);
  EXPECT_THAT(written, HasSubstr("[app] " + std::string(c.message) + "\n"));
  // Each detail gets its own line with the same prefix as the message, so the cause can be read
  // from the log alone.
  for (const std::string& detail : c.check.details) EXPECT_THAT(written, HasSubstr("[app] " + detail + "\n"));
  app().showLog();
  EXPECT_THAT(p.workspace.revealed, ElementsAre(log));
  EXPECT_THAT(p.log.lines, ::testing::Contains("Quillory: couldn't start — " + std::string(c.message) +
                                               " Details: " + log.string()));
}

// The message takes from the check only what its outcome needs: the path for a file in the
// folder's place, path and reason for an unusable folder, and neither for refused namespaces,
// where the reason given here does not appear in the text.
INSTANTIATE_TEST_SUITE_P(
    Launch, SandboxRefusals,
    ::testing::Values(
        RefusalCase{"NamespacesRefused", refusal(Outcome::namespacesRefused, {}, "Operation not permitted"),
                    "Quillory Desk can't open the protected area it shows your board in, because this session "
                    "doesn't allow it to create user namespaces. Start Quillory Desk from an ordinary desktop "
                    "session, or ask whoever looks after this computer to allow user namespaces."},
        RefusalCase{"FileInsteadOfFolder", refusal(Outcome::notAFolder, "/home/u/.cache"),
                    "Quillory Desk can't open the protected area it shows your board in, because “/home/u/.cache” "
                    "is a file, not a folder. Move that file somewhere else, then press Try Again."},
        RefusalCase{"FolderUnusable", refusal(Outcome::folderUnusable, "/srv/web", "Permission denied"),
                    "Quillory Desk can't open the protected area it shows your board in, because it can't use the "
                    "folder “/srv/web” (Permission denied). Make sure that folder can be created and written to, "
                    "then press Try Again."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SandboxRefused, TryAgainChecksAgainAndLaunchesNormallyOnceTheCauseIsGone) {
  p.sandbox.answer = refusal(Outcome::notAFolder, "/home/u/.cache");
  launch(up());
  ASSERT_EQ(phase(), Phase::failed);

  // No advance() is needed before the checks below: the sandbox is asked within the call, which
  // makes the second check after the one at launch, and the refusal puts the phase straight back
  // to failed.
  app().tryAgain();  // still there: the same screen, nothing started
  EXPECT_EQ(p.sandbox.checks, 2);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_EQ(p.probe.calls, 0);
  EXPECT_TRUE(p.shell.views.empty());

  // A default-made check refuses nothing, so the launch can go on.
  p.sandbox.answer = {};
  // Cleared so that the order below is that of this try alone. It has no "window" entry, because
  // the failure screen already brought the window up.
  p.journal.clear();
  // The half second keeps the probe's answer out long enough to see the checking phase, with the
  // old failure's log already forgotten.
  p.probe.answer(up("0.22.10.0"), 0.5);
  app().tryAgain();
  EXPECT_EQ(phase(), Phase::checking);
  EXPECT_EQ(screen().detail, "Starting up…");
  EXPECT_EQ(app().failedLog(), std::nullopt);
  // The normal launch: the probe leaves, the web view is made while it is out.
  EXPECT_THAT(p.journal, ElementsAre("sandbox", "probe http://127.0.0.1:5055/api/health", "view"));
  advance(0.5);
  ASSERT_EQ(phase(), Phase::opening);
  ASSERT_EQ(loads().size(), 1u);
  EXPECT_EQ(loads()[0].url, "http://127.0.0.1:5055/");
  app().didFinish();
  EXPECT_EQ(phase(), Phase::board);
  // The view made during the probe is the one that shows the board; no second one is made.
  EXPECT_EQ(p.shell.views.size(), 1u);
}

TEST_F(SandboxRefused, ReloadWhileFailedChecksAgain) {
  p.sandbox.answer = refusal(Outcome::namespacesRefused);
  launch(down());
  p.sandbox.answer = {};
  app().reloadBoard();
  // Runs what is due now without moving the clock, so the probe's answer is handled.
  advance(0);
  EXPECT_EQ(p.sandbox.checks, 2);
  EXPECT_EQ(phase(), Phase::setup);  // the server is down: the usual setup
  // The refused launch made no view, so this one is the first.
  EXPECT_EQ(p.shell.views.size(), 1u);
}

TEST_F(SandboxRefused, OnceTheWebViewRunsItsSandboxIsNotAskedAgain) {
  launch(down());
  // This failure comes from the setup script, not the sandbox: the check passed at launch and the
  // web view exists by now.
  endSetup(1);
  ASSERT_EQ(phase(), Phase::failed);
  p.sandbox.answer = refusal(Outcome::namespacesRefused);  // would refuse now: not asked
  app().tryAgain();
  advance(0);
  // Still the one check from launch. Asking again would turn a Try Again that can work into a
  // refusal.
  EXPECT_EQ(p.sandbox.checks, 1);
  EXPECT_EQ(phase(), Phase::setup);
}

TEST_F(SandboxRefused, WithoutAWritableDataFolderTheDetailsGoToTheFolderOfOurOwnInTmp) {
  // A plain file stands where the data folder's parent should be, so "file/data" can't be created
  // and the log has to go elsewhere.
  writeFile(root / "file", "");
  ::setenv("QUILLORY_DATA_HOME", (root / "file" / "data").c_str(), 1);
  const fs::path dir = "/tmp/quillory-setup-" + std::to_string(::getuid());
  // This folder is a real one outside the test's temporary root and may already belong to an
  // installed app of the same user. It is removed at the end only if it wasn't there before.
  const bool dirExisted = fs::exists(dir);
  p.sandbox.answer = refusal(Outcome::notAFolder, (root / "file").string());
  launch(up());
  ASSERT_EQ(phase(), Phase::failed);
  EXPECT_EQ(app().failedLog(), (dir / "first_run.log").string());
  EXPECT_THAT(readFile(dir / "first_run.log"), HasSubstr("“" + (root / "file").string() + "” is a file"));
  app().showLog();
  EXPECT_THAT(p.workspace.revealed, ElementsAre(dir / "first_run.log"));
  // With an error code the removal doesn't throw, so a failed cleanup doesn't fail the test.
  std::error_code ec;
  if (!dirExisted) fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace quillory::testing
