// What the board's page may do: navigate, open windows, ask, record, download.
#include <sys/stat.h>

#include <sys/wait.h>

#include "controller_fixture.h"
#include "core/download_names.h"
#include "core/url.h"

namespace quillory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct ActionCase {
  const char* name;
  NavigationAction action;
  NavigationVerdict verdict;
};

class NavigationPolicy : public ControllerTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(NavigationPolicy, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(app().decideNavigation(c.action), c.verdict);
  // What is handed over goes to the desktop with its verdict, once; nothing else does.
  if (c.verdict == NavigationVerdict::handOver) {
    EXPECT_THAT(p.workspace.openedURLs, ElementsAre(*c.action.url));
  } else {
    EXPECT_THAT(p.workspace.openedURLs, IsEmpty());
  }
}

NavigationAction nav(std::optional<std::string> url, FrameKind frame = FrameKind::main, bool redirect = false) {
  return NavigationAction{std::move(url), frame, redirect};
}

using V = NavigationVerdict;
constexpr auto kMain = FrameKind::main, kUnknown = FrameKind::unknown;
INSTANTIATE_TEST_SUITE_P(
    Links, NavigationPolicy,
    ::testing::Values(
        ActionCase{"NoURL", nav(std::nullopt), V::cancel},
        ActionCase{"Board", nav("http://127.0.0.1:5055/talk?x=1"), V::allow},
        ActionCase{"OutsideSite", nav("https://example.org/course"), V::handOver},
        ActionCase{"OutsideSiteInAnUnknownFrame", nav("https://pay.example.com/", kUnknown), V::decideAtResponse},
        ActionCase{"DataInAnUnknownFrame", nav("data:text/html,hi", kUnknown), V::decideAtResponse},
        ActionCase{"BoardInAnUnknownFrame", nav("http://127.0.0.1:5055/", kUnknown), V::allow},
        // Other loopback names may reach another user's server: pages like any other site's.
        ActionCase{"Localhost", nav("http://localhost:5055/talk"), V::handOver},
        ActionCase{"Ipv6LoopbackInAnUnknownFrame", nav("http://[::1]:5055/", kUnknown), V::decideAtResponse},
        ActionCase{"Mail", nav("mailto:someone@example.org"), V::handOver},
        ActionCase{"MailFromAnUnknownFrame", nav("mailto:someone@example.org", kUnknown), V::handOver},
        ActionCase{"Script", nav("javascript:alert(1)", kUnknown), V::cancel},
        ActionCase{"File", nav("file:///etc/passwd", kUnknown), V::cancel},
        ActionCase{"DataPageRefused", nav("data:text/html,hi"), V::cancel},
        ActionCase{"RedirectToAnotherSite", nav("https://example.org/", kUnknown, true), V::decideAtResponse},
        ActionCase{"RedirectToAFile", nav("file:///etc/passwd", kUnknown, true), V::cancel},
        ActionCase{"RedirectToData", nav("data:text/html,hi", kUnknown, true), V::cancel},
        ActionCase{"RedirectToMail", nav("mailto:a@example.org", kUnknown, true), V::cancel}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ResponsesFollowTheLinkPolicyThenBecomeDownloadsWhenAttachedOrUnshowable) {
  using R = ResponseVerdict;
  const std::string board = "http://127.0.0.1:5055/a";
  EXPECT_EQ(app().decideResponse({board, true, true, "ATTACHMENT; filename=a.html", true}), R::download);
  EXPECT_EQ(app().decideResponse({board, true, true, "inline", true}), R::allow);
  EXPECT_EQ(app().decideResponse({board, true, true, std::nullopt, false}), R::download);
  EXPECT_EQ(app().decideResponse({board, true, false, "attachment", true}), R::allow);
  EXPECT_EQ(app().decideResponse({"https://example.org/", true, true, std::nullopt, true}), R::handOver);
  EXPECT_EQ(app().decideResponse({"https://example.org/", false, true, std::nullopt, true}), R::allow);
  // Other sites, and other loopback names, stay in their frames.
  EXPECT_EQ(app().decideResponse({"https://pay.example.com/", false, true, std::nullopt, true}), R::allow);
  EXPECT_EQ(app().decideResponse({"http://localhost:5055/", false, true, std::nullopt, true}), R::allow);
  EXPECT_EQ(app().decideResponse({"x-other://a", false, false, std::nullopt, true}), R::cancel);
  EXPECT_THAT(p.workspace.openedURLs, ElementsAre("https://example.org/"));
}

TEST_F(ControllerTest, NewWindowsOpenInTheSystemOrNowhere) {
  using V = NavigationVerdict;
  EXPECT_EQ(app().decideNewWindow("http://127.0.0.1:5055/talk"), V::handOver);
  EXPECT_EQ(app().decideNewWindow("mailto:a@example.org"), V::handOver);
  EXPECT_EQ(app().decideNewWindow("javascript:alert(1)"), V::cancel);
  EXPECT_EQ(app().decideNewWindow("blob:http://127.0.0.1:5055/1234"), V::cancel);
  EXPECT_EQ(app().decideNewWindow(std::nullopt), V::cancel);
  // Each one handed over went to the desktop with its verdict, once.
  EXPECT_THAT(p.workspace.openedURLs, ElementsAre("http://127.0.0.1:5055/talk", "mailto:a@example.org"));
}

// ---- a main-frame load to another site: handed over once per navigation ----

// How WebKit shows one main-frame load after it asked about the navigation:
// its start, its address changing, the web process holding its request, its
// response, its end. The order varies from run to run, and the address comes
// as the page wrote it or as it was sent.
enum class Shown { load, redirect, response, failure };
struct ShownAs {
  Shown how;
  const char* url;
};
struct OrderCase {
  const char* name;
  std::vector<ShownAs> reports;
  friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

constexpr char kWritten[] = "https://a%zz@Example.org/course?q=%zz#part";
constexpr char kSent[] = "https://example.org/course?q=%25zz";

class HandedOverOnce : public ControllerTest, public ::testing::WithParamInterface<OrderCase> {
 protected:
  void show(const ShownAs& r) {
    switch (r.how) {
      case Shown::load: p.shell.fireMainFrameLoad(r.url); break;
      case Shown::redirect: p.shell.fireNavigation(nav(r.url, kUnknown, true)); break;
      case Shown::response: p.shell.fireResponse({r.url, true, true, std::nullopt, true}); break;
      case Shown::failure: p.shell.fireMainFrameFailure(loadError(-1005, r.url, "lost")); break;
    }
  }
};

TEST_P(HandedOverOnce, PerClickWhateverOrderWebKitShowsItIn) {
  openBoard();
  for (std::size_t click = 1; click <= 2; ++click) {
    SCOPED_TRACE(click);
    EXPECT_EQ(p.shell.fireNavigation(nav(kWritten, kUnknown)), NavigationVerdict::decideAtResponse);
    for (const auto& r : GetParam().reports) show(r);
    ASSERT_EQ(p.workspace.openedURLs.size(), click);
    EXPECT_EQ(normalizedAddress(p.workspace.openedURLs.back()), kSent);
    EXPECT_LE(p.shell.view()->stops, static_cast<int>(click));
  }
  // Its end was the link policy's stop, not the board failing.
  EXPECT_EQ(phase(), Phase::board);
  EXPECT_EQ(p.probe.calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, HandedOverOnce,
    ::testing::Values(
        OrderCase{"StartedHeldFailed", {{Shown::load, kWritten}, {Shown::load, kSent}, {Shown::failure, kSent}}},
        OrderCase{"HeldStartedFailed", {{Shown::load, kSent}, {Shown::load, kWritten}, {Shown::failure, kWritten}}},
        OrderCase{"ResponseBeforeItsAddress",
                  {{Shown::response, kSent}, {Shown::load, kWritten}, {Shown::failure, kSent}}},
        OrderCase{"StoppedThenItsResponse",
                  {{Shown::load, kWritten}, {Shown::response, kSent}, {Shown::failure, kSent}}},
        OrderCase{"OnlyItsFailure", {{Shown::failure, kWritten}}},
        // A redirect hop is asked about after its address showed.
        OrderCase{
            "RedirectAskedAfterItShowed",
            {{Shown::load, kSent}, {Shown::redirect, kWritten}, {Shown::response, kSent}, {Shown::failure, kSent}}},
        OrderCase{"FailureFirst", {{Shown::failure, kSent}, {Shown::load, kWritten}, {Shown::response, kSent}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AnAddressHandedOverIsIgnoredUntilTheMainFrameMovesOn) {
  openBoard();
  const std::string outside = "https://example.org/course";
  EXPECT_EQ(p.shell.fireMainFrameLoad(outside), LoadVerdict::handOver);
  EXPECT_EQ(p.shell.fireMainFrameLoad(outside), LoadVerdict::leave);
  EXPECT_EQ(p.shell.fireResponse({outside, true, true, std::nullopt, true}), ResponseVerdict::cancel);
  // The same address in a frame is the frame's business.
  EXPECT_EQ(p.shell.fireResponse({outside, false, true, std::nullopt, true}), ResponseVerdict::allow);
  // A board page that later redirects there: handed over again.
  const std::string go = "http://127.0.0.1:5055/go";
  EXPECT_EQ(p.shell.fireNavigation(nav(go, kUnknown)), NavigationVerdict::allow);
  EXPECT_EQ(p.shell.fireMainFrameLoad(go), LoadVerdict::leave);
  EXPECT_EQ(p.shell.fireMainFrameLoad(outside), LoadVerdict::handOver);
  EXPECT_EQ(p.shell.fireNavigation(nav(outside, kUnknown, true)), NavigationVerdict::decideAtResponse);
  EXPECT_EQ(p.shell.fireResponse({outside, true, true, std::nullopt, true}), ResponseVerdict::cancel);
  // So does a refused page followed by the same address's response.
  EXPECT_EQ(p.shell.fireMainFrameLoad("data:text/html,hi"), LoadVerdict::stop);
  EXPECT_EQ(p.shell.fireResponse({outside, true, true, std::nullopt, true}), ResponseVerdict::handOver);
  EXPECT_THAT(p.workspace.openedURLs, ElementsAre(outside, outside, outside));
}

// While the board opens, every failed load counts towards giving up; the end
// of one the link policy stopped does not, whatever error it ends with.
TEST_F(ControllerTest, ABoardPageSentElsewhereWhileOpeningIsHandedOverNotCountedAsFailed) {
  launch(up("0.22.10.0"));
  ASSERT_EQ(phase(), Phase::opening);
  const std::string board = "http://127.0.0.1:5055/";
  const std::string welcome = "https://example.org/welcome";
  EXPECT_EQ(p.shell.fireNavigation(nav(board, kUnknown)), NavigationVerdict::allow);
  EXPECT_EQ(p.shell.fireMainFrameLoad(board), LoadVerdict::leave);
  // The server redirects it to another site.
  EXPECT_EQ(p.shell.fireNavigation(nav(welcome, kUnknown, true)), NavigationVerdict::decideAtResponse);
  EXPECT_EQ(p.shell.fireMainFrameLoad(welcome), LoadVerdict::handOver);
  p.shell.fireMainFrameFailure(loadError(-1004, welcome));
  EXPECT_EQ(phase(), Phase::opening);
  EXPECT_EQ(app().loadFailures(), 0);
  EXPECT_THAT(p.workspace.openedURLs, ElementsAre(welcome));
  // A refused page ends the same way.
  EXPECT_EQ(p.shell.fireMainFrameLoad("data:text/html,hi"), LoadVerdict::stop);
  p.shell.fireMainFrameFailure(loadError(-1011, "data:text/html,hi"));
  EXPECT_EQ(app().loadFailures(), 0);

  // The board's own page failing is a failed load.
  p.shell.fireMainFrameFailure(loadError(-1004, board));
  EXPECT_EQ(phase(), Phase::reconnecting);
  EXPECT_EQ(app().loadFailures(), 1);
  EXPECT_EQ(p.workspace.openedURLs.size(), 1u);
}

// WebKitGTK names no requesting frame: the page in the main frame is the one
// asking. The camera and microphone go to the board's page; nothing else to
// anyone, the screen included (notifications: notifications_test.cpp).
TEST_F(ControllerTest, PermissionsCaptureForTheBoardsPageAloneNothingElse) {
  openBoard();
  using K = PermissionKind;
  const K capture[] = {K::camera, K::microphone, K::cameraAndMicrophone};
  const K never[] = {K::screen,    K::geolocation,   K::pointerLock, K::deviceInfo,
                     K::mediaKeys, K::storageAccess, K::clipboard,   K::other};
  const struct {
    std::optional<std::string> page;
    bool granted;
  } pages[] = {
      {"http://127.0.0.1:5055/talk?x=1", true},
      {"blob:http://127.0.0.1:5055/0b5e1d1e-8f0a-4d3c-9d59-2f3c1a9c7e11", true},
      {"http://localhost:5055/talk", false},
      {"http://[::1]:5055/talk", false},
      {"http://127.0.0.1:5066/talk", false},
      {"https://example.org/", false},
      {"data:text/html,hi", false},
      {std::nullopt, false},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.page.value_or("no page"));
    p.shell.view()->currentURL = page.page;
    for (K kind : capture) EXPECT_EQ(p.shell.view()->delegate->decidePermission(kind), page.granted);
    for (K kind : never) EXPECT_FALSE(p.shell.view()->delegate->decidePermission(kind));
  }
}

TEST_F(ControllerTest, DialogsPassTheirAnswersThrough) {
  std::optional<bool> confirmed;
  app().runConfirm("Delete?", [&](bool ok) { confirmed = ok; });
  ASSERT_EQ(p.dialogs.confirms.size(), 1u);
  EXPECT_EQ(p.dialogs.confirms[0].message, "Delete?");
  p.dialogs.confirms[0].done(false);
  EXPECT_EQ(confirmed, false);

  std::vector<std::optional<std::string>> answers;
  app().runPrompt("Name?", "Ada", [&](auto text) { answers.push_back(text); });
  app().runPrompt("Name?", std::nullopt, [&](auto text) { answers.push_back(text); });
  EXPECT_EQ(p.dialogs.prompts[0].defaultText, "Ada");
  EXPECT_EQ(p.dialogs.prompts[1].defaultText, "");
  p.dialogs.prompts[0].done(std::string());
  p.dialogs.prompts[1].done(std::nullopt);
  EXPECT_THAT(answers, ElementsAre(std::optional<std::string>(""), std::nullopt));

  app().runOpenPanel(true, false, [](auto) {});
  EXPECT_EQ(p.dialogs.panels[0].options.message, "Choose a photo or file for Quillory");
  EXPECT_TRUE(p.dialogs.panels[0].options.allowsMultipleSelection);
  EXPECT_FALSE(p.dialogs.panels[0].options.allowsDirectories);

  // A page may always be left: nobody is asked.
  EXPECT_TRUE(app().decideLeavePage());
  EXPECT_EQ(p.dialogs.confirms.size(), 1u);
  EXPECT_EQ(p.dialogs.alerts.size(), 0u);
}

TEST_F(ControllerTest, CameraAndMicrophoneOnlyForTheBoard) {
  EXPECT_TRUE(app().decideMediaCapture("http", "127.0.0.1", 5055));
  EXPECT_FALSE(app().decideMediaCapture("http", "localhost", 5055));
  EXPECT_FALSE(app().decideMediaCapture("http", "::1", 5055));
  EXPECT_FALSE(app().decideMediaCapture("http", "localhost", 5066));
  EXPECT_FALSE(app().decideMediaCapture("http", "127.0.0.1", 0));
  EXPECT_FALSE(app().decideMediaCapture("https", "example.org", 0));
}

// ---- downloads, on a real folder ----

class Downloads : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    folder = root / "Downloads";
    fs::create_directories(folder);
    p.workspace.downloads = folder;
  }
  // The reserved name, as the user will find the file.
  std::optional<fs::path> reserve(DownloadId id, const std::string& name) {
    const auto d = app().decideDownloadDestination(id, name);
    if (!d) return std::nullopt;
    return d->file;
  }
  // What the web view does: writes the whole file where it was told.
  std::optional<DownloadDestination> written(DownloadId id, const std::string& name, const std::string& body) {
    auto d = app().decideDownloadDestination(id, name);
    if (d) writeFile(d->writeTo, body);
    return d;
  }
  fs::path folder;
};

TEST_F(Downloads, NumbersPastExistingFilesWithoutTouchingThem) {
  writeFile(folder / "notes.pdf", "mine");
  writeFile(folder / "notes (2).pdf", "mine too");
  fs::create_directory(folder / "report");
  EXPECT_EQ(reserve(1, "notes.pdf"), folder / "notes (3).pdf");
  EXPECT_EQ(reserve(2, "report"), folder / "report (2)");
  EXPECT_EQ(reserve(3, "archive.tar.gz"), folder / "archive.tar.gz");
  EXPECT_EQ(reserve(4, "archive.tar.gz"), folder / "archive.tar (2).gz");
  EXPECT_EQ(readFile(folder / "notes.pdf"), "mine");
  EXPECT_EQ(readFile(folder / "notes (2).pdf"), "mine too");
}

TEST_F(Downloads, ReservesTheChosenNameAtOnceAndWritesElsewhereInPrivate) {
  const mode_t oldMask = ::umask(022);
  const auto first = app().decideDownloadDestination(1, "same.ics");
  const auto second = app().decideDownloadDestination(2, "same.ics");  // before the first has written
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->file, second->file);
  struct stat st = {};
  ASSERT_EQ(::stat(first->file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The web view writes in a folder nobody else may enter, outside Downloads.
  EXPECT_NE(first->writeTo.parent_path(), folder);
  EXPECT_NE(first->writeTo.parent_path(), second->writeTo.parent_path());
  EXPECT_EQ(first->writeTo.filename(), second->writeTo.filename()) << "a short name of the app's own";
  ASSERT_EQ(::stat(first->writeTo.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(first->writeTo.parent_path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::umask(oldMask);
}

TEST_F(Downloads, HostileNamesStayInsideTheFolder) {
  fs::create_symlink(root / "elsewhere.txt", folder / "link.txt");
  EXPECT_EQ(reserve(1, "../../.ssh/authorized_keys"), folder / "authorized_keys");
  EXPECT_EQ(reserve(2, ".."), folder / "Quillory download");
  EXPECT_EQ(reserve(3, "link.txt"), folder / "link (2).txt");  // a link is taken too
  EXPECT_FALSE(fs::exists(root / "elsewhere.txt"));
}

TEST_F(Downloads, FinishMovesTheFileOntoItsNameAndAnnounces) {
  const auto d = written(7, "notes.pdf", "the notes");
  ASSERT_TRUE(d);
  EXPECT_TRUE(app().downloadDidFinish(7));
  EXPECT_FALSE(app().downloadDidFinish(7));  // already gone
  EXPECT_EQ(readFile(d->file), "the notes");
  EXPECT_FALSE(fs::exists(d->writeTo.parent_path()));
  EXPECT_THAT(p.workspace.announced, ElementsAre(d->file));
  EXPECT_EQ(p.workspace.beeps, 0);
}

TEST_F(Downloads, FailureBeepsAndLeavesNothing) {
  const auto d = written(8, "other.pdf", "half of it");
  ASSERT_TRUE(d);
  app().downloadDidFail(8);
  EXPECT_FALSE(app().downloadDidFinish(8));
  EXPECT_EQ(p.workspace.beeps, 1);
  EXPECT_TRUE(p.workspace.announced.empty());
  EXPECT_FALSE(fs::exists(d->file));
  EXPECT_FALSE(fs::exists(d->writeTo.parent_path()));
}

// Someone swaps the reservation while the download runs: the finished file
// never goes through a link, never replaces what is not ours, and nothing partial stays.
TEST_F(Downloads, AReservationThatIsNoLongerOursIsNeverWrittenThrough) {
  struct Swap {
    const char* name;
    std::function<void(const fs::path& reserved, const fs::path& victim)> swap;
  };
  const Swap swaps[] = {
      {"a link",
       [](const fs::path& r, const fs::path& v) {
         fs::remove(r);
         fs::create_symlink(v, r);
       }},
      {"another file",
       [](const fs::path& r, const fs::path&) {
         writeFile(r.string() + ".other", "");
         fs::rename(r.string() + ".other", r);
       }},
      {"written to", [](const fs::path& r, const fs::path&) { writeFile(r, "someone else's"); }},
      {"gone", [](const fs::path& r, const fs::path&) { fs::remove(r); }},
  };
  DownloadId id = 1;
  for (const auto& s : swaps) {
    SCOPED_TRACE(s.name);
    const fs::path victim = root / "victim";
    writeFile(victim, "precious");
    const auto d = written(id, "report.pdf", "downloaded");
    ASSERT_TRUE(d);
    s.swap(d->file, victim);
    std::string before;
    if (fs::exists(fs::symlink_status(d->file))) before = fs::is_symlink(d->file) ? "link" : readFile(d->file);
    EXPECT_FALSE(app().downloadDidFinish(id++));
    EXPECT_EQ(readFile(victim), "precious");
    if (!before.empty()) {
      EXPECT_EQ(fs::is_symlink(d->file) ? "link" : readFile(d->file), before);
    }
    EXPECT_FALSE(fs::exists(d->writeTo.parent_path()));
    std::error_code ec;
    fs::remove(d->file, ec);
  }
  EXPECT_TRUE(p.workspace.announced.empty());
  EXPECT_EQ(p.workspace.beeps, 4);
}

// An impatient quit, or a crash, never leaves an empty file that looks like a
// download, nor the web view's partial file.
TEST_F(Downloads, AQuitOrACrashLeavesNeitherTheReservedNameNorItsStaging) {
  const fs::path incoming = root / "data" / "incoming";
  // A crash: a run reserves and dies; the next launch removes what it left.
  writeFile(folder / "mine.pdf", "the user's own");
  const pid_t crashed = ::fork();
  ASSERT_GE(crashed, 0);
  if (crashed == 0) {
    const auto d = written(2, "crash.pdf", "half of it");
    ::_exit(d && fs::exists(d->file) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(crashed, &status, 0), crashed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(folder / "crash.pdf"));
  // A download of this run, started before the sweep, is its own and stays.
  const auto running = written(3, "now.pdf", "");
  ASSERT_TRUE(running);
  launch(up("0.22.10.0"));
  advance(1);
  EXPECT_FALSE(fs::exists(folder / "crash.pdf"));
  EXPECT_EQ(readFile(folder / "mine.pdf"), "the user's own");
  EXPECT_TRUE(fs::exists(running->writeTo.parent_path()));
  std::size_t left = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(incoming)) ++left;
  EXPECT_EQ(left, 2u) << "only the running download's staging folder and its record";

  // A quit while it still runs.
  app().applicationWillTerminate();
  EXPECT_FALSE(fs::exists(running->file));
  EXPECT_TRUE(fs::is_empty(incoming));
  EXPECT_EQ(readFile(folder / "mine.pdf"), "the user's own");
}

TEST_F(Downloads, ACrashedRunsReservationThatIsNoLongerEmptyIsKept) {
  const pid_t crashed = ::fork();
  ASSERT_GE(crashed, 0);
  if (crashed == 0) ::_exit(written(1, "kept.pdf", "x") ? 0 : 1);
  ASSERT_EQ(::waitpid(crashed, nullptr, 0), crashed);
  writeFile(folder / "kept.pdf", "the user saved over it");
  launch(up("0.22.10.0"));
  advance(1);
  EXPECT_EQ(readFile(folder / "kept.pdf"), "the user saved over it");
  EXPECT_TRUE(fs::is_empty(root / "data" / "incoming"));
}

// A name that fits the folder fits the staging file too, with the web view's
// temporary suffix (".wkdownload") added.
TEST_F(Downloads, ALongNumberedNameStillFits) {
  std::string stem;
  for (int i = 0; i < 78; ++i) stem += "\u20ac";
  stem += "ab";  // with ".txt", the longest name kept: 240 bytes
  writeFile(folder / (stem + ".txt"), "");
  for (int n = 2; n <= 9; ++n) writeFile(folder / (stem + " (" + std::to_string(n) + ").txt"), "");
  const auto d = written(1, stem + ".txt", "body");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->file, folder / (stem + " (10).txt"));
  EXPECT_LE(d->writeTo.filename().string().size() + std::string(".wkdownload").size(), 255u);
  EXPECT_TRUE(app().downloadDidFinish(1));
  EXPECT_EQ(readFile(d->file), "body");
}

TEST_F(Downloads, AFolderThatCannotTakeTheFileBeepsLikeAFailure) {
  p.workspace.downloads = root / "not-a-folder";
  writeFile(root / "not-a-folder", "");
  EXPECT_EQ(reserve(1, "a.txt"), std::nullopt);
  EXPECT_EQ(p.workspace.beeps, 1);
  p.workspace.downloads.reset();  // no Downloads folder at all: cancelled without a word
  EXPECT_EQ(reserve(2, "a.txt"), std::nullopt);
  EXPECT_EQ(p.workspace.beeps, 1);
}

TEST_F(Downloads, NoFreeNumberedNameMeansNoDestination) {
  writeFile(folder / "full.txt", "");
  for (int n = 2; n <= kMaxDownloadCandidates; ++n) writeFile(folder / ("full (" + std::to_string(n) + ").txt"), "");
  EXPECT_EQ(reserve(1, "full.txt"), std::nullopt);
  EXPECT_FALSE(app().downloadDidFinish(1));
  EXPECT_TRUE(p.workspace.announced.empty());
}

TEST_F(Downloads, NoDownloadsFolderMeansNoDestination) {
  p.workspace.downloads.reset();
  EXPECT_EQ(reserve(1, "a.txt"), std::nullopt);
  p.workspace.downloads = root / "missing";
  EXPECT_EQ(reserve(2, "a.txt"), std::nullopt);
  app().downloadDidFinish(1);
  app().downloadDidFinish(2);
  EXPECT_TRUE(p.workspace.announced.empty());
}

// Each command is greyed out where it would do nothing: Reload until there
// is a board to load (then, on the failure screen, it tries again), zoom until
// the board has been asked for, the page's commands while anything covers it.
TEST_F(ControllerTest, CommandsAreEnabledWhereTheyAct) {
  const auto states = [&] { return p.shell.commands; };
  const CommandStates none{false, false, false};
  launch(down());
  ASSERT_EQ(phase(), Phase::setup);
  EXPECT_EQ(states(), none);
  app().zoomIn();
  app().reloadBoard();
  EXPECT_EQ(p.shell.view()->zoom, 1.0);
  endSetup(0);
  p.probe.fallback = {up("0.22.10.0"), 0};
  p.clock.runPending();
  advance(1);
  ASSERT_EQ(phase(), Phase::opening);
  EXPECT_EQ(states(), (CommandStates{true, true, false}));
  app().didFinish();
  ASSERT_EQ(phase(), Phase::board);
  EXPECT_EQ(states(), (CommandStates{true, true, true}));
  app().didFailProvisional(loadError(-1004, "http://127.0.0.1:5055/"));
  ASSERT_EQ(phase(), Phase::reconnecting);
  EXPECT_EQ(states(), (CommandStates{true, true, false}));
  p.probe.fallback = {down(), 0};
  advance(2 * 10);
  ASSERT_EQ(phase(), Phase::setup);
  EXPECT_EQ(states(), (CommandStates{false, true, false}));
  endSetup(1);
  ASSERT_EQ(phase(), Phase::failed);
  EXPECT_EQ(states(), (CommandStates{true, true, false}));
}

}  // namespace
}  // namespace quillory::testing
