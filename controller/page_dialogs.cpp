// The page's alerts, confirmations, prompts and file pickers, leaving the page,
// and its permissions.
#include "controller/app_delegate.h"
#include "core/link_policy.h"
#include "core/url.h"

namespace quillory {

void AppDelegate::runAlert(const std::string& message, std::function<void()> done) {
  ports_.dialogs.alert(message, std::move(done));
}

void AppDelegate::runConfirm(const std::string& message, std::function<void(bool)> done) {
  ports_.dialogs.confirm(message, std::move(done));
}

void AppDelegate::runPrompt(const std::string& prompt, const std::optional<std::string>& defaultText,
                            std::function<void(std::optional<std::string>)> done) {
  ports_.dialogs.prompt(prompt, defaultText.value_or(""), std::move(done));
}

void AppDelegate::runOpenPanel(bool allowsMultipleSelection, bool allowsDirectories,
                               std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  OpenPanelOptions options;
  options.allowsMultipleSelection = allowsMultipleSelection;
  options.allowsDirectories = allowsDirectories;
  options.message = config_.texts(TextId::openPanelMessage);
  ports_.dialogs.openPanel(options, std::move(done));
}

// No question on leaving a page: it may always go.
bool AppDelegate::decideLeavePage() { return true; }

// The camera, the microphone and notifications only, and only for the board.
// A request names no frame: the page in the main frame is the one asking
// (frames of other origins have no capture API at all, and WebKit refuses
// their notification requests before asking). The screen is never the
// board's: sharing it would show the page whatever else is on it, unasked.
bool AppDelegate::decidePermission(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::camera:
    case PermissionKind::microphone:
    case PermissionKind::cameraAndMicrophone: break;
    case PermissionKind::notifications: return pageMayNotify();
    case PermissionKind::screen:
    case PermissionKind::geolocation:
    case PermissionKind::pointerLock:
    case PermissionKind::deviceInfo:
    case PermissionKind::mediaKeys:
    case PermissionKind::storageAccess:
    case PermissionKind::clipboard:
    case PermissionKind::other: return false;
  }
  std::optional<std::string> page = webView_ ? webView_->currentURL() : std::nullopt;
  if (!page) return false;
  // A blob's origin is the one of the page that made it.
  if (urlScheme(*page) == "blob") page->erase(0, 5);
  const auto origin = parseUrl(*page);
  if (!origin) return false;
  return decideMediaCapture(origin->scheme, origin->host.value_or(""), origin->port.value_or(0));
}

// Only the board's own address, and only while the user's own server listens
// there: a page served before another user's program took the port over, or
// one whose server has gone, gets nothing.
bool AppDelegate::decideMediaCapture(const std::string& scheme, const std::string& host, std::int64_t port) {
  if (!board_.allowsCapture(scheme, host, port)) return false;
  const PortListener::Owner owner = guardBoardPort();
  return owner == PortListener::Owner::us || owner == PortListener::Owner::unknown;
}

}  // namespace quillory
