#pragma once
// What a page asks of the user or the system, answered through the delegate.
// Each handles WebKit's signal (TRUE: handled).
#include <webkit/webkit.h>

#include "app/ports.h"

namespace quillory {

gboolean runScriptDialog(BoardViewDelegate& delegate, WebKitScriptDialog* dialog);
gboolean runFileChooser(BoardViewDelegate& delegate, WebKitFileChooserRequest* request);
gboolean decidePermission(BoardViewDelegate& delegate, WebKitWebView* view, WebKitPermissionRequest* request);

}  // namespace quillory
