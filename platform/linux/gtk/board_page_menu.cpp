// The right-click menu as plain values for the controller, and spelling
// switched on when first needed.
#include "platform/linux/gtk/board_page_menu.h"

#include <string>
#include <vector>

#include "core/spelling.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

namespace {

// Separators are tested first, as they have no stock action to map. Stock actions map one to one,
// except the playback ones, which share a value; custom items and items without an action become
// `other`. With no default label a compiler can warn about an action left out, and a value unknown
// at build time still ends at `other`.
MenuAction menuActionOf(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return MenuAction::separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return MenuAction::openLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return MenuAction::openLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return MenuAction::downloadLink;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return MenuAction::copyLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return MenuAction::openImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return MenuAction::downloadImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return MenuAction::copyImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return MenuAction::copyImageAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return MenuAction::openFrameInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW: return MenuAction::openVideoInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return MenuAction::openAudioInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK: return MenuAction::downloadVideo;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return MenuAction::downloadAudio;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD: return MenuAction::copyVideoAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return MenuAction::copyAudioAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return MenuAction::back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return MenuAction::forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return MenuAction::stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return MenuAction::reload;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return MenuAction::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return MenuAction::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return MenuAction::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return MenuAction::pasteAsPlainText;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return MenuAction::deleteText;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return MenuAction::selectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return MenuAction::inputMethods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return MenuAction::unicode;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return MenuAction::insertEmoji;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return MenuAction::spellingGuess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return MenuAction::noGuessesFound;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return MenuAction::ignoreSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return MenuAction::learnSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return MenuAction::ignoreGrammar;
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU: return MenuAction::fontMenu;
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD: return MenuAction::bold;
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC: return MenuAction::italic;
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE: return MenuAction::underline;
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return MenuAction::outline;
    // The delegate cannot tell these apart by action, only by their place in the list.
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return MenuAction::mediaControls;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return MenuAction::inspectElement;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:
    case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM: break;
  }
  return MenuAction::other;
}

// Null and empty both become nullopt, so the delegate has a single form of "no address" to test.
std::optional<std::string> nonEmpty(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

// The kinds do not exclude each other: a right click on an image inside a link fills both link and
// image. An address stays unset when its kind was not hit, or was hit but has no address.
MenuHit hitOf(WebKitHitTestResult* hit) {
  MenuHit out;
  if (webkit_hit_test_result_context_is_link(hit)) out.link = nonEmpty(webkit_hit_test_result_get_link_uri(hit));
  if (webkit_hit_test_result_context_is_image(hit)) out.image = nonEmpty(webkit_hit_test_result_get_image_uri(hit));
  if (webkit_hit_test_result_context_is_media(hit)) out.media = nonEmpty(webkit_hit_test_result_get_media_uri(hit));
  out.editable = webkit_hit_test_result_context_is_editable(hit);
  out.selection = webkit_hit_test_result_context_is_selection(hit);
  return out;
}

// WebKit reads up to a null entry. The pointers borrow from `languages`, so the strings must stay
// put until the call returns.
void askForLanguages(WebKitWebContext* context, const std::vector<std::string>& languages) {
  std::vector<const char*> names;
  for (const std::string& l : languages) names.push_back(l.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

// A null list and an empty one both mean that no dictionary is in use.
bool anyLoaded(WebKitWebContext* context) {
  const char* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  return loaded != nullptr && *loaded != nullptr;
}

// Works on the default web context, so one run serves all views that use it. The user's languages
// are tried first, and the fallback only when none of them loaded.
void turnOnSpelling() {
  static bool on = false;
  if (on) return;
  // Stays set even when no dictionary loads: there is no second try while the process runs.
  on = true;
  WebKitWebContext* context = webkit_web_context_get_default();
  std::vector<std::string> names;
  // GLib lists the names by preference, with the plainer forms after each: a user with fr_CA gets
  // fr_CA, fr and C.
  for (const char* const* n = g_get_language_names(); *n != nullptr; ++n) names.emplace_back(*n);
  const std::vector<std::string> wanted = spellingLanguages(names);
  // WebKit keeps, and answers with, only the languages whose dictionary loaded.
  askForLanguages(context, wanted);
  // If the fallback alone was already asked for, asking again would change nothing.
  if (!anyLoaded(context) && wanted != std::vector<std::string>{std::string(fallbackSpellingLanguage)})
    askForLanguages(context, {std::string(fallbackSpellingLanguage)});
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  if (trace::enabled()) {
    std::string loaded;
    // Read back from the context, so the trace names what loaded and not what was wanted.
    const char* const* l = webkit_web_context_get_spell_checking_languages(context);
    for (; l != nullptr && *l != nullptr; ++l) loaded += std::string(loaded.empty() ? "" : " ") + *l;
    trace::line("spelling", loaded.empty() ? "none" : loaded);
  }
}

// Stays connected through changes outside editable text, so the dictionary is not loaded until
// someone is about to type.
void onEditorStateChanged(WebKitEditorState* state, gpointer) {
  // Paste is possible exactly where the caret is in editable text.
  if (!webkit_editor_state_is_paste_available(state)) return;
  // One change is enough; left connected, this would queue another idle call at each later one.
  // Every view has its own handler, so several views may still queue one each, and the flag in
  // turnOnSpelling() makes the later ones return at once.
  g_signal_handlers_disconnect_by_func(state, reinterpret_cast<gpointer>(onEditorStateChanged), nullptr);
  // After the caret has shown: the dictionary's load holds the main loop.
  g_idle_add_once([](gpointer) { turnOnSpelling(); }, nullptr);
}

}  // namespace

// Offers the menu to the delegate as a list of actions and removes the items it does not name. Its
// answer holds positions in that list: for openLink, separator, copy and an answer of 0 and 2,
// only the separator goes. The answer's order shows in the trace alone, as the items left keep
// their places in the menu.
gboolean keepContextMenuItems(BoardViewDelegate& delegate, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<MenuAction> actions;
  // All items are collected before the first removal, which would change the list being walked and
  // shift the positions the delegate answers with.
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
    actions.push_back(menuActionOf(items.back()));
  }
  const std::vector<std::size_t> kept = delegate.decideContextMenu(actions, hitOf(hit));
  std::vector<bool> stays(items.size(), false);
  std::string names;
  for (std::size_t i : kept) {
    // A position past the end is skipped. A repeated one changes nothing in the menu, though its
    // name is traced again.
    if (i >= items.size()) continue;
    stays[i] = true;
    if (actions[i] == MenuAction::separator) continue;
    if (!names.empty()) names += ' ';
    names += menuActionName(actions[i]);
  }
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!stays[i]) webkit_context_menu_remove(menu, items[i]);
  trace::line("context-menu", names);
  // For WebKit's context-menu signal TRUE means that no menu opens, so one with nothing left is
  // not shown as an empty box.
  return webkit_context_menu_get_n_items(menu) == 0;
}

// Meant to be called once for a view, since a second call would connect a second handler. The
// handler carries no data, so it does not depend on the lifetime of the caller.
void checkSpellingOnceEditing(WebKitWebView* view) {
  g_signal_connect(webkit_web_view_get_editor_state(view), "changed", G_CALLBACK(onEditorStateChanged), nullptr);
}

}  // namespace quillory
