#include <gtest/gtest.h>

#include <algorithm>

#include "core/context_menu.h"

namespace quillory {
namespace {

using A = MenuAction;

// The names of the items that stay, separators as "|".
std::string kept(const std::vector<MenuAction>& items, const MenuHit& hit, bool developerTools = false) {
  std::string out;
  for (std::size_t i : keptMenuItems(items, hit, {5055, BoardHosts::probedAddress, developerTools})) {
    if (!out.empty()) out += ' ';
    out += items[i] == A::separator ? std::string("|") : std::string(menuActionName(items[i]));
  }
  return out;
}

MenuHit link(const char* url) {
  MenuHit hit;
  hit.link = url;
  return hit;
}

// The menus WebKit builds, in its order.
const std::vector<MenuAction> kLinkMenu = {A::openLink, A::openLinkInNewWindow, A::downloadLink, A::copyLink};

struct LinkCase {
  const char* url;
  const char* expected;
};

TEST(ContextMenu, LinksFollowTheLinkRuleInOneWindow) {
  const std::vector<LinkCase> cases = {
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
  const std::vector<MenuAction> items = {
      A::openLink,           A::openLinkInNewWindow, A::downloadLink,     A::copyLink,         A::separator,
      A::openImageInNewWindow, A::downloadImage,     A::copyImage,        A::copyImageAddress, A::separator,
      A::openVideoInNewWindow, A::openAudioInNewWindow, A::downloadVideo, A::downloadAudio,    A::copyVideoAddress,
      A::copyAudioAddress,   A::mediaControls,       A::separator,        A::openFrameInNewWindow};
  EXPECT_EQ(kept(items, hit),
            "open-link download-link copy-link | download-image copy-image copy-image-address | download-video "
            "download-audio copy-video-address copy-audio-address media-controls");
  // a download needs something to fetch
  MenuHit none;
  EXPECT_EQ(kept({A::downloadImage, A::downloadVideo, A::downloadAudio, A::downloadLink}, none), "");
}

TEST(ContextMenu, EditingSpellingAndPageItemsStay) {
  MenuHit field;
  field.editable = true;
  field.selection = true;
  const std::vector<MenuAction> spelling = {
      A::spellingGuess, A::spellingGuess, A::spellingGuess, A::separator, A::ignoreSpelling, A::learnSpelling,
      A::ignoreGrammar, A::separator,     A::cut,           A::copy,      A::paste,          A::pasteAsPlainText,
      A::deleteText,    A::separator,     A::selectAll,     A::separator, A::insertEmoji,    A::unicode,
      A::inputMethods,  A::fontMenu,      A::bold,          A::italic,    A::underline,      A::outline};
  EXPECT_EQ(kept(spelling, field),
            "spelling-guess spelling-guess spelling-guess | ignore-spelling learn-spelling ignore-grammar | cut copy "
            "paste paste-as-plain-text delete | select-all | insert-emoji unicode input-methods font bold italic "
            "underline outline");
  EXPECT_EQ(kept({A::noGuessesFound, A::separator, A::ignoreSpelling}, field), "no-guesses-found | ignore-spelling");
  EXPECT_EQ(kept({A::back, A::forward, A::stop, A::reload}, {}), "back forward stop reload");
}

TEST(ContextMenu, DeveloperToolsOnlyWhenAskedFor) {
  const std::vector<MenuAction> page = {A::back, A::forward, A::reload, A::separator, A::inspectElement};
  EXPECT_EQ(kept(page, {}), "back forward reload");
  EXPECT_EQ(kept(page, {}, true), "back forward reload | inspect-element");
}

struct SeparatorCase {
  std::vector<MenuAction> items;
  const char* expected;
};

// Separators stay only between two items that stay, whatever went around them.
TEST(ContextMenu, SeparatorsOnlyBetweenKeptItems) {
  const std::vector<SeparatorCase> cases = {
      {{A::separator, A::copy, A::separator}, "copy"},
      {{A::copy, A::separator, A::separator, A::paste}, "copy | paste"},
      {{A::copy, A::separator, A::inspectElement, A::separator, A::paste}, "copy | paste"},
      {{A::openLinkInNewWindow, A::separator, A::copy}, "copy"},
      {{A::copy, A::separator, A::openFrameInNewWindow}, "copy"},
      {{A::separator, A::other, A::separator}, ""},
      {{A::copy, A::other, A::paste}, "copy paste"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const auto indices = keptMenuItems(c.items, {}, {5055, BoardHosts::probedAddress, false});
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end())) << c.expected;
    EXPECT_EQ(kept(c.items, {}), c.expected);
  }
}

}  // namespace
}  // namespace quillory
