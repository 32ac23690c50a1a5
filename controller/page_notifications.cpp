// The page's web notifications: only the board's pages may show them, and
// each goes to the desktop whatever the window shows at the time.
#include <algorithm>
#include <string>

#include "controller/app_delegate.h"
#include "core/link_policy.h"
#include "core/notification_pacing.h"
#include "core/notification_text.h"
#include "core/url.h"

namespace quillory {

namespace {

std::string desktopId(std::uint64_t id) { return "page-notification-" + std::to_string(id); }

}  // namespace

// Granted before the page asks, so that Notification.permission reads
// "granted" on the board from its first load. Frames of other origins are not
// in the list, and WebKit refuses their requests by itself.
std::vector<std::string> AppDelegate::notificationOrigins() { return board_.origins(); }

// The page in the main frame, on the board's address while no other user's
// program listens there. Nobody listening still counts: a board page left on
// screen while its server restarts may still notify.
bool AppDelegate::pageMayNotify() {
  std::optional<std::string> page = webView_ ? webView_->currentURL() : std::nullopt;
  if (!page) return false;
  // A blob's origin is the one of the page that made it.
  if (urlScheme(*page) == "blob") page->erase(0, 5);
  if (!board_.holds(*page)) return false;
  return guardBoardPort() != PortListener::Owner::anotherUser;
}

// Not tied to the phase: a notification the board asks for while the status
// screen covers it is shown all the same.
bool AppDelegate::showNotification(const PageNotification& notification) {
  if (!pageMayNotify()) return false;
  // The page's words as plain text: never markup, controls or a 5 MiB title.
  NotificationText shown = desktopNotificationText(notification.title, notification.body);
  DesktopNotification desktop{desktopId(notification.id), std::move(shown.title), std::move(shown.body)};
  // A burst is paced: the page's latest word waits its turn, replacing any
  // other that waits (which the page sees shown, and the desktop never does).
  const auto offer = notificationPacing_.offer(notification.id, ports_.clock.now().time_since_epoch().count());
  if (offer.showNow) {
    ports_.workspace.showNotification(desktop);
    return true;
  }
  waitingNotification_ = std::move(desktop);
  showWaitingNotificationInTurn();
  return true;
}

void AppDelegate::showWaitingNotificationInTurn() {
  const auto due = notificationPacing_.waitingDue();
  if (!due) {
    notificationTimer_.reset();
    return;
  }
  const double wait = *due - ports_.clock.now().time_since_epoch().count();
  notificationTimer_ = ports_.clock.schedule(Seconds(std::max(0.0, wait)), false, callbacks_.guarded([this] {
    if (notificationPacing_.takeDue(ports_.clock.now().time_since_epoch().count()) && waitingNotification_) {
      ports_.workspace.showNotification(*waitingNotification_);
      waitingNotification_.reset();
    }
    showWaitingNotificationInTurn();
  }));
}

void AppDelegate::notificationClosed(std::uint64_t id) {
  if (notificationPacing_.closeWaiting(id)) {
    waitingNotification_.reset();
    showWaitingNotificationInTurn();
    return;
  }
  ports_.workspace.withdrawNotification(desktopId(id));
}

}  // namespace quillory
