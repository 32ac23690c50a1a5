#pragma once
// Which items of the page's right-click menu the window keeps. The app has one
// window, every link follows the link rule, and developer tools show only when
// asked for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link_policy.h"

namespace quillory {

// The web view's menu items by what they do.
enum class MenuAction {
  separator,
  openLink,
  openLinkInNewWindow,
  downloadLink,
  copyLink,
  openImageInNewWindow,
  downloadImage,
  copyImage,
  copyImageAddress,
  openFrameInNewWindow,
  openVideoInNewWindow,
  openAudioInNewWindow,
  downloadVideo,
  downloadAudio,
  copyVideoAddress,
  copyAudioAddress,
  back,
  forward,
  stop,
  reload,
  copy,
  cut,
  paste,
  pasteAsPlainText,
  deleteText,
  selectAll,
  inputMethods,
  unicode,
  insertEmoji,
  spellingGuess,
  noGuessesFound,
  ignoreSpelling,
  learnSpelling,
  ignoreGrammar,
  fontMenu,
  bold,
  italic,
  underline,
  outline,
  mediaControls,  // play, pause, mute, loop, controls, full screen
  inspectElement,
  other,  // an item nobody has reviewed (a page's own, a newer engine's)
};

// What the right click was on.
struct MenuHit {
  std::optional<std::string> link;
  std::optional<std::string> image;
  std::optional<std::string> media;  // video or audio
  bool editable = false;
  bool selection = false;
};

struct MenuRules {
  std::int64_t boardPort = 0;
  BoardHosts boardHosts = BoardHosts::probedAddress;
  bool developerTools = false;
};

// The indices of the items that stay, in order, with no separator first,
// last, or next to another.
std::vector<std::size_t> keptMenuItems(const std::vector<MenuAction>& items, const MenuHit& hit,
                                       const MenuRules& rules);

// A short name for the trace ("open-link", "spelling-guess", …).
std::string_view menuActionName(MenuAction action);

}  // namespace quillory
