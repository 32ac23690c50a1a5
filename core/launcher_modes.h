#pragma once
// Which modes a setup script can be run in beside "serve", as it declares
// them in a comment near its top:
//
//   # quillory-launcher-modes: serve stop repair
//
// The declaration is read, never asked of the script by running it: a script
// that knows only "serve" would take any other mode for "serve".
#include <cstddef>
#include <string_view>

namespace quillory {

struct LauncherModes {
  bool stop = false;    // stops the board server its own setup started
  bool repair = false;  // reinstalls the board, keeping its data, and starts it
  bool operator==(const LauncherModes&) const = default;
};

// How much of the script's start is read for the declaration.
inline constexpr std::size_t kLauncherModesHead = 8192;

// The modes `head` (the script's first bytes) declares. The first declaring
// line counts; unknown words are skipped; nothing declared: serve alone.
LauncherModes launcherModes(std::string_view head);

}  // namespace quillory
