// What the board's page may do: navigate, open windows, ask, record, download.
#include <sys/stat.h>

#include "controller_fixture.h"
#include "core/download_names.h"

namespace quillory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct ActionCase {
  const char* name;
  NavigationAction action;
  NavigationActionPolicy policy;
  bool opensOutside;
};

class NavigationPolicy : public ControllerTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(NavigationPolicy, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(app().decidePolicyForNavigationAction(c.action), c.policy);
  if (c.opensOutside) {
    EXPECT_THAT(p.workspace.openedURLs, ElementsAre(*c.action.url));
  } else {
    EXPECT_THAT(p.workspace.openedURLs, IsEmpty());
  }
}

NavigationAction nav(std::optional<std::string> url, bool mainFrame = true, bool download = false,
                     bool target = true) {
  return NavigationAction{std::move(url), target, mainFrame, download};
}

using P = NavigationActionPolicy;
INSTANTIATE_TEST_SUITE_P(
    Links, NavigationPolicy,
    ::testing::Values(
        ActionCase{"NoURL", nav(std::nullopt), P::cancel, false},
        ActionCase{"NewWindowIsDecidedLater", nav("https://example.org/", true, false, false), P::allow, false},
        ActionCase{"Board", nav("http://127.0.0.1:5055/talk?x=1"), P::allow, false},
        ActionCase{"OutsideSite", nav("https://example.org/course"), P::cancel, true},
        ActionCase{"OutsideSiteInAFrame", nav("https://pay.example.com/", false), P::allow, false},
        ActionCase{"Mail", nav("mailto:someone@example.org"), P::cancel, true},
        ActionCase{"Script", nav("javascript:alert(1)"), P::cancel, false},
        ActionCase{"File", nav("file:///etc/passwd"), P::cancel, false},
        ActionCase{"DownloadFromTheBoard", nav("http://127.0.0.1:5055/export.csv", true, true), P::download,
                   false},
        ActionCase{"DownloadOfData", nav("data:text/csv,a,b", true, true), P::download, false},
        ActionCase{"DataPageRefused", nav("data:text/html,hi"), P::cancel, false},
        ActionCase{"DownloadLinkToAnotherSite", nav("https://example.org/f.pdf", true, true), P::cancel, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ResponsesBecomeDownloadsWhenAttachedOrUnshowable) {
  using R = NavigationResponsePolicy;
  EXPECT_EQ(app().decidePolicyForNavigationResponse({true, "ATTACHMENT; filename=a.html", true}), R::download);
  EXPECT_EQ(app().decidePolicyForNavigationResponse({true, "inline", true}), R::allow);
  EXPECT_EQ(app().decidePolicyForNavigationResponse({true, std::nullopt, false}), R::download);
  EXPECT_EQ(app().decidePolicyForNavigationResponse({false, "attachment", true}), R::allow);
}

TEST_F(ControllerTest, NewWindowsOpenInTheSystemOrNowhere) {
  app().createWebView("http://127.0.0.1:5055/talk");
  app().createWebView("mailto:a@example.org");
  app().createWebView("javascript:alert(1)");
  app().createWebView("blob:http://127.0.0.1:5055/1234");
  app().createWebView(std::nullopt);
  EXPECT_THAT(p.workspace.openedURLs, ElementsAre("http://127.0.0.1:5055/talk", "mailto:a@example.org"));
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
}

TEST_F(ControllerTest, CameraMicrophoneAndSpeechOnlyForTheBoard) {
  EXPECT_TRUE(app().decideMediaCapture("http", "127.0.0.1", 5055));
  EXPECT_TRUE(app().decideSpeechRecognition("http", "localhost", 5055));
  EXPECT_FALSE(app().decideMediaCapture("http", "localhost", 5066));
  EXPECT_FALSE(app().decideMediaCapture("http", "127.0.0.1", 0));
  EXPECT_FALSE(app().decideSpeechRecognition("https", "example.org", 0));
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
  fs::path folder;
};

TEST_F(Downloads, NumbersPastExistingFilesWithoutTouchingThem) {
  writeFile(folder / "notes.pdf", "mine");
  writeFile(folder / "notes (2).pdf", "mine too");
  fs::create_directory(folder / "report");
  EXPECT_EQ(app().decideDownloadDestination(1, "notes.pdf"), folder / "notes (3).pdf");
  EXPECT_EQ(app().decideDownloadDestination(2, "report"), folder / "report (2)");
  EXPECT_EQ(app().decideDownloadDestination(3, "archive.tar.gz"), folder / "archive.tar.gz");
  EXPECT_EQ(app().decideDownloadDestination(4, "archive.tar.gz"), folder / "archive.tar (2).gz");
  EXPECT_EQ(readFile(folder / "notes.pdf"), "mine");
  EXPECT_EQ(readFile(folder / "notes (2).pdf"), "mine too");
}

TEST_F(Downloads, ReservesTheChosenNameAtOnce) {
  const mode_t oldMask = ::umask(022);
  const auto first = app().decideDownloadDestination(1, "same.ics");
  const auto second = app().decideDownloadDestination(2, "same.ics");  // before the first has written
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::umask(oldMask);
}

TEST_F(Downloads, HostileNamesStayInsideTheFolder) {
  fs::create_symlink(root / "elsewhere.txt", folder / "link.txt");
  EXPECT_EQ(app().decideDownloadDestination(1, "../../.ssh/authorized_keys"), folder / "authorized_keys");
  EXPECT_EQ(app().decideDownloadDestination(2, ".."), folder / "Quillory download");
  EXPECT_EQ(app().decideDownloadDestination(3, "link.txt"), folder / "link (2).txt");  // a link is taken too
  EXPECT_FALSE(fs::exists(root / "elsewhere.txt"));
}

TEST_F(Downloads, FinishAnnouncesAndFailureBeeps) {
  const auto file = app().decideDownloadDestination(7, "notes.pdf");
  app().downloadDidFinish(7);
  app().downloadDidFinish(7);  // already gone
  EXPECT_THAT(p.workspace.announced, ElementsAre(*file));
  app().decideDownloadDestination(8, "other.pdf");
  app().downloadDidFail(8);
  app().downloadDidFinish(8);
  EXPECT_EQ(p.workspace.beeps, 1);
  EXPECT_EQ(p.workspace.announced.size(), 1u);
}

TEST_F(Downloads, NoFreeNumberedNameMeansNoDestination) {
  writeFile(folder / "full.txt", "");
  for (int n = 2; n <= kMaxDownloadCandidates; ++n) writeFile(folder / ("full (" + std::to_string(n) + ").txt"), "");
  EXPECT_EQ(app().decideDownloadDestination(1, "full.txt"), std::nullopt);
  app().downloadDidFinish(1);
  EXPECT_TRUE(p.workspace.announced.empty());
}

TEST_F(Downloads, NoDownloadsFolderMeansNoDestination) {
  p.workspace.downloads.reset();
  EXPECT_EQ(app().decideDownloadDestination(1, "a.txt"), std::nullopt);
  p.workspace.downloads = root / "missing";
  EXPECT_EQ(app().decideDownloadDestination(2, "a.txt"), std::nullopt);
  app().downloadDidFinish(1);
  app().downloadDidFinish(2);
  EXPECT_TRUE(p.workspace.announced.empty());
}

}  // namespace
}  // namespace quillory::testing
