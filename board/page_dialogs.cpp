// The page's alerts, confirmations, prompts and file pickers, and its media permissions.
#include "app/app_delegate.h"
#include "core/link_policy.h"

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

// Only the board's own address, and only while the user's own server listens
// there: a page served before another user's program took the port over, or
// one whose server has gone, gets nothing.
bool AppDelegate::decideMediaCapture(const std::string& scheme, const std::string& host, std::int64_t port) {
  if (!mediaAllowed(scheme, host, port, config_.port, BoardHosts::probedAddress)) return false;
  const PortListener::Owner owner = boardPortOwner();
  return owner == PortListener::Owner::us || owner == PortListener::Owner::unknown;
}

bool AppDelegate::decideSpeechRecognition(const std::string& scheme, const std::string& host, std::int64_t port) {
  return decideMediaCapture(scheme, host, port);
}

}  // namespace quillory
