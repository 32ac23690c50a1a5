#pragma once
// The application's single controller. Talks to the platform only through Ports.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "platform/ports.h"
#include "ui/ready_view.h"

namespace quillory {

enum class Phase { checking, setup, waiting, failed, opening, board, reconnecting, misplaced };

// What the process was started with; production fills it from K and Paths.
struct AppConfig {
  std::int64_t port = 5055;
  std::optional<double> stallOverride;
  std::optional<std::filesystem::path> resourcesFolder;  // holds setup.sh and app/VERSION
  std::filesystem::path bundlePath;                      // the installed copy (prefix)
  std::string bundleIdentifier = "com.quillory.Desk";
  std::optional<std::string> shortVersion;               // compiled-in app version
  static AppConfig fromEnvironment();
};

// ---- what the web view asks (WebKit front ends translate to these) ----
enum class NavigationActionPolicy { allow, cancel, download };
enum class NavigationResponsePolicy { allow, download };

struct NavigationAction {
  std::optional<std::string> url;
  bool hasTargetFrame = true;   // false: the page asks for a new window
  bool mainFrame = true;
  bool shouldPerformDownload = false;  // a link with a download attribute
};

struct NavigationResponse {
  bool isHTTP = false;
  std::optional<std::string> contentDisposition;
  bool canShowMIMEType = true;
};

using DownloadId = std::uintptr_t;

class AppDelegate final : public BoardViewDelegate {
 public:
  AppDelegate(Ports ports, AppConfig config);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // application life
  void applicationDidFinishLaunching();
  void applicationWillTerminate();

  // actions of the status screen and the menus
  void tryAgain();
  void showLog();
  void cancelSetup();
  void revealCopy();
  void quit();
  void reloadBoard();
  void actualSize();
  void zoomIn();
  void zoomOut();
  void about();

  // link policy
  NavigationActionPolicy decidePolicyForNavigationAction(const NavigationAction& action);
  NavigationResponsePolicy decidePolicyForNavigationResponse(const NavigationResponse& response);
  void createWebView(const std::optional<std::string>& url);  // never opens a second window

  // page dialogs and permissions (each completion is called exactly once)
  void runAlert(const std::string& message, std::function<void()> done);
  void runConfirm(const std::string& message, std::function<void(bool)> done);
  void runPrompt(const std::string& prompt, const std::optional<std::string>& defaultText,
                 std::function<void(std::optional<std::string>)> done);
  void runOpenPanel(bool allowsMultipleSelection, bool allowsDirectories,
                    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done);
  bool decideMediaCapture(const std::string& scheme, const std::string& host, std::int64_t port);
  bool decideSpeechRecognition(const std::string& scheme, const std::string& host, std::int64_t port);

  // downloads: the destination is reserved (created empty, exclusively) before it is returned
  std::optional<std::filesystem::path> decideDownloadDestination(DownloadId id, const std::string& suggestedName);
  void downloadDidFinish(DownloadId id);
  void downloadDidFail(DownloadId id);

  // BoardViewDelegate
  void didCommit() override;
  void didFinish() override;
  void didFailProvisional(const LoadError& error) override;
  void webProcessTerminated() override;

  // observation (tests, the GTK shell)
  Phase phase() const { return phase_; }
  ReadyView& ready() { return ready_; }
  const ReadyView& ready() const { return ready_; }

 private:
  // Fields in the order of the field table; operations grouped by subsystem.
  Ports ports_;
  AppConfig config_;
  ReadyView ready_;
  Phase phase_ = Phase::checking;
};

}  // namespace quillory
