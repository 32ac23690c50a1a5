/*
 * Filters the web view's right-click menu down to the items this window supports and gives each
 * kind of item a short name. Each item is judged alone, from its action, what was clicked and the
 * rules; a second step then places separators, which depend on their neighbours. The result holds
 * positions in the caller's list, not items, so it is valid only against that same list. Nothing
 * is kept between calls.
 */
#include "core/context_menu.h"

#include "core/url.h"

namespace quillory {

namespace {

// Something a download can fetch: a web address, or what the page made itself.
bool downloadable(const std::optional<std::string>& url) {
  // No address under the click means nothing to fetch. An address without a scheme becomes an
  // empty one below and is turned down too, as are schemes such as mailto or file.
  if (!url) return false;
  const std::string scheme = urlScheme(*url).value_or("");
  return scheme == "http" || scheme == "https" || scheme == "blob" || scheme == "data";
}

// Judges one item without looking at the others. The switch has no default, so a compiler that
// checks enum switches can point out a new action that has no case here.
bool keeps(MenuAction action, const MenuHit& hit, const MenuRules& rules) {
  switch (action) {
    // One window: nothing opens in another.
    case MenuAction::openLinkInNewWindow:
    case MenuAction::openImageInNewWindow:
    case MenuAction::openFrameInNewWindow:
    case MenuAction::openVideoInNewWindow:
    case MenuAction::openAudioInNewWindow: return false;
    // Opened as a click would be: the board here, the rest in the browser. An
    // address the link rule sends nowhere gets no item that does nothing.
    case MenuAction::openLink:
      // The link is tested first because it is dereferenced next. Passing true judges it as a
      // main-frame navigation, so an address that leaves for the browser keeps its item as well as
      // one that stays in the window.
      return hit.link && linkDecision(*hit.link, true, rules.boardPort, rules.boardHosts) != LinkDecision::refuse;
    case MenuAction::downloadLink: return downloadable(hit.link);
    case MenuAction::downloadImage: return downloadable(hit.image);
    case MenuAction::downloadVideo:
    // Video and audio share one address, since the hit does not tell them apart.
    case MenuAction::downloadAudio: return downloadable(hit.media);
    case MenuAction::inspectElement: return rules.developerTools;
    case MenuAction::other: return false;
    // Always passes here; whether a separator really stays is settled in keptMenuItems, which
    // knows what surrounds it.
    case MenuAction::separator:
    case MenuAction::copyLink:
    case MenuAction::copyImage:
    case MenuAction::copyImageAddress:
    case MenuAction::copyVideoAddress:
    case MenuAction::copyAudioAddress:
    case MenuAction::back:
    case MenuAction::forward:
    case MenuAction::stop:
    case MenuAction::reload:
    case MenuAction::copy:
    case MenuAction::cut:
    case MenuAction::paste:
    case MenuAction::pasteAsPlainText:
    case MenuAction::deleteText:
    case MenuAction::selectAll:
    case MenuAction::inputMethods:
    case MenuAction::unicode:
    case MenuAction::insertEmoji:
    case MenuAction::spellingGuess:
    case MenuAction::noGuessesFound:
    case MenuAction::ignoreSpelling:
    case MenuAction::learnSpelling:
    case MenuAction::ignoreGrammar:
    case MenuAction::fontMenu:
    case MenuAction::bold:
    case MenuAction::italic:
    case MenuAction::underline:
    case MenuAction::outline:
    case MenuAction::mediaControls: return true;
  }
  // Reached only by a value that is none of the enumerators; such an item is dropped.
  return false;
}

}  // namespace

std::vector<std::size_t> keptMenuItems(const std::vector<MenuAction>& items, const MenuHit& hit,
                                       const MenuRules& rules) {
  std::vector<std::size_t> kept;
  // True while a separator has been seen since the last kept item and waits for another item to
  // follow. Take separator, back, separator, openLinkInNewWindow, separator, copy, separator: the
  // first is skipped as nothing precedes it, the next two merge into one, the last finds no
  // follower, and the result is 1, 4, 5.
  bool separatorDue = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Dropped items leave separatorDue alone, so separators on both sides of a dropped group count
    // as one.
    if (!keeps(items[i], hit, rules)) continue;
    if (items[i] == MenuAction::separator) {
      // Kept only between two items that stay.
      separatorDue = !kept.empty();
      continue;
    }
    if (separatorDue) {
      // Walks back to the nearest separator before this item. One is always found, and it lies
      // after the last kept item because the flag is cleared whenever an item is kept, so the
      // indices stay ascending. Testing s before the decrement lets the loop reach index 0 without
      // the unsigned counter wrapping.
      for (std::size_t s = i; s-- > 0;) {
        if (items[s] == MenuAction::separator) {
          kept.push_back(s);
          break;
        }
      }
      separatorDue = false;
    }
    kept.push_back(i);
  }
  // A separator still due at this point has no item after it and is left out.
  return kept;
}

// The views point at string literals, so they stay valid for the whole run. Names mostly follow
// the enumerators, but not all do: deleteText gives "delete" and fontMenu gives "font".
std::string_view menuActionName(MenuAction action) {
  switch (action) {
    case MenuAction::separator: return "separator";
    case MenuAction::openLink: return "open-link";
    case MenuAction::openLinkInNewWindow: return "open-link-in-new-window";
    case MenuAction::downloadLink: return "download-link";
    case MenuAction::copyLink: return "copy-link";
    case MenuAction::openImageInNewWindow: return "open-image-in-new-window";
    case MenuAction::downloadImage: return "download-image";
    case MenuAction::copyImage: return "copy-image";
    case MenuAction::copyImageAddress: return "copy-image-address";
    case MenuAction::openFrameInNewWindow: return "open-frame-in-new-window";
    case MenuAction::openVideoInNewWindow: return "open-video-in-new-window";
    case MenuAction::openAudioInNewWindow: return "open-audio-in-new-window";
    case MenuAction::downloadVideo: return "download-video";
    case MenuAction::downloadAudio: return "download-audio";
    case MenuAction::copyVideoAddress: return "copy-video-address";
    case MenuAction::copyAudioAddress: return "copy-audio-address";
    case MenuAction::back: return "back";
    case MenuAction::forward: return "forward";
    case MenuAction::stop: return "stop";
    case MenuAction::reload: return "reload";
    case MenuAction::copy: return "copy";
    case MenuAction::cut: return "cut";
    case MenuAction::paste: return "paste";
    case MenuAction::pasteAsPlainText: return "paste-as-plain-text";
    case MenuAction::deleteText: return "delete";
    case MenuAction::selectAll: return "select-all";
    case MenuAction::inputMethods: return "input-methods";
    case MenuAction::unicode: return "unicode";
    case MenuAction::insertEmoji: return "insert-emoji";
    case MenuAction::spellingGuess: return "spelling-guess";
    case MenuAction::noGuessesFound: return "no-guesses-found";
    case MenuAction::ignoreSpelling: return "ignore-spelling";
    case MenuAction::learnSpelling: return "learn-spelling";
    case MenuAction::ignoreGrammar: return "ignore-grammar";
    case MenuAction::fontMenu: return "font";
    case MenuAction::bold: return "bold";
    case MenuAction::italic: return "italic";
    case MenuAction::underline: return "underline";
    case MenuAction::outline: return "outline";
    case MenuAction::mediaControls: return "media-controls";
    case MenuAction::inspectElement: return "inspect-element";
    case MenuAction::other: return "other";
  }
  // A value outside the enumeration shares the name of an unreviewed item, so the caller never
  // gets an empty name.
  return "other";
}

}  // namespace quillory
