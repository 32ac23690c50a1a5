/*
 * Builds the network session the board's view runs on, with its own data and cache folders and a
 * proxy choice read from the environment. The proxy rules are applied before the session is handed
 * out, so they hold from its first load. The environment is read anew for each session.
 */
#include "platform/linux/gtk/board_session.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"

namespace quillory {
namespace {

// An empty variable counts as unset: with http_proxy="" and HTTP_PROXY set, the upper-case value
// is used. The result belongs to the environment and is not freed.
const char* envProxy(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  if (v == nullptr || *v == '\0') v = std::getenv(upper);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

// The board is on loopback and must never go through a proxy. A proxy given
// in the environment stays in force for every other host (embedded sites);
// without one, nothing is proxied at all.
void configureProxy(WebKitNetworkSession* session) {
  const char* http = envProxy("http_proxy", "HTTP_PROXY");
  const char* https = envProxy("https_proxy", "HTTPS_PROXY");
  const char* all = envProxy("all_proxy", "ALL_PROXY");
  if (http == nullptr && https == nullptr && all == nullptr) {
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return;
  }
  std::vector<std::string> ignore = {"localhost", "127.0.0.0/8", "::1"};
  if (const char* noProxy = envProxy("no_proxy", "NO_PROXY")) {
    gchar** parts = g_strsplit(noProxy, ",", -1);
    for (gchar** p = parts; *p != nullptr; ++p) {
      // Trimmed in place and copied, so the array can be freed below; "a, ,b" adds a and b.
      std::string host = g_strstrip(*p);
      if (!host.empty()) ignore.push_back(host);
    }
    g_strfreev(parts);
  }
  // Borrows pointers from ignore, so it is filled once that list has stopped growing.
  std::vector<const char*> ignoreList;
  for (const std::string& h : ignore) ignoreList.push_back(h.c_str());
  ignoreList.push_back(nullptr);
  // A null all leaves schemes without their own proxy direct.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(all, ignoreList.data());
  if (http != nullptr) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", http);
  if (https != nullptr) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", https);
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace

// Data first, then cache: makeBoardSession picks them by index.
std::vector<std::filesystem::path> boardSessionFolders() {
  return {Paths::webkitRoot() / std::string(K::appId),
          std::filesystem::path(g_get_user_cache_dir()) / std::string(K::appId)};
}

WebKitNetworkSession* makeBoardSession() {
  const auto folders = boardSessionFolders();
  WebKitNetworkSession* session = webkit_network_session_new(folders[0].c_str(), folders[1].c_str());
  configureProxy(session);
  return session;
}

}  // namespace quillory
