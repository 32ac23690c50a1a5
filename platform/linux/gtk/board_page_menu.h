#pragma once
// The page's right-click menu and its spelling, on WebKitGTK.
#include <webkit/webkit.h>

#include "app/ports.h"

namespace quillory {

// WebKit's `context-menu`: removes the items the controller does not keep; an
// emptied menu is not shown.
gboolean keepContextMenuItems(BoardViewDelegate& delegate, WebKitContextMenu* menu, WebKitHitTestResult* hit);

// Spelling in the page's text fields, in the user's languages. Loading a
// dictionary holds the main thread a while and stays in memory, so it happens
// when a text field of the page first has the caret, not before.
void checkSpellingOnceEditing(WebKitWebView* view);

}  // namespace quillory
