#pragma once
// The board's network session: its data and cache folders, and the proxy rules.
#include <webkit/webkit.h>

#include <filesystem>
#include <vector>

namespace quillory {

WebKitNetworkSession* makeBoardSession();
// The session's data and cache folders, which WebKit's sandbox binds.
std::vector<std::filesystem::path> boardSessionFolders();

}  // namespace quillory
