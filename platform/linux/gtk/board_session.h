#pragma once
// The board's network session: its data and cache folders, and the proxy rules.
#include <webkit/webkit.h>

namespace quillory {

WebKitNetworkSession* makeBoardSession();

}  // namespace quillory
