#pragma once
// Fixed settings (K) and locations (Paths).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "build_info.h"

namespace quillory::K {

// Read from the environment once, at first use (thread-safe).
std::int64_t port();                  // QUILLORY_SHELL_PORT or 5055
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
std::filesystem::path dataHome();     // QUILLORY_DATA_HOME ("~" expanded) or $XDG_DATA_HOME/quillory-desk
std::filesystem::path logs();         // dataHome / "logs"
std::optional<std::filesystem::path> webkitOverride();  // QUILLORY_WEBKIT_DIR ("~" expanded)
std::filesystem::path webkitRoot();   // override, else $XDG_DATA_HOME
// The installation prefix holding bin/ and share/ (the bundle), from /proc/self/exe.
std::optional<std::filesystem::path> bundle();
// <bundle>/share/quillory-desk
std::optional<std::filesystem::path> resourcesFolder();
std::optional<std::filesystem::path> setupScript(const std::optional<std::filesystem::path>& resources);
// app/VERSION below the resources folder, trimmed; else the compiled-in version.
std::optional<std::string> bundledVersion(const std::optional<std::filesystem::path>& resources,
                                          std::optional<std::string_view> shortVersion = QUILLORY_SHORT_VERSION);

}  // namespace quillory::Paths
