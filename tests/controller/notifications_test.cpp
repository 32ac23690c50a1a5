// Web notifications: the board's own pages alone, on the desktop whatever the
// window shows.
#include "controller_fixture.h"

namespace quillory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Owner = PortListener::Owner;

MATCHER_P3(IsDesktopNotification, id, title, body, "") {
  return arg.id == id && arg.title == title && arg.body == body;
}

// WebKit names no origin with either question: the page in the main frame is
// the one asking (it refuses frames of other origins by itself). Both answers
// follow that page and who listens at the board's address.
TEST_F(ControllerTest, NotificationsForTheBoardsOwnPageAlone) {
  openBoard();
  BoardViewDelegate& view = *p.shell.view()->delegate;
  // Granted before any page asks: the probed address alone, as the link rule counts the board.
  EXPECT_THAT(view.notificationOrigins(), ElementsAre("http://127.0.0.1:5055"));

  const struct {
    std::optional<std::string> page;
    Owner owner;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:5055/talk?x=1", Owner::us, true},
      {"http://127.0.0.1:5055/", Owner::unknown, true},
      // The server is restarting; the page is still the board's.
      {"http://127.0.0.1:5055/talk", Owner::nobody, true},
      {"blob:http://127.0.0.1:5055/0b5e1d1e-8f0a-4d3c-9d59-2f3c1a9c7e11", Owner::us, true},
      {"http://localhost:5055/talk", Owner::us, false},
      {"http://[::1]:5055/talk", Owner::us, false},
      {"https://127.0.0.1:5055/talk", Owner::us, false},
      {"http://127.0.0.1:5066/talk", Owner::us, false},
      {"https://example.org/", Owner::us, false},
      {"data:text/html,hi", Owner::us, false},
      {"about:blank", Owner::us, false},
      {std::nullopt, Owner::us, false},
      // Last: another user's program at the address puts up the failure screen.
      {"http://127.0.0.1:5055/talk", Owner::anotherUser, false},
  };
  std::uint64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.value_or("no page") + " owner " + std::to_string(static_cast<int>(c.owner)));
    p.shell.view()->currentURL = c.page;
    p.sockets.answers[Loopback::v4] = PortListener{c.owner, c.owner == Owner::us ? 1000u : 65534u, "", ""};
    const std::size_t before = p.workspace.notifications.size();
    EXPECT_EQ(view.decidePermission(PermissionKind::notifications), c.allowed);
    EXPECT_EQ(view.showNotification({++id, "Reminder", "Standup in 5 minutes"}), c.allowed);
    ASSERT_EQ(p.workspace.notifications.size(), before + (c.allowed ? 1 : 0));
    if (c.allowed) {
      EXPECT_THAT(p.workspace.notifications.back(),
                  IsDesktopNotification("page-notification-" + std::to_string(id), "Reminder", "Standup in 5 minutes"));
    }
  }
}

// The status screen over the board (a failed load, reconnecting) hides the
// page, not its notifications; the page's close() withdraws the same one.
TEST_F(ControllerTest, ANotificationUnderTheStatusScreenIsStillShownAndWithdrawnByItsPage) {
  openBoard();
  p.shell.view()->currentURL = kTalk;
  app().didFailProvisional(loadError(-1004, kTalk));
  ASSERT_EQ(phase(), Phase::reconnecting);
  ASSERT_FALSE(screen().hidden);
  p.sockets.answers[Loopback::v4] = PortListener{Owner::nobody, 0, "", ""};

  BoardViewDelegate& view = *p.shell.view()->delegate;
  EXPECT_TRUE(view.showNotification({7, "Build finished", ""}));
  EXPECT_TRUE(view.showNotification({8, "Deploy finished", "all green"}));
  ASSERT_EQ(p.workspace.notifications.size(), 2u);
  EXPECT_THAT(p.workspace.notifications[0], IsDesktopNotification("page-notification-7", "Build finished", ""));
  EXPECT_THAT(p.workspace.withdrawnNotifications, IsEmpty());
  view.notificationClosed(7);
  EXPECT_THAT(p.workspace.withdrawnNotifications, ElementsAre("page-notification-7"));
  EXPECT_EQ(phase(), Phase::reconnecting);
}

// A page that notifies 1,000 times at once: five reach the desktop, then its
// latest word once a second; what it closes before its turn never shows, and
// every one it closes after showing is withdrawn.
TEST_F(ControllerTest, ABurstIsPacedAndEveryCloseIsKept) {
  openBoard();
  BoardViewDelegate& view = *p.shell.view()->delegate;
  p.shell.view()->currentURL = "http://127.0.0.1:5055/talk";
  for (std::uint64_t id = 1; id <= 1000; ++id) EXPECT_TRUE(view.showNotification({id, "n" + std::to_string(id), ""}));
  ASSERT_EQ(p.workspace.notifications.size(), 5u);
  advance(0.5);
  EXPECT_EQ(p.workspace.notifications.size(), 5u);
  advance(0.5);
  ASSERT_EQ(p.workspace.notifications.size(), 6u);
  EXPECT_EQ(p.workspace.notifications.back().title, "n1000");  // the latest, not the sixth
  advance(10);
  EXPECT_EQ(p.workspace.notifications.size(), 6u);  // nothing else waited

  // Closed while waiting: never shown, nothing to withdraw; closed once shown: withdrawn.
  for (std::uint64_t id = 1001; id <= 1006; ++id) view.showNotification({id, "n" + std::to_string(id), ""});
  ASSERT_EQ(p.workspace.notifications.size(), 11u);  // a quiet spell gave the burst back
  view.notificationClosed(1006);
  view.notificationClosed(1005);
  advance(5);
  EXPECT_EQ(p.workspace.notifications.size(), 11u);
  EXPECT_THAT(p.workspace.withdrawnNotifications, ElementsAre("page-notification-1005"));
}

}  // namespace
}  // namespace quillory::testing
