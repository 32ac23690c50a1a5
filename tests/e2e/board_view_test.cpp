// The WebKitGTK board view against a real loopback server: what it reports to
// the controller for a page that loads, a port nobody listens on, and a
// server that never answers (the app's own timeout). Needs a display: run
// under tests/support/headless-run.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller/app_delegate.h"
#include "core/load_errors.h"
#include "core/url.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/gtk/board_web_view.h"
#include "tests/support/main_loop.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using testing::runFor;
using testing::runUntil;

// Records what the view reports of its loads; its questions go to the controller.
struct Recorder final : BoardViewDelegate {
  // Null until makeView sets it, and the forwarding methods below use it without a check. The view
  // may therefore ask its questions only between makeView and the reset in TearDown.
  std::unique_ptr<AppDelegate> controller;
  std::vector<std::string> events;
  std::vector<LoadError> failures;
  // A kept failure adds to both lists, so a test can wait for failures to fill and then compare
  // events. The lists don't share indexes, since commits and finishes go to events alone. A
  // cancellation adds to neither.
  void record(const char* event, const LoadError& e) {
    if (isCancellation(e.domain, e.code)) return;
    events.push_back(event);
    failures.push_back(e);
  }
  void didCommit() override { events.push_back("commit"); }
  void didFinish() override { events.push_back("finish"); }
  // Logged as "timeout" and not passed on to the controller, while mainFrameLoadFailed logs "fail"
  // and does pass it on. The label tells a test which of the two callbacks a failure came through.
  void didFailProvisional(const LoadError& e) override { record("timeout", e); }
  void webProcessTerminated() override { events.push_back("terminated"); }

  std::vector<std::string> navigations;
  NavigationVerdict decideNavigation(const NavigationAction& a) override {
    // A navigation without a URL still adds an entry, an empty one, so the list has one entry for
    // each question asked.
    navigations.push_back(a.url.value_or(""));
    return controller->decideNavigation(a);
  }
  LoadVerdict decideMainFrameLoad(const std::string& url) override { return controller->decideMainFrameLoad(url); }
  ResponseVerdict decideResponse(const NavigationResponse& r) override { return controller->decideResponse(r); }
  void mainFrameLoadFailed(const LoadError& e) override {
    // A cancellation ends only record's own work: the controller still hears of it on the next
    // line.
    record("fail", e);
    controller->mainFrameLoadFailed(e);
  }
  NavigationVerdict decideNewWindow(const std::optional<std::string>& url) override {
    return controller->decideNewWindow(url);
  }
  void runAlert(const std::string& m, std::function<void()> done) override { controller->runAlert(m, done); }
  void runConfirm(const std::string& m, std::function<void(bool)> done) override { controller->runConfirm(m, done); }
  void runPrompt(const std::string& m, const std::optional<std::string>& d,
                 std::function<void(std::optional<std::string>)> done) override {
    controller->runPrompt(m, d, done);
  }
  void runOpenPanel(bool multiple, bool directories,
                    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override {
    controller->runOpenPanel(multiple, directories, done);
  }
  bool decideLeavePage() override { return controller->decideLeavePage(); }
  bool decidePermission(PermissionKind kind) override { return controller->decidePermission(kind); }
  std::optional<DownloadDestination> decideDownloadDestination(DownloadId id, const std::string& name) override {
    return controller->decideDownloadDestination(id, name);
  }
  bool downloadDidFinish(DownloadId id) override { return controller->downloadDidFinish(id); }
  void downloadDidFail(DownloadId id) override { controller->downloadDidFail(id); }
  std::vector<std::size_t> decideContextMenu(const std::vector<MenuAction>& items, const MenuHit& hit) override {
    return controller->decideContextMenu(items, hit);
  }
};

// A loopback server: "/" is a page that shows its User-Agent, "/hang" never answers.
struct Server {
  SoupServer* soup = soup_server_new(nullptr, nullptr);
  std::string agent;
  std::vector<SoupServerMessage*> hanging;
  int port = 0;
  Server() {
    soup_server_add_handler(
        soup, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
          auto* self = static_cast<Server*>(data);
          if (std::string_view(path) == "/hang") {
            // Without the pause libsoup would send a response as soon as this handler returned.
            // The message is kept so that the destructor can resume it.
            soup_server_message_pause(msg);
            self->hanging.push_back(msg);
            return;
          }
          const char* ua = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "User-Agent");
          // A request without the header gives null, which a std::string can't be built from.
          self->agent = ua ? ua : "";
          soup_server_message_set_status(msg, 200, nullptr);
          static const char body[] = "<!doctype html><title>t</title><p>board";
          // The body is static because SOUP_MEMORY_STATIC lets libsoup use the bytes without a
          // copy, after this handler has returned. The 1 taken off leaves out the terminating zero
          // that sizeof counts.
          soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, body, sizeof body - 1);
        },
        this, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    g_assert_no_error(error);
    GSList* uris = soup_server_get_uris(soup);
    port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~Server() {
    // Paused messages are resumed before the server disconnects and its last reference here is
    // dropped.
    for (SoupServerMessage* m : hanging) soup_server_message_unpause(m);
    soup_server_disconnect(soup);
    g_object_unref(soup);
  }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

class BoardViewTest : public ::testing::Test {
 protected:
  void SetUp() override { makeView(server.port); }
  // The board lives on `boardPort`: the view hands any other page to the desktop.
  void makeView(int boardPort) {
    // SetUp has already built a view for the server's port, so a test that calls this again must
    // first take that one down. The recorder isn't emptied: whatever it noted before the rebuild
    // stays in its lists.
    if (window != nullptr) TearDown();
    config.applicationVersion = "1.2.3";
    config.zoom = 1.25;
    AppConfig app;
    app.port = boardPort;
    // The controller has to exist before the view does, because the view is handed the recorder,
    // which passes its questions on to it.
    recorder.controller = std::make_unique<AppDelegate>(platform.ports(), app);
    view = std::make_unique<WebKitBoardView>(config, recorder);
    window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), view->widget());
    gtk_window_present(GTK_WINDOW(window));
  }
  void TearDown() override {
    // The view goes first, while the controller can still answer it. The window is set to null at
    // the end so that makeView can tell there is nothing left to take down.
    view.reset();
    recorder.controller.reset();
    gtk_window_destroy(GTK_WINDOW(window));
    window = nullptr;
  }
  // Members are destroyed in reverse order, so the platform outlives the recorder, whose
  // controller was built on the platform's ports.
  Server server;
  fake::FakePlatform platform;
  BoardViewConfig config;
  Recorder recorder;
  std::unique_ptr<WebKitBoardView> view;
  GtkWidget* window = nullptr;
};

TEST_F(BoardViewTest, APageCommitsThenFinishesWithTheAppsUserAgentAndZoom) {
  view->load(server.url("/"), Seconds(20));
  // Counts events instead of looking for "finish", so an unexpected event ends the wait too and
  // shows in the comparison. The 30 s exceed the load's own 20 s limit, leaving the view time to
  // report a timeout itself.
  ASSERT_TRUE(runUntil([&] { return recorder.events.size() >= 2; }, 30s));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"commit", "finish"}));
  // The app's own loads are new navigations too: what the link policy stopped
  // at that address before is decided afresh.
  EXPECT_EQ(recorder.navigations, std::vector<std::string>{server.url("/")});
  // Only the end is compared, since what comes before it is the engine's own text. The version is
  // the one makeView put in the config.
  EXPECT_TRUE(server.agent.ends_with(" QuilloryMac/1.2.3")) << server.agent;
  EXPECT_DOUBLE_EQ(view->zoom(), 1.25);
  EXPECT_EQ(view->currentURL(), server.url("/"));
}

TEST_F(BoardViewTest, NobodyListeningIsCannotConnectForThatURL) {
  // Both values are copied out because the server is destroyed at the end of the block, which
  // stops it listening.
  std::string closed;
  int closedPort = 0;
  {
    Server gone;  // a port that was just free again
    closed = gone.url("/");
    closedPort = gone.port;
  }
  // The board has to be on the closed port: otherwise the link policy would send the address to
  // the desktop and no connection would be tried.
  makeView(closedPort);
  view->load(closed, Seconds(20));
  ASSERT_TRUE(runUntil([&] { return !recorder.failures.empty(); }, 30s));
  EXPECT_EQ(recorder.failures[0].domain, kURLErrorDomain);
  EXPECT_EQ(recorder.failures[0].code, urlerror::cannotConnectToHost);
  EXPECT_EQ(recorder.failures[0].failingURL, closed);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"fail"}));
}

TEST_F(BoardViewTest, AServerThatNeverAnswersTimesOutOnce) {
  view->load(server.url("/hang"), Seconds(1));
  ASSERT_TRUE(runUntil([&] { return !recorder.failures.empty(); }, 30s));
  EXPECT_EQ(recorder.failures[0].domain, kURLErrorDomain);
  EXPECT_EQ(recorder.failures[0].code, urlerror::timedOut);
  EXPECT_EQ(recorder.failures[0].failingURL, server.url("/hang"));
  // The stop that follows is a cancellation, not a second failure.
  runFor(1.5s);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"timeout"}));
}

TEST_F(BoardViewTest, APageOfAnotherPortInTheMainFrameGoesToTheDesktopUnshown) {
  // A server on port 40000 puts the board on 40001. After 65535 there is no next port, so 1 is
  // used.
  makeView(server.port + 1 == 65536 ? 1 : server.port + 1);  // the served page is not the board
  view->load(server.url("/"), Seconds(20));
  ASSERT_TRUE(runUntil([&] { return !platform.workspace.openedURLs.empty(); }, 30s));
  EXPECT_EQ(platform.workspace.openedURLs, std::vector<std::string>{server.url("/")});
  // The desktop gets the URL before the load has ended, so late events are given another second.
  // With no events the loops below pass; a "commit" or a "finish" fails the first one.
  runFor(1.0s);
  // Stopped by the link policy: never shown, and what ends is that page's load,
  // which the controller knows it stopped.
  for (const auto& e : recorder.events) EXPECT_EQ(e, "fail");
  for (const auto& e : recorder.failures) EXPECT_EQ(normalizedAddress(e.failingURL.value_or("")), server.url("/"));
  EXPECT_EQ(platform.workspace.openedURLs.size(), 1u);
}

}  // namespace
}  // namespace quillory

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Ends the program if no display can be opened, so the tests don't run without one.
  gtk_init();
  return RUN_ALL_TESTS();
}
