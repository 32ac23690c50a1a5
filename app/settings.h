#pragma once
// Fixed settings (K), locations (Paths), and what the process was started
// with (AppConfig).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "build_info.h"
#include "core/launcher_modes.h"
#include "core/texts.h"

namespace quillory::K {

// Read from the environment once, at first use (thread-safe).
std::int64_t port();                    // QUILLORY_SHELL_PORT or 5055
std::optional<double> stallOverride();  // QUILLORY_SHELL_STALL_SECONDS

inline constexpr std::string_view frameName = "QuilloryDeskMainWindow";
inline constexpr std::string_view zoomKey = "QuilloryPageZoom";
inline constexpr double defaultWidth = 1320, defaultHeight = 860;
inline constexpr double minWidth = 900, minHeight = 600;
inline constexpr std::int64_t reconnectTriesBeforeSetup = 10;
inline constexpr std::int64_t maxLoadFailures = 5;
inline constexpr std::int32_t setupBusyStatus = 75;
inline constexpr double maxWaitForOtherSetup = 2400.0;
inline constexpr std::string_view appId = QUILLORY_APP_ID;

}  // namespace quillory::K

namespace quillory::Paths {

// Recomputed at every use.
std::filesystem::path dataHome();  // QUILLORY_DATA_HOME ("~" expanded) or $XDG_DATA_HOME/quillory-desk
std::filesystem::path logs();      // dataHome / "logs"
std::optional<std::filesystem::path> webkitOverride();  // QUILLORY_WEBKIT_DIR ("~" expanded)
std::filesystem::path webkitRoot();                     // override, else $XDG_DATA_HOME
// The installation prefix holding bin/ and share/ (the bundle), from /proc/self/exe.
std::optional<std::filesystem::path> bundle();
// <bundle>/share/quillory-desk
std::optional<std::filesystem::path> resourcesFolder();
std::optional<std::filesystem::path> setupScript(const std::optional<std::filesystem::path>& resources);
// The modes the script declares beside "serve" (none when it cannot be read).
LauncherModes setupScriptModes(const std::optional<std::filesystem::path>& script);
// app/VERSION below the resources folder, trimmed; else the compiled-in version.
std::optional<std::string> bundledVersion(const std::optional<std::filesystem::path>& resources,
                                          std::optional<std::string_view> shortVersion = QUILLORY_SHORT_VERSION);

}  // namespace quillory::Paths

namespace quillory {

// What the process was started with; production fills it from K and Paths.
struct AppConfig {
  std::int64_t port = 5055;
  std::optional<double> stallOverride;
  std::optional<std::filesystem::path> resourcesFolder;  // holds setup.sh and app/VERSION
  std::filesystem::path bundlePath;                      // the installed copy (prefix)
  std::string bundleIdentifier = "com.quillory.Desk";
  std::optional<std::string> shortVersion;  // compiled-in app version
  Texts texts{macTexts()};                  // what the user reads; each front end picks its table
  bool keepOlderServer = false;             // QUILLORY_SHELL_KEEP_SERVER is exactly "1"
  bool developerTools = false;              // QUILLORY_DESK_DEVELOPER_TOOLS is exactly "1"
  static AppConfig fromEnvironment();
};

}  // namespace quillory
