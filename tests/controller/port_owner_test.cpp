// Whose server answers on the board's port: another user's program there is
// never shown, granted anything or set up over, whatever it answers.
#include <unistd.h>

#include <algorithm>

#include "controller_fixture.h"

namespace quillory::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Owner = PortListener::Owner;

// The uid given here must turn up again in the log line that explains who holds the port.
const PortListener kForeign{Owner::anotherUser, 65534, "127.0.0.1:5055", {}};
const PortListener kNobody{Owner::nobody, 0, {}, {}};
// Compared word for word with the screen and the log, including the port number filled into the
// text.
constexpr const char* kTaken =
    "Port 5055 on this computer is used by another user's program, so Quillory Desk can't open your board there. "
    "Ask them to stop it, or start Quillory Desk with QUILLORY_SHELL_PORT set to another port.";

class PortOwner : public ControllerTest {
 protected:
  // kTaken is the Linux wording, so the texts are switched before a test launches the app, and
  // after the base set-up so that it can't undo the choice.
  void SetUp() override {
    ControllerTest::SetUp();
    config.texts = Texts(linuxTexts());
  }
  // Sets the answer for the IPv4 loopback alone. It stays in force for later checks until it is
  // replaced or cleared, which is how a test lets the port change hands midway.
  void listener(const PortListener& l) { p.sockets.answers[Loopback::v4] = l; }

  // The ASSERT leaves just this helper when it fails; the calling test goes on.
  void expectPortTakenScreen() {
    ASSERT_EQ(phase(), Phase::failed);
    EXPECT_EQ(screen().state, ReadyState::failed);
    EXPECT_EQ(screen().title, "Quillory couldn't start");
    EXPECT_EQ(screen().detail, kTaken);
    EXPECT_THAT(screen().buttons, ElementsAre(ReadyButton::showLog, ReadyButton::tryAgain));
    EXPECT_FALSE(screen().hidden);
  }
  // Reads 0 when there is no web view, so "nothing loaded" can be checked whether or not one was
  // made.
  std::size_t loadCount() { return p.shell.view() ? p.shell.view()->loads.size() : 0; }
};

struct AnswerCase {
  const char* name;
  Health health;  // what the other user's program answers
};

class AnotherUsersServerAtLaunch : public PortOwner, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnotherUsersServerAtLaunch, FailureScreenAndNothingLoadedSetUpOrGranted) {
  listener(kForeign);
  launch(GetParam().health);
  expectPortTakenScreen();
  EXPECT_THAT(p.sockets.asked, Contains("127.0.0.1:5055"));
  EXPECT_EQ(loadCount(), 0u);
  EXPECT_TRUE(p.process.launches.empty());
  EXPECT_FALSE(app().decideMediaCapture("http", "127.0.0.1", 5055));
  EXPECT_EQ(app().decideNavigation({"http://127.0.0.1:5055/", FrameKind::main, false}), NavigationVerdict::cancel);
  advance(120);  // nothing polls it later either
  EXPECT_EQ(p.probe.calls, 1);
  EXPECT_EQ(loadCount(), 0u);
  EXPECT_TRUE(p.process.launches.empty());

  // Show Log shows who holds the port.
  ASSERT_TRUE(app().failedLog());
  const std::string log = readFile(*app().failedLog());
  EXPECT_THAT(log, HasSubstr("[app] " + std::string(kTaken) + "\n"));
  EXPECT_THAT(log, HasSubstr("reaches the socket listening on 127.0.0.1:5055, which belongs to uid 65534; "
                             "Quillory Desk runs as uid " +
                             std::to_string(::geteuid())));
  app().showLog();
  EXPECT_THAT(p.workspace.revealed, ElementsAre(*app().failedLog()));
}

// The four answers would lead to different paths with a server of our own: opening the board for
// the first two, setup for the last two.
INSTANTIATE_TEST_SUITE_P(Launch, AnotherUsersServerAtLaunch,
                         ::testing::Values(AnswerCase{"AsTheSameBoard", up("0.22.10.0")},
                                           AnswerCase{"WithoutVersion", up()},
                                           AnswerCase{"AsAnOlderBoard", up("0.22.9")},  // would run setup
                                           AnswerCase{"NotAtAll", down()}),             // would run setup
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortOwner, OurOwnServerOpensAsBeforeAndTheViewKnowsOnlyTheProbedOrigin) {
  // No listener is set here; the fake then reports the server as our own.
  launch(up("0.22.10.0"));
  ASSERT_EQ(phase(), Phase::opening);
  EXPECT_THAT(p.sockets.asked, ElementsAre("127.0.0.1:5055"));
  ASSERT_EQ(loads().size(), 1u);
  EXPECT_EQ(loads()[0].url, "http://127.0.0.1:5055/");
  // The view is told the port and that just the probed address counts as the board, which is what
  // keeps other loopback names out.
  EXPECT_EQ(p.shell.view()->config.boardPort, 5055);
  EXPECT_EQ(p.shell.view()->config.boardHosts, BoardHosts::probedAddress);
  app().didFinish();
  EXPECT_EQ(phase(), Phase::board);
  EXPECT_TRUE(app().decideMediaCapture("http", "127.0.0.1", 5055));
}

TEST_F(PortOwner, TryAgainOnceTheOtherProgramIsGoneOpensTheBoard) {
  listener(kForeign);
  launch(up("0.22.10.0"));
  expectPortTakenScreen();

  // The listener is still the foreign one, so the retry must end on the same screen without a
  // load.
  app().tryAgain();  // still there
  advance(0);
  expectPortTakenScreen();
  EXPECT_EQ(loadCount(), 0u);

  // Nobody listening is no obstacle: the retry goes on to setup, and the log kept for the failure
  // screen is forgotten.
  listener(kNobody);  // gone: setup starts our own server
  app().tryAgain();
  advance(0);
  ASSERT_EQ(phase(), Phase::setup);
  EXPECT_EQ(p.process.launches.size(), 1u);
  EXPECT_EQ(app().failedLog(), std::nullopt);
  // This must come before the setup ends, because the owner is checked again before the board is
  // opened.
  p.sockets.answers.clear();  // ours from here on
  p.probe.answer(up("0.22.10.0"));
  endSetup(0);
  ASSERT_EQ(phase(), Phase::opening);
  EXPECT_EQ(loads().back().url, "http://127.0.0.1:5055/");
  app().didFinish();
  EXPECT_EQ(phase(), Phase::board);
}

TEST_F(PortOwner, TakenWhileOurSetupRan) {
  launch(down());
  ASSERT_EQ(phase(), Phase::setup);
  // The port was free to use at launch and changes hands while the script runs, so the check made
  // at launch can't be relied on after setup.
  listener(kForeign);
  p.probe.answer(up("0.22.10.0"));
  endSetup(0);
  expectPortTakenScreen();
  EXPECT_EQ(loadCount(), 0u);
  advance(30);
  // One probe at launch and one after the setup ended.
  EXPECT_EQ(p.probe.calls, 2);  // no more probes after it
}

TEST_F(PortOwner, TakenWhileWaitingForAnotherSetup) {
  launch(down());
  // Status 75 means another setup is busy, which puts the app into the waiting phase.
  endSetup(75);
  ASSERT_EQ(phase(), Phase::waiting);
  listener(kForeign);
  p.probe.fallback = {up("0.22.10.0"), 0};
  // The wait polls every 2 s, so this reaches its first poll. The server answers well, yet the
  // board isn't opened.
  advance(2);
  expectPortTakenScreen();
  EXPECT_EQ(loadCount(), 0u);
  // Taken after the failure, so that a poll still running would show up as a higher count during
  // the next minute.
  const int probes = p.probe.calls;
  advance(60);
  EXPECT_EQ(p.probe.calls, probes);
}

TEST_F(PortOwner, TakenAfterOurServerWentAwayWhileTheBoardShowed) {
  openBoard();
  ASSERT_EQ(loads().size(), 1u);
  // A failed load of one of the board's own pages starts the reconnecting phase.
  app().didFailProvisional(loadError(-1004, "http://127.0.0.1:5055/talk"));
  ASSERT_EQ(phase(), Phase::reconnecting);
  listener(kForeign);
  p.probe.fallback = {up("0.22.10.0"), 0};
  advance(2);
  expectPortTakenScreen();
  // The single load is the one from openBoard(). A healthy answer would normally reopen the page;
  // here the owner check comes in between.
  EXPECT_EQ(loads().size(), 1u);  // not reopened
  advance(60);
  EXPECT_TRUE(p.process.launches.empty());
}

// What the page asks after another user's program took the port over from
// under it: its address is not loaded and nothing is granted.
TEST_F(PortOwner, ThePageGetsNothingOnceThePortIsNoLongerOurs) {
  openBoard();
  listener(kNobody);  // our server has gone: no camera, no failure yet
  // The owner is looked up at the time of the question. That our server was there when the board
  // opened doesn't count.
  EXPECT_FALSE(app().decideMediaCapture("http", "127.0.0.1", 5055));
  EXPECT_EQ(phase(), Phase::board);
  EXPECT_EQ(app().decideNavigation({"http://127.0.0.1:5055/talk", FrameKind::unknown, false}),
            NavigationVerdict::allow);  // a load that fails and reconnects

  listener(kForeign);
  EXPECT_FALSE(app().decideMediaCapture("http", "127.0.0.1", 5055));
  // No time has passed since the question: asking for the camera was enough to discover the
  // foreign program and switch to the failure screen.
  expectPortTakenScreen();
  // A frame of unknown kind was allowed while nobody listened; with a foreign listener it is
  // cancelled like the main frame.
  for (FrameKind frame : {FrameKind::main, FrameKind::unknown}) {
    EXPECT_EQ(app().decideNavigation({"http://127.0.0.1:5055/talk", frame, false}), NavigationVerdict::cancel);
  }
  // Loads that reach the app by this route are stopped too, so the address is closed whichever
  // question is asked.
  EXPECT_EQ(app().decideMainFrameLoad("http://127.0.0.1:5055/talk"), LoadVerdict::stop);
  // Other sites are not the board's business: in a frame, they load.
  EXPECT_EQ(app().decideNavigation({"https://example.org/", FrameKind::unknown, false}),
            NavigationVerdict::decideAtResponse);
  EXPECT_EQ(app().decideResponse({"https://example.org/", false, true, std::nullopt, true}), ResponseVerdict::allow);
  EXPECT_EQ(p.process.launches.size(), 0u);
}

TEST_F(PortOwner, AnUnreadableSocketTableIsTrustedAsBeforeAndSaidOnce) {
  // The reason given as the last field is what appears in brackets in the log line below.
  listener({Owner::unknown, 0, {}, "Permission denied"});
  launch(up("0.22.10.0"));
  ASSERT_EQ(phase(), Phase::opening);
  app().didFinish();
  // An unknown owner is treated like our own, so the camera is still granted.
  EXPECT_TRUE(app().decideMediaCapture("http", "127.0.0.1", 5055));
  // The owner is looked up at launch and again for the camera, but the line is logged once;
  // repeated lookups must not fill the log.
  EXPECT_EQ(std::count(p.log.lines.begin(), p.log.lines.end(),
                       "Quillory: couldn't tell who listens on 127.0.0.1:5055 (Permission denied)"),
            1);
}

// localhost and [::1] reach whatever listens on ::1, which the app never
// checks: none of them is the board.
TEST_F(PortOwner, OtherLoopbackNamesAreNotTheBoard) {
  openBoard();
  for (const char* host : {"localhost", "::1", "[::1]"}) {
    EXPECT_FALSE(app().decideMediaCapture("http", host, 5055)) << host;
  }
  using V = NavigationVerdict;
  EXPECT_EQ(app().decideNavigation({"http://localhost:5055/camera", FrameKind::main, false}), V::handOver);
  EXPECT_EQ(app().decideNavigation({"http://[::1]:5055/camera", FrameKind::main, false}), V::handOver);
  EXPECT_EQ(app().decideResponse({"http://localhost:5055/camera", true, true, std::nullopt, true}),
            ResponseVerdict::handOver);
  // A failing localhost page is no reason to reconnect to the board.
  app().didFailProvisional(loadError(-1004, "http://localhost:5055/"));
  EXPECT_EQ(phase(), Phase::board);
  EXPECT_THAT(p.sockets.asked, Contains("127.0.0.1:5055"));
  EXPECT_THAT(p.sockets.asked, ::testing::Not(Contains(::testing::HasSubstr("::1"))));
  // Handed to the browser as any other site, each once.
  EXPECT_THAT(p.workspace.openedURLs,
              ElementsAre("http://localhost:5055/camera", "http://[::1]:5055/camera", "http://localhost:5055/camera"));
}

// The kernel's word that a listener on the board's port closed: the page runs
// on only while the port is still ours. Gone, it ends and the app reconnects;
// another user's, it ends, the failure screen says whose, and what that
// program's answers could have left in the profile is removed.
struct ClosedCase {
  const char* name;
  PortListener after;
  Phase phase;
  int pagesEnded;
  int forgotten;
};

class ListenerClosed : public PortOwner, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ListenerClosed, WhileTheBoardShows) {
  openBoard();
  ASSERT_EQ(p.sockets.watchedPort, 5055);
  ASSERT_EQ(p.shell.view()->currentURL, "http://127.0.0.1:5055/");
  p.shell.view()->currentURL = "http://127.0.0.1:5055/talk";
  listener(GetParam().after);
  p.sockets.fireClosed();
  EXPECT_EQ(phase(), GetParam().phase);
  EXPECT_EQ(p.shell.view()->pagesEnded, GetParam().pagesEnded);
  EXPECT_EQ(p.shell.view()->siteDataForgotten, GetParam().forgotten);
  EXPECT_EQ(p.sockets.watchedPort, GetParam().pagesEnded == 0 ? 5055 : 0);
  if (GetParam().phase == Phase::reconnecting) {
    EXPECT_EQ(screen().state, ReadyState::working);
    EXPECT_THAT(p.log.lines,
                Contains("Quillory: the board's server stopped listening on 127.0.0.1:5055 — reconnecting"));
    // Back once our own server answers, on the page that was open.
    listener({Owner::us, 1000, "127.0.0.1:5055", {}});
    p.probe.fallback = {up("0.22.10.0"), 0};
    advance(2);
    EXPECT_EQ(phase(), Phase::opening);
    EXPECT_EQ(loads().back().url, "http://127.0.0.1:5055/talk");
    EXPECT_EQ(p.sockets.watchedPort, 5055);
  }
  if (GetParam().phase == Phase::failed) expectPortTakenScreen();
}

INSTANTIATE_TEST_SUITE_P(
    Board, ListenerClosed,
    ::testing::Values(ClosedCase{"StillOurs", {Owner::us, 1000, "127.0.0.1:5055", {}}, Phase::board, 0, 0},
                      ClosedCase{"Gone", kNobody, Phase::reconnecting, 1, 0},
                      ClosedCase{"Unreadable", {Owner::unknown, 0, {}, "EACCES"}, Phase::reconnecting, 1, 0},
                      ClosedCase{"AnotherUsers", kForeign, Phase::failed, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// No status screen has a live board page under it, whichever way it came up:
// a page that reloads itself into a dead server, too many failures, Try Again.
TEST_F(PortOwner, EveryStatusScreenEndsTheBoardPageOnce) {
  openBoard();
  app().didFailProvisional(loadError(-1004, "http://127.0.0.1:5055/talk"));
  ASSERT_EQ(phase(), Phase::reconnecting);
  EXPECT_EQ(p.shell.view()->pagesEnded, 1);
  EXPECT_EQ(p.sockets.watchedPort, 0);
  p.sockets.fireClosed();  // unwatched: nothing more
  EXPECT_EQ(p.shell.view()->pagesEnded, 1);
  advance(2 * 10);  // the server stays away: setup runs, nothing more to end
  EXPECT_EQ(phase(), Phase::setup);
  EXPECT_EQ(p.shell.view()->pagesEnded, 1);
}

// A board load that fails before anything of it committed left no page running:
// its web process, just started, is not stopped under the reconnecting screen.
TEST_F(PortOwner, ALoadThatFailedBeforeCommittingLeavesNoPageToEnd) {
  launch(up("0.22.10.0"));
  ASSERT_EQ(phase(), Phase::opening);
  app().didFailProvisional(loadError(-1004, "http://127.0.0.1:5055/"));
  ASSERT_EQ(phase(), Phase::reconnecting);
  EXPECT_EQ(p.shell.view()->pagesEnded, 0);
  EXPECT_EQ(p.sockets.watchedPort, 0) << "no page to watch for";
  // The next load that commits is a page again, ended under the next status screen.
  p.probe.fallback = {up("0.22.10.0"), 0};
  advance(2);
  ASSERT_EQ(phase(), Phase::opening);
  app().didCommit();
  app().didFailProvisional(loadError(-1004, "http://127.0.0.1:5055/talk"));
  EXPECT_EQ(p.shell.view()->pagesEnded, 1);
}

TEST_F(PortOwner, AnotherUsersListenerFoundByAProbeAlsoClearsTheProfile) {
  openBoard();
  app().didFailProvisional(loadError(-1004, "http://127.0.0.1:5055/talk"));
  listener(kForeign);
  p.probe.fallback = {up("0.22.10.0"), 0};
  advance(2);
  expectPortTakenScreen();
  EXPECT_EQ(p.shell.view()->siteDataForgotten, 1);
  EXPECT_THAT(p.log.lines, Contains("Quillory: removed the window's service workers, caches and cookies: another "
                                    "user's program listened on 127.0.0.1:5055"));
}

}  // namespace
}  // namespace quillory::testing
