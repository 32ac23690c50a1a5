#include <gtest/gtest.h>

#include <algorithm>

#include "core/context_menu.h"

namespace quillory {
namespace {

using Action = MenuAction;

// The names of the items that stay, separators as "|".
std::string kept(const std::vector<MenuAction>& items, const MenuHit& hit, bool developerTools = false) {
  std::string out;
  // 5055 is the port used by the board links in these tests. Each index points back into items, so
  // equal actions, such as three spelling guesses, stay apart.
  for (std::size_t i : keptMenuItems(items, hit, {5055, BoardHosts::probedAddress, developerTools})) {
    if (!out.empty()) out += ' ';
    out += items[i] == Action::separator ? std::string("|") : std::string(menuActionName(items[i]));
  }
  return out;
}

MenuHit link(const char* url) {
  MenuHit hit;
  hit.link = url;
  return hit;
}

// The menus WebKit builds, in its order.
const std::vector<MenuAction> kLinkMenu = {Action::openLink, Action::openLinkInNewWindow, Action::downloadLink,
                                           Action::copyLink};

struct MenuLinkCase {
  const char* url;
  const char* expected;
};

TEST(ContextMenu, LinksFollowTheLinkRuleInOneWindow) {
  // Opening and downloading are judged separately: a mailto link can be opened but not fetched, a
  // data link the other way round. Copying stays in every row, and the new-window item goes in
  // every row.
  const std::vector<MenuLinkCase> cases = {
      {"http://127.0.0.1:5055/talk", "open-link download-link copy-link"},
      {"https://outside.example/page", "open-link download-link copy-link"},
      // another site on this computer is outside too
      {"http://localhost:5055/talk", "open-link download-link copy-link"},
      {"mailto:ada@example.org", "open-link copy-link"},
      // nowhere to open, nothing to fetch
      {"javascript:alert(1)", "copy-link"},
      {"file:///etc/passwd", "copy-link"},
      {"x-custom-app://open", "copy-link"},
      {"data:text/html,hi", "download-link copy-link"},
      {"blob:http://127.0.0.1:5055/1234", "open-link download-link copy-link"},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(kLinkMenu, link(c.url)), c.expected) << c.url;
}

TEST(ContextMenu, NothingOpensInAnotherWindow) {
  MenuHit hit;
  hit.link = "http://127.0.0.1:5055/talk";
  hit.image = "http://127.0.0.1:5055/a.png";
  hit.media = "http://127.0.0.1:5055/a.mp4";
  const std::vector<MenuAction> items = {// clang-format off
      Action::openLink,           Action::openLinkInNewWindow, Action::downloadLink,     Action::copyLink,         Action::separator,
      Action::openImageInNewWindow, Action::downloadImage,     Action::copyImage,        Action::copyImageAddress, Action::separator,
      Action::openVideoInNewWindow, Action::openAudioInNewWindow, Action::downloadVideo, Action::downloadAudio,    Action::copyVideoAddress,
      Action::copyAudioAddress,   Action::mediaControls,       Action::separator,        Action::openFrameInNewWindow};
                                         // clang-format on
  EXPECT_EQ(kept(items, hit),
            "open-link download-link copy-link | download-image copy-image copy-image-address | download-video "
            "download-audio copy-video-address copy-audio-address media-controls");
  // a download needs something to fetch
  MenuHit none;
  EXPECT_EQ(kept({Action::downloadImage, Action::downloadVideo, Action::downloadAudio, Action::downloadLink}, none),
            "");
}

TEST(ContextMenu, EditingSpellingAndPageItemsStay) {
  MenuHit field;
  field.editable = true;
  field.selection = true;
  const std::vector<MenuAction> spelling = {// clang-format off
      Action::spellingGuess, Action::spellingGuess, Action::spellingGuess, Action::separator, Action::ignoreSpelling, Action::learnSpelling,
      Action::ignoreGrammar, Action::separator,     Action::cut,           Action::copy,      Action::paste,          Action::pasteAsPlainText,
      Action::deleteText,    Action::separator,     Action::selectAll,     Action::separator, Action::insertEmoji,    Action::unicode,
      Action::inputMethods,  Action::fontMenu,      Action::bold,          Action::italic,    Action::underline,      Action::outline};
                                            // clang-format on
  EXPECT_EQ(kept(spelling, field),
            "spelling-guess spelling-guess spelling-guess | ignore-spelling learn-spelling ignore-grammar | cut copy "
            "paste paste-as-plain-text delete | select-all | insert-emoji unicode input-methods font bold italic "
            "underline outline");
  EXPECT_EQ(kept({Action::noGuessesFound, Action::separator, Action::ignoreSpelling}, field),
            "no-guesses-found | ignore-spelling");
  EXPECT_EQ(kept({Action::back, Action::forward, Action::stop, Action::reload}, {}), "back forward stop reload");
}

TEST(ContextMenu, DeveloperToolsOnlyWhenAskedFor) {
  const std::vector<MenuAction> page = {Action::back, Action::forward, Action::reload, Action::separator,
                                        Action::inspectElement};
  EXPECT_EQ(kept(page, {}), "back forward reload");
  EXPECT_EQ(kept(page, {}, true), "back forward reload | inspect-element");
}

struct SeparatorCase {
  std::vector<MenuAction> items;
  const char* expected;
};

// Separators stay only between two items that stay, whatever went around them.
TEST(ContextMenu, SeparatorsOnlyBetweenKeptItems) {
  // In the third row the inspect item goes because developer tools are off. That leaves two
  // separators side by side, and they become one: "copy | paste". An item of kind other goes too,
  // even between two that stay.
  const std::vector<SeparatorCase> cases = {
      {{Action::separator, Action::copy, Action::separator}, "copy"},
      {{Action::copy, Action::separator, Action::separator, Action::paste}, "copy | paste"},
      {{Action::copy, Action::separator, Action::inspectElement, Action::separator, Action::paste}, "copy | paste"},
      {{Action::openLinkInNewWindow, Action::separator, Action::copy}, "copy"},
      {{Action::copy, Action::separator, Action::openFrameInNewWindow}, "copy"},
      {{Action::separator, Action::other, Action::separator}, ""},
      {{Action::copy, Action::other, Action::paste}, "copy paste"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // Calls the function directly because kept returns names, not indices. Sorted indices mean the
    // menu keeps its order. An index given twice would still pass as sorted, but its name would
    // then show twice in the string compared below.
    const auto indices = keptMenuItems(c.items, {}, {5055, BoardHosts::probedAddress, false});
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end())) << c.expected;
    EXPECT_EQ(kept(c.items, {}), c.expected);
  }
}

}  // namespace
}  // namespace quillory
